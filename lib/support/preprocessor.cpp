// Preprocessor: YUV plane split, decoding, resize and letterbox (stb_image_resize, large pictures in
// bands of rows on the preprocessor's own threads), nhwc to nchw, red/blue exchange and assignment
// into input tensors, plus the cropping scalars of a tensor set.
#include "preprocessor.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <string>
#include <vector>

#if defined(__ARM_NEON)
#include <arm_neon.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image_convert.hpp"
#include "image_resize.hpp"
#include "image_utils.hpp"
#include "input_data.hpp"
#include "kavra/format_parse.hpp"
#include "kavra/saturate.hpp"
#include "logger.hpp"

namespace morvane::kavra {

namespace {

using Clock = std::chrono::steady_clock;

// Whole microseconds since t0, in milliseconds, as the timing lines print them.
float elapsed_ms(Clock::time_point t0) {
  const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
  return static_cast<float>(static_cast<double>(ns / 1000) / 1000.0);
}

void log_before_assign(Clock::time_point t0) {
  KAVRA_LOG(V, "assign", 358) << "Preprocessing before assign in " << std::fixed << std::setprecision(2)
                              << elapsed_ms(t0) << " ms";
}

void log_assign_done(Clock::time_point t0) {
  KAVRA_LOG(V, "assign", 367) << "Preprocessing done in " << std::fixed << std::setprecision(2)
                              << elapsed_ms(t0) << " ms";
}

bool all_zero(const Dimensions& d) { return d.n == 0 && d.h == 0 && d.w == 0 && d.c == 0; }

// The tensor takes 8-bit values as they are, so they may be written straight into its buffer;
// any other element type (or a quantised one) needs the conversion of Tensor::assign.
bool takes_bytes(const Tensor& tensor) {
  return tensor.data_type() == DataType::uint8 && !tensor.quantization().enabled;
}

// Writes a plane of `items` bytes produced by `fill_plane` into the tensor: straight into its
// buffer where the element type allows it, otherwise through Tensor::assign.
template <typename Fill>
bool write_plane(Tensor& tensor, size_t items, Fill fill_plane) {
  if (tensor.item_count() < items) {
    KAVRA_LOG(E, "assign", 355) << "Size mismatch. Data items: " << items
                                << ", tensor items: " << tensor.item_count();
    return false;
  }
  if (takes_bytes(tensor)) return fill_plane(static_cast<uint8_t*>(tensor.data()));
  std::vector<uint8_t> plane(tensor.item_count(), 0);
  if (!fill_plane(plane.data())) return false;
  return tensor.assign(plane.data(), plane.size());
}

enum class Resized { failed, written, buffered };

// Resizes the nhwc picture `src` (in_w x in_h x c) to the tensor's height and width, stretched
// or letterboxed by the format keys keep_proportions and fill_color. Writes straight into the
// tensor buffer when nothing else remains to be done (written), else into `resized` (buffered).
// `region` enters as (0, 0, in_w, in_h) and leaves as the picture-plane area the tensor covers.
Resized resize_stage(Tensor& tensor, const std::string& ttype, const Dimensions& tdims,
                     const Dimensions& ddims, Layout dlayout, const std::string& dformat, const uint8_t* src,
                     size_t src_size, Rect& region, std::vector<uint8_t>& resized,
                     const BandWorkers& workers) {
  const std::string& format = tensor.format();
  const int kp = format_parse::get_int(format, "keep_proportions", 1);
  const int fill = format_parse::get_int(format, "fill_color", 128);
  KAVRA_LOG(I, "assign", 178) << "Resizing image from " << ddims << " to " << tdims
                              << " keep_proportions: " << kp << " fill_color: " << fill;

  const int32_t in_w = ddims.w, in_h = ddims.h, c = ddims.c;
  const int32_t t_w = tdims.w, t_h = tdims.h, t_c = tdims.c;
  if (c != t_c || t_c < 1 || t_c > 64) {
    KAVRA_LOG(E, "assign", 181) << "Unable to convert image from " << c << " to " << t_c << " channels";
    return Resized::failed;
  }

  const bool formats_agree = dformat == ttype || dformat.empty() || ttype.empty();
  const bool layouts_agree =
      dlayout == tensor.layout() || dlayout == Layout::none || tensor.layout() == Layout::none;
  const bool buffer_present = tensor.data() != nullptr;
  const bool direct = formats_agree && layouts_agree && buffer_present && takes_bytes(tensor);
  KAVRA_LOG(V, "assign", 191) << "Direct write: " << direct << " (" << formats_agree << layouts_agree
                              << buffer_present << ")";

  // Both sides must be real pictures, the source must hold its bytes and the destination one
  // whole tensor picture (a batch of 0 holds none).
  const size_t out_bytes = static_cast<size_t>(std::max(t_w, 0)) * std::max(t_h, 0) * t_c;
  if (in_w <= 0 || in_h <= 0 || t_w <= 0 || t_h <= 0 ||
      src_size < static_cast<size_t>(in_w) * static_cast<size_t>(in_h) * c ||
      tensor.item_count() < out_bytes) {
    KAVRA_LOG(E, "assign", 241) << "Error resizing image";
    return Resized::failed;
  }

  uint8_t* dst;
  if (direct) {
    dst = static_cast<uint8_t*>(tensor.data());
  } else {
    resized.assign(tensor.item_count(), 0);
    dst = resized.data();
  }
  const uint8_t fill_byte = static_cast<uint8_t>(fill);
  const size_t row_bytes = static_cast<size_t>(t_w) * c;

  int32_t out_w = t_w, out_h = t_h, rows_in = in_h, offset = 0;
  if (kp != 0) {
    const float ratio = static_cast<float>(in_w) / static_cast<float>(in_h);
    const float sh_f = static_cast<float>(t_w) / ratio;
    const int32_t sh = saturate_int32(static_cast<double>(sh_f) + 0.5);
    const int32_t extra = t_h - sh;
    if (extra > 0) {
      // Wider than the tensor: bars above and below, the odd row to the bottom one.
      const int32_t top = extra / 2, bottom = extra - top;
      KAVRA_LOG(I, "assign", 231) << "Proportional scaling is filling horizontal bars of height " << top
                                  << "," << bottom << " tensor pixels";
      std::memset(dst, fill_byte, static_cast<size_t>(top) * row_bytes);
      std::memset(dst + static_cast<size_t>(sh + top) * row_bytes, fill_byte,
                  static_cast<size_t>(bottom) * row_bytes);
      region.size.y += static_cast<int32_t>(static_cast<int64_t>(in_w) * extra / t_w);
      region.origin.y = -static_cast<int32_t>(static_cast<int64_t>(top) * in_w / t_w);
      out_h = sh;
      offset = top;
    } else if (extra < 0 && kp == 2) {
      // Taller than the tensor: fill the width and drop the bottom rows that do not fit.
      const int32_t cut = static_cast<int32_t>(static_cast<int64_t>(in_w) * extra / t_w);
      KAVRA_LOG(W, "assign", 219) << "Proportional scaling is cutting the bottom " << -cut << " image pixels";
      rows_in = in_h + cut;
      region.size.y += cut;
    } else if (extra < 0) {
      const float ow_f = static_cast<float>(t_h) * ratio;
      out_w = saturate_int32(static_cast<double>(ow_f) + 0.5);
    }
  }

  // Large pictures are made in bands of rows side by side, byte for byte the single call's result.
  const size_t bands = resize_band_count(in_w, rows_in, out_w, out_h, c, workers.threads());
  if (out_w < 1 || out_h < 1 || rows_in < 1 ||
      !resize_uint8_bands(src, in_w, rows_in, dst + static_cast<size_t>(offset) * row_bytes, out_w, out_h, c,
                          bands, &workers)) {
    KAVRA_LOG(E, "assign", 241) << "Error resizing image";
    return Resized::failed;
  }

  if (out_w < t_w) {
    // Taller than the tensor: the packed rows of out_w pixels are spread in place to full tensor
    // rows, last row first so that no row is overwritten before it has moved.
    const int32_t e = t_w - out_w, left = e / 2, right = e - left;
    KAVRA_LOG(I, "assign", 250) << "Proportional scaling is filling vertical bars of width " << left << ","
                                << right << " tensor pixels";
    region.size.x += static_cast<int32_t>(static_cast<int64_t>(in_h) * e / t_h);
    region.origin.x = -static_cast<int32_t>(static_cast<int64_t>(left) * in_h / t_h);
    const size_t packed = static_cast<size_t>(out_w) * c;
    const size_t left_bytes = static_cast<size_t>(left) * c, right_bytes = static_cast<size_t>(right) * c;
    uint8_t* base = dst + static_cast<size_t>(offset) * row_bytes;
    for (int32_t r = out_h - 1; r >= 0; --r) {
      uint8_t* row = base + static_cast<size_t>(r) * row_bytes;
      std::memmove(row + left_bytes, base + static_cast<size_t>(r) * packed, packed);
      std::memset(row, fill_byte, left_bytes);
      std::memset(row + left_bytes + packed, fill_byte, right_bytes);
    }
  }

  if (direct) {
    KAVRA_LOG(I, "assign", 276) << "Image resized directly to output tensor";
    return Resized::written;
  }
  return Resized::buffered;
}

// Splits hw interleaved three-byte pixels into three planes, 16 pixels per step where the
// processor has 128-bit vectors.
void split3(const uint8_t* s, uint8_t* p0, uint8_t* p1, uint8_t* p2, size_t hw) {
  size_t p = 0;
#if defined(__ARM_NEON)
  for (; p + 16 <= hw; p += 16) {
    const uint8x16x3_t v = vld3q_u8(s + 3 * p);
    vst1q_u8(p0 + p, v.val[0]);
    vst1q_u8(p1 + p, v.val[1]);
    vst1q_u8(p2 + p, v.val[2]);
  }
#elif defined(__SSE2__)
  // Four rounds of byte unpacking turn 48 interleaved bytes into three planes of 16.
  const auto lo = [](__m128i a, __m128i b) { return _mm_unpacklo_epi8(a, b); };
  const auto hi64 = [](__m128i a) { return _mm_unpackhi_epi64(a, a); };
  for (; p + 16 <= hw; p += 16) {
    const uint8_t* q = s + 3 * p;
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 32));
    for (int round = 0; round < 4; ++round) {
      const __m128i na = lo(a, hi64(b)), nb = lo(hi64(a), c), nc = lo(b, hi64(c));
      a = na, b = nb, c = nc;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p0 + p), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p1 + p), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p2 + p), c);
  }
