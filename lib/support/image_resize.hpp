// 8-bit picture resize: stb_image_resize's stbir_resize_uint8 (default filters per axis,
// clamped edges, linear colour space, no alpha), compiled into the library with the project's
// float flags, and the same resize made in bands of output rows side by side.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvane::kavra {

class BandWorkers;

/// stbir_resize_uint8 of packed interleaved pictures (row stride 0); false where it gives 0.
bool resize_uint8(const uint8_t* src, int in_w, int in_h, uint8_t* dst, int out_w, int out_h, int channels);

/// The bytes of resize_uint8, made as `bands` bands of output rows on `workers` (null: one after
/// another on the calling thread). Each band runs the whole filter over the whole input with
/// the single call's scales, shifted down to the band's first row.
bool resize_uint8_bands(const uint8_t* src, int in_w, int in_h, uint8_t* dst, int out_w, int out_h,
                        int channels, size_t bands, const BandWorkers* workers);

/// How many bands a resize of this size is worth on `threads` threads: 1 for small pictures,
/// which stay on the calling thread.
size_t resize_band_count(int in_w, int in_h, int out_w, int out_h, int channels, size_t threads);

}  // namespace morvane::kavra
