// Helpers of the segmentation tests: head tensors built cell by cell.
#pragma once

#include <map>
#include <tuple>
#include <vector>

#include "kavra/tensor.hpp"

namespace seg_test {

/// (channel, row, column) -> value.
using Cells = std::map<std::tuple<int, int, int>, float>;

inline morvane::kavra::Tensor float_tensor(const morvane::kavra::Shape& shape, const std::vector<float>& v) {
  morvane::kavra::Tensor t(shape, morvane::kavra::Layout::none, morvane::kavra::DataType::float32, "");
  t.assign(static_cast<const void*>(v.data()), v.size() * sizeof(float));
  return t;
}

/// A segmentation head [1, C, rows, columns]: distance bins and coefficients 0, the class logits
/// (channels 64 to C - 33) -8, then `cells` written over.
inline morvane::kavra::Tensor seg_head(int channels, int rows, int columns, const Cells& cells = {}) {
  const size_t plane = static_cast<size_t>(rows) * columns;
  std::vector<float> v(static_cast<size_t>(channels) * plane, 0.0f);
  for (int c = 64; c < channels - 32; ++c)
    for (size_t i = 0; i < plane; ++i) v[c * plane + i] = -8.0f;
  for (const auto& [at, value] : cells) {
    const auto [c, r, q] = at;
    v[c * plane + static_cast<size_t>(r) * columns + q] = value;
  }
  return float_tensor({1, channels, rows, columns}, v);
}

}  // namespace seg_test