#endif
  for (; p < hw; ++p) {
    p0[p] = s[3 * p];
    p1[p] = s[3 * p + 1];
    p2[p] = s[3 * p + 2];
  }
}

// nhwc to nchw for every picture of the batch; with `reverse` the channel order is turned round
// (rgb to bgr). src: n pictures of hw pixels of c interleaved bytes; dst: n pictures of c planes.
void to_planar(const uint8_t* src, uint8_t* dst, size_t n, size_t hw, size_t c, bool reverse) {
  for (size_t b = 0; b < n; ++b) {
    const uint8_t* s = src + b * hw * c;
    uint8_t* d = dst + b * hw * c;
    if (c == 3) {
      split3(s, d + (reverse ? 2 : 0) * hw, d + hw, d + (reverse ? 0 : 2) * hw, hw);
      continue;
    }
    for (size_t k = 0; k < c; ++k) {
      const size_t from = reverse ? c - 1 - k : k;
      uint8_t* plane = d + k * hw;
      for (size_t p = 0; p < hw; ++p) plane[p] = s[p * c + from];
    }
  }
}

}  // namespace

size_t Preprocessor::resize_threads() {
  // Beyond eight bands the input rows that neighbouring bands share outweigh the gain.
  return std::min<size_t>(usable_processors(), 8);
}

