// Geometry records shared by the support library, the detection post-processing and the programs.
#pragma once

#include <cstdint>

namespace morvane::kavra {

/// Two 32-bit integers: a point (x, y) or a size (width, height).
struct Dim2d {
  int32_t x = 0;
  int32_t y = 0;
};

/// A rectangle: origin (left, top) and size (width, height).
struct Rect {
  Dim2d origin;
  Dim2d size;
};

/// One keypoint: whole-pixel coordinates and a visibility (-1 when the model gives none).
struct Landmark {
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;
  float visibility = 0.0f;
};

}  // namespace morvane::kavra
