// Float-to-integer conversions. A plain cast of an out-of-range float is undefined behaviour and
// gives different results on x86-64 and AArch64; these saturate instead, and NaN gives 0.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace morvane::kavra {

/// Cut toward zero, saturating at the int32 limits; NaN gives 0.
inline int32_t saturate_int32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

/// Round to nearest, halves away from zero (as std::round), saturating; NaN gives 0.
inline int32_t saturate_round_int32(double v) { return saturate_int32(std::round(v)); }

/// Round to nearest, halves to even (as lrint in the default rounding mode), saturating; NaN
/// gives 0.
inline int32_t saturate_rint_int32(double v) { return saturate_int32(std::nearbyint(v)); }

/// Cut toward zero into 0..255; NaN gives 0.
inline uint8_t saturate_uint8(double v) {
  if (std::isnan(v) || v <= 0.0) return 0;
  if (v >= 255.0) return 255;
  return static_cast<uint8_t>(v);
}

/// Round to nearest, halves to even, into 0..255; NaN gives 0.
inline uint8_t saturate_rint_uint8(double v) { return saturate_uint8(std::nearbyint(v)); }

}  // namespace morvane::kavra
