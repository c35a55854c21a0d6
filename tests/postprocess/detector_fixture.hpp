// Helpers of the post-processing tests: float tensors built by hand, and stderr capture of the
// log lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kavra/tensor.hpp"

namespace kavra_test {

using namespace morvane::kavra;

// Every level is written, so the tests see the verbose and info lines too. The logger reads the
// variable once, at its first decision, which comes after static initialisation.
inline const bool log_everything = (setenv("KAVRA_NB_LOG_LEVEL", "0", 1), true);

inline Tensor make_tensor(Shape shape, const std::string& format) {
  return Tensor(std::move(shape), Layout::none, DataType::float32, format);
}

inline float* floats(Tensor& t) { return static_cast<float*>(t.data()); }

inline Tensors tensors_of(std::vector<Tensor> list) { return Tensors(std::move(list)); }

/// One row of a decoder's layout-error table: the output shapes, their format text and the
/// error line expected.
struct ShapeError {
  const char* name;
  std::vector<Shape> shapes;
  const char* format;
  std::string line;
};

/// Outputs of the given shapes, every element `value`.
inline Tensors filled_outputs(const std::vector<Shape>& shapes, const std::string& format, float value) {
  std::vector<Tensor> list;
  for (const Shape& s : shapes) {
    Tensor t = make_tensor(s, format);
    for (size_t i = 0; i < t.item_count(); ++i) floats(t)[i] = value;
    list.push_back(std::move(t));
  }
  return tensors_of(std::move(list));
}

inline Tensors one_tensor(Tensor t) {
  Tensors ts;
  ts.push_back(std::move(t));
  return ts;
}

/// Standard error written while `f` runs.
inline std::string stderr_of(const std::function<void()>& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

/// Channel-major [1, C, N] output: channel c of column i is element c * N + i.
struct Yolov8Output {
  Yolov8Output(int c, int n, const std::string& format)
      : channels(c), columns(n), tensor(make_tensor(Shape{1, c, n}, format)) {}
  float& at(int channel, int column) { return floats(tensor)[channel * columns + column]; }
  void box(int column, float cx, float cy, float w, float h) {
    at(0, column) = cx, at(1, column) = cy, at(2, column) = w, at(3, column) = h;
  }
  int channels;
  int columns;
  Tensor tensor;
};

/// Row-major [1, R, D] output: value p of row r is element r * D + p.
struct Yolov5Output {
  Yolov5Output(int r, int d, const std::string& format)
      : rows(r), row_size(d), tensor(make_tensor(Shape{1, r, d}, format)) {}
  float* row(int r) { return floats(tensor) + static_cast<size_t>(r) * row_size; }
  int rows;
  int row_size;
  Tensor tensor;
};

}  // namespace kavra_test