void Preprocessor::set_roi(const Rect& rect) { roi = rect; }

bool Preprocessor::assign(Tensor& tensor, const InputData& data, Rect* region) const {
  const std::string ttype = format_parse::get_type(tensor.format());
  const Dimensions tdims = tensor.dimensions();
  const Layout tlayout = tensor.layout();
  Dimensions ddims = data.dimensions();
  InputType dtype = data.type();
  Shape dshape = data.shape();
  Layout dlayout = data.layout();
  std::string dformat = data.format();
  const uint8_t* cur = data.data();
  size_t cur_size = data.size();

  std::vector<uint8_t> decoded, resized, planar, exchanged;

  Rect local;
  Rect& reg = region != nullptr ? *region : local;
  reg.origin = Dim2d{0, 0};

  if (cur == nullptr) {
    KAVRA_LOG(E, "assign", 102) << "Unable to write to tensor, no input data";
    return false;
  }
  if (dtype == InputType::invalid) {
    KAVRA_LOG(E, "assign", 106) << "Unable to write to tensor, invalid input data";
    return false;
  }
  if (tensor.data() == nullptr) {
    KAVRA_LOG(E, "assign", 110) << "Unable to write to tensor, data buffer address not available";
    return false;
  }

  const Clock::time_point t0 = Clock::now();

  if (dtype == InputType::nv12 || dtype == InputType::nv21) {
    const char* name = dtype == InputType::nv12 ? "nv12" : "nv21";
    const char* chroma = dtype == InputType::nv12 ? "uv8" : "vu8";
    KAVRA_LOG(V, "assign", 127) << "Preprocess " << name << ": " << tdims.n << ", " << tdims.h << ", "
                                << tdims.w << ", " << tdims.c;
    reg.size = Dim2d{tdims.w, tdims.h};
    const int32_t h = tdims.h, w = tdims.w;
    if (tdims.c == 1 && (ttype == "y8" || ttype.empty())) {
      const int64_t expected = static_cast<int64_t>(h) * w * 3 / 2;
      if (static_cast<int64_t>(cur_size) != expected) {
        KAVRA_LOG(E, "assign", 135) << "Input size mismatch, expected " << expected << ", got: " << cur_size;
        return false;
      }
      return write_plane(tensor, static_cast<size_t>(h) * w,
                         [&](uint8_t* dst) { return image_convert_yuv420sp_to_y(cur, h, w, dst); });
    }
    if (tdims.c == 2 && (ttype == chroma || ttype.empty())) {
      const int64_t expected = static_cast<int64_t>(h) * w * 6;
      if (static_cast<int64_t>(cur_size) != expected) {
        KAVRA_LOG(E, "assign", 144) << "Input size mismatch, expected " << expected << ", got: " << cur_size;
        return false;
      }
      const bool two_planes = tlayout == Layout::nchw;
      return write_plane(tensor, static_cast<size_t>(h) * w * 2, [&](uint8_t* dst) {
        return image_convert_yuv420sp_to_uv(cur, 2 * h, 2 * w, dst, two_planes);
      });
    }
    KAVRA_LOG(E, "assign", 150) << "Unable to assign " << name << " data to tensor with formwt: " << ttype;
    return false;
  }

  if (dtype == InputType::encoded_image) {
    dshape = Shape{1, 0, 0, 0};
    int width = 0, height = 0;
    ImageType itype = ImageType::invalid;
    decoded = image_read(cur, cur_size, &width, &height, &itype);
    dshape[2] = width;
    dshape[1] = height;
    dshape[3] = image_type_channels(itype);
    cur = decoded.data();
    cur_size = decoded.size();
    ddims = Dimensions(dshape, Layout::nhwc);
    dlayout = Layout::nhwc;
    dformat = "rgb";
    KAVRA_LOG(V, "assign", 163) << "Input image decoded " << std::fixed << std::setprecision(2)
                                << elapsed_ms(t0) << " ms"
                                << ". Shape: " << dshape;
    dtype = InputType::image_8bits;
  }

  reg.size = Dim2d{ddims.w, ddims.h};

  if (dtype == InputType::image_8bits && dlayout == Layout::nhwc && !all_zero(ddims) && !all_zero(tdims) &&
      ddims != tdims) {
    switch (resize_stage(tensor, ttype, tdims, ddims, dlayout, dformat, cur, cur_size, reg, resized,
                         _resize_workers)) {
      case Resized::failed:
        return false;
      case Resized::written:
        return true;
      case Resized::buffered:
        break;
    }
    cur = resized.data();
    cur_size = resized.size();
    dshape[1] = tdims.h;
    dshape[2] = tdims.w;
    ddims.h = tdims.h;
    ddims.w = tdims.w;
    decoded = std::vector<uint8_t>();
  }

  if (!dshape.empty() && dshape != tensor.shape() && ddims != tdims) {
    KAVRA_LOG(E, "assign", 288) << "Shape mismatch. Data: " << dshape << ", tensor: " << tensor.shape();
    return false;
  }

  if (dlayout == Layout::nhwc && tlayout == Layout::nchw &&
      (dtype == InputType::image_8bits || (dtype == InputType::raw && cur_size == tensor.item_count()))) {
    const bool reverse = dformat == "rgb" && ttype == "bgr";
    KAVRA_LOG(V, "assign", 300) << "Preprocess: conversion from nhwc to nchw (to_bgr: " << reverse << ")";
    // The shape must describe the bytes: n pictures of h x w pixels, c bytes each.
    bool described = dshape.size() == 4;
    size_t n = 0, hw = 0, c = 0;
    if (described) {
      described = dshape[0] >= 0 && dshape[1] >= 0 && dshape[2] >= 0 && dshape[3] >= 0;
      n = static_cast<size_t>(std::max(dshape[0], 0));
      hw = static_cast<size_t>(std::max(dshape[1], 0)) * static_cast<size_t>(std::max(dshape[2], 0));
      c = static_cast<size_t>(std::max(dshape[3], 0));
      size_t nhw = 0, bytes = 0;
      described = described && !__builtin_mul_overflow(n, hw, &nhw) &&
                  !__builtin_mul_overflow(nhw, c, &bytes) && bytes <= cur_size;
    }
    if (!described) {
      KAVRA_LOG(E, "assign", 303) << "Data conversion to nchw failed";
      return false;
    }
    // A byte tensor that takes the planes as they are receives them straight into its buffer,
    // when every check below would pass: nothing is written on a failure.
    const std::string planar_format = reverse ? std::string("bgr") : dformat;
    if (dtype == InputType::image_8bits && takes_bytes(tensor) && n * hw * c == cur_size &&
        cur_size == tensor.item_count() &&
        (ttype.empty() || planar_format.empty() || ttype == planar_format)) {
      to_planar(cur, static_cast<uint8_t*>(tensor.data()), n, hw, c, reverse);
      log_before_assign(t0);
      log_assign_done(t0);
      return true;
    }
    planar.assign(cur_size, 0);
    to_planar(cur, planar.data(), n, hw, c, reverse);
    dlayout = tlayout;
    if (reverse) dformat = "bgr";
    cur = planar.data();
    decoded = std::vector<uint8_t>();
    resized = std::vector<uint8_t>();
  }

  if (dlayout != Layout::none) {
    if (tlayout != dlayout) {
      KAVRA_LOG(E, "assign", 314) << "Layout mismatch. Data: " << dlayout << ", tensor: " << tlayout;
      return false;
    }
    if (dlayout == Layout::nhwc && ddims.c == 3 && tdims.c == 3 &&
        ((dformat == "rgb" && ttype == "bgr") || (dformat == "bgr" && ttype == "rgb"))) {
      KAVRA_LOG(V, "assign", 321) << "Preprocess: conversion from nhwc/" << dformat << " to nhwc/" << ttype;
      exchanged.assign(cur, cur + cur_size);
      for (size_t i = 0; i + 2 < cur_size; i += 3) std::swap(exchanged[i], exchanged[i + 2]);
      dformat = ttype;
      cur = exchanged.data();
      decoded = std::vector<uint8_t>();
      resized = std::vector<uint8_t>();
      planar = std::vector<uint8_t>();
    }
  }

  if (!ttype.empty() && !dformat.empty() && ttype != dformat) {
    KAVRA_LOG(E, "assign", 338) << "Format mismatch. Data: " << dformat << ", tensor: " << ttype;
    return false;
  }

  if (dtype == InputType::raw) {
    if (cur_size != tensor.size()) {
      KAVRA_LOG(E, "assign", 345) << "Size mismatch. Data: " << cur_size << ", tensor: " << tensor.size();
      return false;
    }
    KAVRA_LOG(V, "assign", 348) << "Preprocess: assigning raw input data to tensor";
    return tensor.assign(static_cast<const void*>(cur), cur_size);
  }
  if (cur_size != tensor.item_count()) {
    KAVRA_LOG(E, "assign", 355) << "Size mismatch. Data items: " << cur_size
                                << ", tensor items: " << tensor.item_count();
    return false;
  }
  log_before_assign(t0);
  const bool r = tensor.assign(cur, cur_size);
  log_assign_done(t0);
  return r;
}

