// Plane moves of YUV 4:2:0 semi-planar pictures (NV12 / NV21): N = a x b luma bytes, then
// N / 2 chroma bytes in (first, second) pairs. Destinations are the caller's; nothing allocates.
#pragma once

#include <cstdint>

namespace morvane::kavra {

/// Copies the N luma bytes.
bool image_convert_yuv420sp_to_y(const uint8_t* src, int a, int b, uint8_t* dst);
/// Copies the chroma after the luma: interleaved (N / 2 bytes), or planar as the first byte of
/// every pair (N / 4 bytes) followed by the second bytes (N / 4 bytes).
bool image_convert_yuv420sp_to_uv(const uint8_t* src, int a, int b, uint8_t* dst, bool planar);
/// Luma, then both chroma planes: N * 3 / 2 bytes.
bool image_convert_yuv420sp_to_planar(const uint8_t* src, int a, int b, uint8_t* dst);
/// Builds a semi-planar picture (N + N / 2 bytes) from luma and chroma, the chroma interleaved
/// or as two planes; a null `uv` gives neutral chroma (128).
bool image_convert_to_yuv420sp(const uint8_t* y, const uint8_t* uv, bool uv_planar, int a, int b,
                               uint8_t* dst);

}  // namespace morvane::kavra
