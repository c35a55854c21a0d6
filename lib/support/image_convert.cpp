// Plane moves of YUV 4:2:0 semi-planar pictures: luma extraction, chroma split and interleave.
#include "image_convert.hpp"

#include <cstddef>
#include <cstring>

namespace morvane::kavra {

namespace {

// Luma byte count a x b, exact; false for a negative size, which has no picture.
bool luma_count(int a, int b, size_t* n) {
  if (a < 0 || b < 0) return false;
  *n = static_cast<size_t>(a) * static_cast<size_t>(b);
  return true;
}

}  // namespace

bool image_convert_yuv420sp_to_y(const uint8_t* src, int a, int b, uint8_t* dst) {
  size_t n = 0;
  if (!luma_count(a, b, &n)) return false;
  if (n) std::memcpy(dst, src, n);
  return true;
}

bool image_convert_yuv420sp_to_uv(const uint8_t* src, int a, int b, uint8_t* dst, bool planar) {
  size_t n = 0;
  if (!luma_count(a, b, &n)) return false;
  // uv: n / 2 bytes of (first, second) pairs after the luma plane.
  const uint8_t* uv = src + n;
  if (!planar) {
    if (n / 2) std::memcpy(dst, uv, n / 2);
    return true;
  }
  const size_t quarter = n / 4;
  uint8_t* first = dst;
  uint8_t* second = dst + quarter;
  for (size_t i = 0; i < quarter; ++i) {
    first[i] = uv[2 * i];
    second[i] = uv[2 * i + 1];
  }
  return true;
}

bool image_convert_yuv420sp_to_planar(const uint8_t* src, int a, int b, uint8_t* dst) {
  if (!image_convert_yuv420sp_to_y(src, a, b, dst)) return false;
  return image_convert_yuv420sp_to_uv(src, a, b, dst + static_cast<size_t>(a) * static_cast<size_t>(b), true);
}

bool image_convert_to_yuv420sp(const uint8_t* y, const uint8_t* uv, bool uv_planar, int a, int b,
                               uint8_t* dst) {
  size_t n = 0;
  if (!luma_count(a, b, &n)) return false;
  if (n) std::memcpy(dst, y, n);
  uint8_t* out = dst + n;
  if (uv == nullptr) {
    std::memset(out, 128, n / 2);
    return true;
  }
  if (!uv_planar) {
    if (n / 2) std::memcpy(out, uv, n / 2);
    return true;
  }
  // uv: a plane of n / 4 first bytes, then n / 4 second bytes.
  const size_t quarter = n / 4;
  for (size_t i = 0; i < quarter; ++i) {
    out[2 * i] = uv[i];
    out[2 * i + 1] = uv[quarter + i];
  }
  return true;
}

}  // namespace morvane::kavra