bool Preprocessor::assign(Tensors& inputs, const InputData& data, size_t start, Rect* region) const {
  const size_t planes = (data.type() == InputType::nv12 || data.type() == InputType::nv21) ? 2 : 1;
  const size_t end = std::min(start + planes, inputs.size());
  // A set without a tensor at `start` (a network whose model did not load has no inputs)
  // receives nothing, which is a failure rather than success.
  if (start >= end) {
    KAVRA_LOG(E, "assign", 382) << "Failed to assign data to input tensor " << start;
    return false;
  }
  for (size_t i = start; i < end; ++i) {
    if (!assign(inputs[i], data, region)) {
      KAVRA_LOG(E, "assign", 382) << "Failed to assign data to input tensor " << i;
      return false;
    }
  }

  const bool roi_set = roi.size.x > 0 && roi.size.y > 0;
  bool cropping = inputs.size() >= end + 4;
  for (size_t k = 0; cropping && k < 4; ++k) cropping = inputs[end + k].is_scalar();
  if (!cropping) {
    if (roi_set) {
      KAVRA_LOG(E, "assign", 398) << "No cropping tensors at index: " << end;
      return false;
    }
    return true;
  }

  KAVRA_LOG(V, "assign", 405) << "Preprocess: assigning cropping tensors from index: " << end;
  const Dimensions d = inputs[start].dimensions();
  const int32_t values[4] = {roi_set ? roi.size.x : d.w, roi_set ? roi.size.y : d.h,
                             roi_set ? roi.origin.x : 0, roi_set ? roi.origin.y : 0};
  for (size_t k = 0; k < 4; ++k) {
    if (!inputs[end + k].assign(static_cast<int>(values[k]))) {
      KAVRA_LOG(E, "assign", 423) << "Error setting cropping tensor at index: " << end;
      return false;
    }
  }
  return true;
}

}  // namespace morvane::kavra
