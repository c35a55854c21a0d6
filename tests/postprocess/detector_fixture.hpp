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

/// The five element orders of a pyramid level's records: rank 5, or rank 4 with the anchors and
/// their D values merged into one axis.
enum class PyramidForm { nhwad5, nhwad4, nahwd5, nadhw5, nadhw4 };

inline const char* form_name(PyramidForm f) {
  switch (f) {
    case PyramidForm::nhwad5:
      return "NHWAD5";
    case PyramidForm::nhwad4:
      return "NHWAD4";
    case PyramidForm::nahwd5:
      return "NAHWD5";
    case PyramidForm::nadhw5:
      return "NADHW5";
    default:
      return "NADHW4";
  }
}

inline bool transposed(PyramidForm f) { return f == PyramidForm::nadhw5 || f == PyramidForm::nadhw4; }

inline Shape pyramid_shape(PyramidForm f, int h, int w, int a, int d) {
  switch (f) {
    case PyramidForm::nhwad5:
      return {1, h, w, a, d};
    case PyramidForm::nhwad4:
      return {1, h, w, a * d};
    case PyramidForm::nahwd5:
      return {1, a, h, w, d};
    case PyramidForm::nadhw5:
      return {1, a, d, h, w};
    default:
      return {1, a * d, h, w};
  }
}

/// One pyramid level of an H x W grid with A anchors of D values per cell, in element order `form`.
struct PyramidLevel {
  PyramidLevel(PyramidForm f, int h, int w, int a, int d, const std::string& format)
      : form(f),
        grid_h(h),
        grid_w(w),
        anchors(a),
        record(d),
        tensor(make_tensor(pyramid_shape(f, h, w, a, d), format)) {}
  /// Value k of anchor a in cell (gx, gy).
  float& at(int gy, int gx, int a, int k) {
    size_t i = 0;
    switch (form) {
      case PyramidForm::nhwad5:
      case PyramidForm::nhwad4:
        i = ((static_cast<size_t>(gy) * grid_w + gx) * anchors + a) * record + k;
        break;
      case PyramidForm::nahwd5:
        i = ((static_cast<size_t>(a) * grid_h + gy) * grid_w + gx) * record + k;
        break;
      default:
        i = ((static_cast<size_t>(a) * record + k) * grid_h + gy) * grid_w + gx;
        break;
    }
    return floats(tensor)[i];
  }
  PyramidForm form;
  int grid_h, grid_w, anchors, record;
  Tensor tensor;
};

}  // namespace kavra_test
