// Helpers of the network tests: generated model paths, a temporary directory, files, captured
// standard error and the "kavra" metadata entry written by hand.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "kavra/network.hpp"

namespace morvane::kavra::testing_util {

// The name includes the extension. KAVRA_BINARY_DIR has to be defined by the build as a string.
inline std::string model_path(const std::string& name) {
  return std::string(KAVRA_BINARY_DIR) + "/tests/models/" + name;
}

// A file that cannot be opened gives an empty vector rather than an error.
inline std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string read_text(const std::string& path) {
  const std::vector<uint8_t> b = read_bytes(path);
  return std::string(b.begin(), b.end());
}

// An existing file is replaced, but its directory must already exist.
inline void write_bytes(const std::string& path, const void* data, size_t n) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
}

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& b) {
  write_bytes(path, b.data(), b.size());
}
inline void write_text(const std::string& path, const std::string& s) {
  write_bytes(path, s.data(), s.size());
}

/// A fresh directory, removed with its content at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = ::testing::TempDir() + "kavra_net_XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs a writable, null-terminated
    // copy of the pattern.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const char* made = ::mkdtemp(buf.data());
    EXPECT_NE(made, nullptr);
    // Stays empty when no directory was made, and the destructor then removes nothing.
    _path = made ? made : "";
  }
  ~TempDir() {
    std::error_code ec;
    // The overload with an error code reports failure without throwing, as a destructor must not
    // let an exception out.
    if (!_path.empty()) std::filesystem::remove_all(_path, ec);
  }
  std::string file(const std::string& name) const { return _path + "/" + name; }
  const std::string& path() const { return _path; }

 private:
  std::string _path;
};

/// Standard error written while `fn` runs.
inline std::string capture_stderr(const std::function<void()>& fn) {
  ::testing::internal::CaptureStderr();
  fn();
  return ::testing::internal::GetCapturedStderr();
}

// Protobuf varint: seven bits per byte, lowest first, with the high bit set on all but the last.
// 300 becomes AC 02, and 0 becomes a single zero byte.
inline void put_varint(std::vector<uint8_t>& out, uint64_t v) {
  for (; v >= 0x80; v >>= 7) out.push_back(static_cast<uint8_t>(v | 0x80));
  out.push_back(static_cast<uint8_t>(v));
}

inline void put_len_field(std::vector<uint8_t>& out, uint32_t field, const std::vector<uint8_t>& payload) {
  // The low three bits hold wire type 2, length-delimited; field 14 gives the tag byte 0x72.
  put_varint(out, (field << 3) | 2);
  put_varint(out, payload.size());
  out.insert(out.end(), payload.begin(), payload.end());
}

/// The ONNX bytes with a "kavra" metadata_props entry holding `text` appended.
inline std::vector<uint8_t> with_kavra_entry(std::vector<uint8_t> onnx, const std::string& text) {
  std::vector<uint8_t> entry;
  put_len_field(entry, 1, {'k', 'a', 'v', 'r', 'a'});
  put_len_field(entry, 2, std::vector<uint8_t>(text.begin(), text.end()));
  // Appending at the end is enough, since protobuf accepts fields in any order and gathers the
  // repeated ones.
  put_len_field(onnx, 14, entry);
  return onnx;
}

template <typename T>
std::vector<T> elements(const Tensor& t) {
  // T must have the size of the tensor's elements. With null data the result keeps its zeros.
  std::vector<T> v(t.size() / sizeof(T));
  if (t.data() != nullptr) std::memcpy(v.data(), t.data(), t.size());
  return v;
}

}  // namespace morvane::kavra::testing_util
