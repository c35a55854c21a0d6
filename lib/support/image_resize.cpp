// Our own compile of Debian's stb_image_resize.h: the arithmetic follows the project's float
// flags (no contracted multiply-adds), so the resized bytes are the same on every processor.
#include "image_resize.hpp"

#include <algorithm>
#include <atomic>

#include "band_workers.hpp"

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb/stb_image_resize.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace morvane::kavra {

namespace {

// Below this many bytes in and out a resize costs less than waking the workers.
constexpr size_t kMinBandedBytes = 192 * 1024;
// Each band re-reads the input rows under its filter: bands of fewer rows waste that work.
constexpr int kMinBandRows = 16;

}  // namespace

bool resize_uint8(const uint8_t* src, int in_w, int in_h, uint8_t* dst, int out_w, int out_h, int channels) {
  return stbir_resize_uint8(src, in_w, in_h, 0, dst, out_w, out_h, 0, channels) != 0;
}

bool resize_uint8_bands(const uint8_t* src, int in_w, int in_h, uint8_t* dst, int out_w, int out_h,
                        int channels, size_t bands, const BandWorkers* workers) {
  if (out_h < 1 || bands <= 1) return resize_uint8(src, in_w, in_h, dst, out_w, out_h, channels);
  bands = std::min(bands, static_cast<size_t>(out_h));
  // The single call's transform: scale out / in on each axis, no shift.
  const float x_scale = static_cast<float>(out_w) / static_cast<float>(in_w);
  const float y_scale = static_cast<float>(out_h) / static_cast<float>(in_h);
  const size_t row_bytes = static_cast<size_t>(out_w) * static_cast<size_t>(channels);
  std::atomic<bool> ok{true};
  const auto band = [&](size_t i) {
    const int first = static_cast<int>(static_cast<int64_t>(out_h) * static_cast<int64_t>(i) / bands);
    const int last = static_cast<int>(static_cast<int64_t>(out_h) * static_cast<int64_t>(i + 1) / bands);
    const int r = stbir_resize_subpixel(src, in_w, in_h, 0, dst + static_cast<size_t>(first) * row_bytes,
                                        out_w, last - first, 0, STBIR_TYPE_UINT8, channels, -1, 0,
                                        STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT,
                                        STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_LINEAR, nullptr, x_scale,
                                        y_scale, 0.0f, static_cast<float>(first));
    if (r == 0) ok.store(false, std::memory_order_relaxed);
  };
  if (workers != nullptr) {
    workers->run(bands, band);
  } else {
    for (size_t i = 0; i < bands; ++i) band(i);
  }
  return ok.load(std::memory_order_relaxed);
}

size_t resize_band_count(int in_w, int in_h, int out_w, int out_h, int channels, size_t threads) {
  if (threads <= 1 || in_w < 1 || in_h < 1 || out_w < 1 || out_h < 2 * kMinBandRows || channels < 1) return 1;
  const size_t bytes = (static_cast<size_t>(in_w) * static_cast<size_t>(in_h) +
                        static_cast<size_t>(out_w) * static_cast<size_t>(out_h)) *
                       static_cast<size_t>(channels);
  if (bytes < kMinBandedBytes) return 1;
  return std::min(threads, static_cast<size_t>(out_h / kMinBandRows));
}

}  // namespace morvane::kavra
