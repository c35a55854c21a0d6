// Shared helpers of the preprocessor tests: tensors built directly, runs of assign with standard
// error captured, and checks of whole log lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "input_data.hpp"
#include "kavra/tensor.hpp"
#include "logger.hpp"
#include "preprocessor.hpp"

namespace kavra_test {

using namespace morvane::kavra;

inline Tensor make_tensor(Shape shape, Layout layout, const std::string& format,
                          DataType type = DataType::uint8) {
  return Tensor(std::move(shape), layout, type, format);
}

inline std::vector<uint8_t> tensor_bytes(const Tensor& t) {
  const auto* p = static_cast<const uint8_t*>(t.data());
  return std::vector<uint8_t>(p, p + t.size());
}

struct AssignRun {
  bool ok = false;
  Rect region;
  std::string err;
};

// One-tensor assign with standard error captured; the region starts as garbage so that every
// field the call writes is seen.
inline AssignRun run_assign(Tensor& t, const InputData& d) {
  AssignRun r;
  r.region = Rect{Dim2d{-7, -7}, Dim2d{-7, -7}};
  testing::internal::CaptureStderr();
  r.ok = Preprocessor().assign(t, d, &r.region);
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

inline AssignRun run_assign_set(const Preprocessor& p, Tensors& inputs, const InputData& d, size_t start) {
  AssignRun r;
  testing::internal::CaptureStderr();
  r.ok = p.assign(inputs, d, start, &r.region);
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

inline bool has_line(const std::string& err, const std::string& line) {
  std::istringstream in(err);
  for (std::string l; std::getline(in, l);)
    if (l == line) return true;
  return false;
}

inline bool has_line_prefix(const std::string& err, const std::string& prefix) {
  std::istringstream in(err);
  for (std::string l; std::getline(in, l);)
    if (l.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

inline const char* level_letter(int level) {
  return level == 0 ? "V" : level == 1 ? "I" : level == 2 ? "W" : "E";
}

// "L:Kavra: assign():N: text" must be present, when the level is written at all (under CTest
// KAVRA_NB_LOG_LEVEL=0 writes every level).
inline void expect_log(const std::string& err, int level, int line, const std::string& text) {
  if (!Logger::enabled(level)) return;
  const std::string want =
      std::string(level_letter(level)) + ":Kavra: assign():" + std::to_string(line) + ": " + text;
  EXPECT_TRUE(has_line(err, want)) << "missing line: " << want << "\nstderr was:\n" << err;
}

inline void expect_no_log(const std::string& err, int line) {
  const std::string tag = "assign():" + std::to_string(line) + ":";
  EXPECT_EQ(err.find(tag), std::string::npos) << "unexpected line " << line << " in:\n" << err;
}

// A verbose timing line: the text, then milliseconds with two decimals, then " ms".
inline void expect_timing(const std::string& err, int line, const std::string& text) {
  if (!Logger::enabled(0)) return;
  const std::string prefix = "V:Kavra: assign():" + std::to_string(line) + ": " + text;
  std::istringstream in(err);
  for (std::string l; std::getline(in, l);) {
    if (l.compare(0, prefix.size(), prefix) != 0) continue;
    EXPECT_TRUE(std::regex_match(l.substr(prefix.size()), std::regex("[0-9]+\\.[0-9]{2} ms"))) << l;
    return;
  }
  ADD_FAILURE() << "missing timing line: " << prefix << "\nstderr was:\n" << err;
}

// A picture whose every byte differs from its neighbours: value (x * 7 + y * 13 + k * 50).
inline std::vector<uint8_t> pattern(int w, int h, int c) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * c);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < c; ++k)
        px[(static_cast<size_t>(y) * w + x) * c + k] = static_cast<uint8_t>(x * 7 + y * 13 + k * 50);
  return px;
}

}  // namespace kavra_test
