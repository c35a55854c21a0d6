// Preprocessor: writes one InputData into a network's input tensors, bringing size, layout and
// colour format to what each tensor asks for, and serves the optional cropping tensors.
#pragma once

#include <cstddef>

#include "band_workers.hpp"
#include "kavra/tensor.hpp"
#include "types.hpp"

namespace morvane::kavra {

class InputData;

class Preprocessor {
 public:
  /// Crop rectangle for the cropping tensors; set only when width and height are both > 0.
  void set_roi(const Rect& rect);

  /// Writes `data` into inputs[start] (and inputs[start + 1] for NV12/NV21), then the four
  /// cropping scalars (width, height, x, y) when they follow. `region` (may be null) receives
  /// the part of the picture plane that the tensor covers, in picture pixels.
  bool assign(Tensors& inputs, const InputData& data, size_t start, Rect* region) const;

  /// Writes `data` into one tensor: plane split, decoding, resize/letterbox, nhwc to nchw,
  /// red/blue exchange, then the assignment.
  bool assign(Tensor& tensor, const InputData& data, Rect* region) const;

 private:
  Rect roi{};
  // Threads of the banded resize, started at the first large picture and joined with the
  // preprocessor.
  BandWorkers _resize_workers{resize_threads()};

  static size_t resize_threads();
};

}  // namespace morvane::kavra
