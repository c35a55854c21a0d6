// OpenCV's bilinear affine warp (one channel, 8 bits, constant 0 border) in two passes, for
// matrices without rotation or shear.
//
// OpenCV's arithmetic, as checked against the library on x86-64 and AArch64: the matrix is
// inverted in double precision; output pixel (x, y) reads the source at the fixed-point
// X = (cvRound((M1 y + M2) 1024) + 16 + cvRound(M0 x 1024)) >> 5, in 1/32 pixel, and Y likewise
// from M3, M4, M5; its taps are X >> 5 and the one after (0 outside the source; the tap is saturated
// to int16) with the weights 32 - (X & 31) and X & 31. The four products come from a table of
// 15-bit weights 32 wx wy, and the sum is rounded as (sum + 2^14) >> 15. The entry for the
// fractions (0, 0) cannot hold 32768 in 16 bits; it holds the top-left tap's value all the same,
// as 32767 would: (32767 v + 2^14) >> 15 = v for every 8-bit v (a wrapped -32768 would give 0).
//
// With M1 = M3 = 0, X depends on x alone and Y on y alone, and the warp factors:
//   out = ((32 - fy) H(sy) + fy H(sy + 1) + 512) >> 10,   H(r) = (32 - fx) S(r, sx) + fx S(r, sx + 1)
// H fits 16 bits; each source row is interpolated across once, for every output row that reads it,
// and runs of one value in a source row (the 0s and 255s of a mask) fill H without arithmetic.
//
// One difference between the platforms: on AArch64 OpenCV computes M4 y + M5 with a fused
// multiply-add, on x86-64 with two roundings. The two can round apart only next to a tie of the
// 1/1024 rounding; such a row sends the whole warp to OpenCV.
#include "mask_warp.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "kavra/saturate.hpp"

namespace {

using morvane::kavra::saturate_rint_int32;

constexpr double kScale = 1024.0;  // coordinates in 1/1024 pixel before the cut to 1/32
constexpr int kHalfStep = 16;      // half of a 1/32 step, in 1/1024
constexpr int kFraction = 32;      // the interpolation steps per pixel
// Coordinates (in 1/1024) of at most this size neither saturate OpenCV's rounding nor wrap its
// int sums.
constexpr double kCoordinateLimit = 1 << 29;
// Sources up to this side: OpenCV's int16 taps are exact, or saturated to a tap outside the source.
constexpr int kMaxSide = 1 << 14;
// Zero bytes before each source row (taps are clamped to -2 .. cols, which read 0 outside it), and
// after it, with room for the 8-byte reads of the run search.
constexpr int kPad = 2;
constexpr int kTail = kPad + 8;

// OpenCV's inverse of a forward matrix, in its order of operations.
void invert(double M[6]) {
  double D = M[0] * M[4] - M[1] * M[3];
  D = D != 0 ? 1. / D : 0;
  const double A11 = M[4] * D;
  const double A22 = M[0] * D;
  M[0] = A11;
  M[1] *= -D;
  M[3] *= -D;
  M[4] = A22;
  const double b1 = -M[0] * M[2] - M[1] * M[5];
  const double b2 = -M[3] * M[2] - M[4] * M[5];
  M[2] = b1;
  M[5] = b2;
}

// Fixed-point coordinate (1/32 pixel) -> the first tap clamped to lo .. hi, and the fraction.
void split(int coordinate, int lo, int hi, int& tap, uint8_t& fraction) {
  tap = std::clamp(coordinate >> 5, lo, hi);
  fraction = static_cast<uint8_t>(coordinate & (kFraction - 1));
}

// The first index from `i` on whose byte is not `v`, at most `limit`.
int run_end(const uint8_t* p, int i, uint8_t v, int limit) {
  const uint64_t pattern = 0x0101010101010101ull * v;
  for (; i + 8 <= limit; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, sizeof word);
    if (word != pattern) break;
  }
  while (i < limit && p[i] == v) ++i;
  return i;
}

// Across one source row: H over the output columns, 0 outside [begin, end) and 32 * 255 (both
// taps 255) over [full_begin, full_end), the longest such stretch.
struct Interpolated {
  std::vector<uint16_t> h;
  int row = -1;
  int begin = 0;
  int end = 0;
  int full_begin = 0;
  int full_end = 0;
  uint64_t used = 0;
};

// Where both rows are 32 * 255 the output is 255: the output columns to compute are
// [begin, end) but for the stretch [full_begin, full_end) that this returns set to 255.
void fill_full(const Interpolated* a, const Interpolated* b, uint8_t* out, int& full_begin, int& full_end) {
  full_begin = std::max(a ? a->full_begin : 0, b ? b->full_begin : 0);
  full_end = std::min(a ? a->full_end : 0, b ? b->full_end : 0);
  if (full_end <= full_begin) {
    full_begin = full_end = 0;
    return;
  }
  std::memset(out + full_begin, 255, full_end - full_begin);
}

class SeparableWarp {
 public:
  // False where the fast path is not certain to match OpenCV; then nothing is set up.
  bool prepare(const cv::Mat& src, const double M[6], cv::Size size) {
    cols_ = src.cols;
    rows_ = src.rows;
    width_ = size.width;
    const double last_x = width_ - 1.0;
    const double last_y = size.height - 1.0;
    if (std::fabs(M[2] * kScale) + std::fabs(M[0] * last_x * kScale) > kCoordinateLimit) return false;
    if (std::fabs(M[5] * kScale) + std::fabs(M[4] * last_y * kScale) > kCoordinateLimit) return false;

    // Rows: M3 x and M1 y are zeros, so the row coordinate is M4 y + M5 and the column one M0 x + M2.
    row_tap_.resize(size.height);
    row_fraction_.resize(size.height);
    for (int y = 0; y < size.height; ++y) {
      const double p = M[4] * y;
      const double t = p + M[5];
      const double v = t * kScale;
      // A fused M4 y + M5 differs from this one by at most an ulp of p and one of t.
      const double margin = kScale * 0x1p-51 * (std::fabs(p) + std::fabs(t));
      if (std::fabs(v - std::floor(v) - 0.5) <= margin) return false;
      split((saturate_rint_int32(v) + kHalfStep) >> 5, -2, rows_, row_tap_[y], row_fraction_[y]);
    }
    const int x0 = saturate_rint_int32(M[2] * kScale) + kHalfStep;
    column_tap_.resize(width_);
    column_fraction_.resize(width_);
    monotone_ = true;
    for (int x = 0; x < width_; ++x) {
      int tap = 0;
      split((x0 + saturate_rint_int32(M[0] * x * kScale)) >> 5, -2, cols_, tap, column_fraction_[x]);
      column_tap_[x] = tap + kPad;
      if (x > 0 && column_tap_[x] < column_tap_[x - 1]) monotone_ = false;
    }
    if (monotone_) {
      // first_x_[i]: the first column whose first tap is at i or after.
      first_x_.resize(cols_ + 2 * kPad + 1);
      int x = 0;
      for (int i = 0; i < static_cast<int>(first_x_.size()); ++i) {
        while (x < width_ && column_tap_[x] < i) ++x;
        first_x_[i] = x;
      }
    }
    line_.assign(cols_ + kPad + kTail, 0);
    zeros_.assign(width_, 0);
    for (Interpolated& s : slots_) {
      s.h.assign(width_, 0);
      s.row = -1;
      s.begin = s.end = 0;
    }
    return true;
  }

  void run(const cv::Mat& src, cv::Mat& dst) {
    for (int y = 0; y < dst.rows; ++y) {
      const int r = row_tap_[y];
      const int fy = row_fraction_[y];
      const Interpolated* a = across(src, r);
      // A zero fraction gives the second row no weight.
      const Interpolated* b = fy != 0 ? across(src, r + 1) : nullptr;
      uint8_t* out = dst.ptr<uint8_t>(y);
      if (a == nullptr && b == nullptr) {
        std::memset(out, 0, width_);
        continue;
      }
      const int begin = std::min(a ? a->begin : width_, b ? b->begin : width_);
      const int end = std::max(a ? a->end : 0, b ? b->end : 0);
      std::memset(out, 0, begin);
      std::memset(out + end, 0, width_ - end);
      int full_begin = 0;
      int full_end = 0;
      fill_full(a, fy != 0 ? b : a, out, full_begin, full_end);
      if (full_end == 0) full_begin = full_end = end;
      // The columns begin .. full_begin - 1 and full_end .. end - 1.
      for (const auto& [x0, x1] : {std::pair{begin, full_begin}, std::pair{full_end, end}}) {
        if (fy == 0) {
          const uint16_t* h = a->h.data();
          for (int x = x0; x < x1; ++x) out[x] = static_cast<uint8_t>((h[x] + 16) >> 5);
          continue;
        }
        const uint16_t* h0 = a ? a->h.data() : zeros_.data();
        const uint16_t* h1 = b ? b->h.data() : zeros_.data();
        const uint16_t w0 = static_cast<uint16_t>(kFraction - fy);
        const uint16_t w1 = static_cast<uint16_t>(fy);
        for (int x = x0; x < x1; ++x)
          out[x] = static_cast<uint8_t>((uint32_t{w0} * h0[x] + uint32_t{w1} * h1[x] + 512u) >> 10);
      }
    }
  }

 private:
  // Source row r interpolated across, or null where it is all 0 (or outside the source). Two rows
  // are kept, the one used last and the one before.
  const Interpolated* across(const cv::Mat& src, int r) {
    if (r < 0 || r >= rows_) return nullptr;
    for (Interpolated& s : slots_) {
      if (s.row == r) {
        s.used = ++tick_;
        return s.end > s.begin ? &s : nullptr;
      }
    }
    Interpolated& s = slots_[0].used <= slots_[1].used ? slots_[0] : slots_[1];
    std::fill(s.h.begin() + s.begin, s.h.begin() + s.end, uint16_t{0});
    s.row = r;
    s.used = ++tick_;
    s.begin = s.end = 0;
    s.full_begin = s.full_end = 0;

    uint8_t* p = line_.data();
    std::memcpy(p + kPad, src.ptr<uint8_t>(r), cols_);
    // The bytes lo .. hi - 1 of the line hold every value above 0 of the row.
    const int stop = kPad + cols_;
    const int lo = run_end(p, kPad, 0, stop);
    if (lo == stop) return nullptr;
    int hi = stop;
    for (uint64_t word = 0; hi - 8 > lo; hi -= 8) {
      std::memcpy(&word, p + hi - 8, sizeof word);
      if (word != 0) break;
    }
    while (p[hi - 1] == 0) --hi;

    uint16_t* h = s.h.data();
    const int* tap = column_tap_.data();
    const uint8_t* f = column_fraction_.data();
    if (!monotone_) {
      for (int x = 0; x < width_; ++x)
        h[x] = static_cast<uint16_t>((kFraction - f[x]) * p[tap[x]] + f[x] * p[tap[x] + 1]);
      s.begin = 0;
      s.end = width_;
      return &s;
    }
    // Only columns whose taps reach lo .. hi - 1 can be above 0.
    const int begin = first_x_[lo - 1];
    const int end = first_x_[hi];
    for (int x = begin; x < end;) {
      const int t = tap[x];
      const uint8_t v = p[t];
      if (p[t + 1] != v) {
        // The taps differ: every column on this tap pair, by its own fraction.
        const int stop_x = std::min(end, first_x_[t + 1]);
        const int v0 = v;
        const int v1 = p[t + 1];
        for (; x < stop_x; ++x) h[x] = static_cast<uint16_t>((kFraction - f[x]) * v0 + f[x] * v1);
      } else {
        // A run of v from t to e - 1: every column whose taps both lie in it is 32 v.
        const int e = run_end(p, t + 2, v, hi);
        const int stop_x = std::min(end, first_x_[e - 1]);
        std::fill(h + x, h + stop_x, static_cast<uint16_t>(kFraction * v));
        if (v == 255 && stop_x - x > s.full_end - s.full_begin) {
          s.full_begin = x;
          s.full_end = stop_x;
        }
        x = stop_x;
      }
    }
    s.begin = begin;
    s.end = end;
    return end > begin ? &s : nullptr;
  }

  int cols_ = 0;
  int rows_ = 0;
  int width_ = 0;
  bool monotone_ = true;
  std::vector<int> row_tap_;  // the first source row of each output row, -2 .. rows
  std::vector<uint8_t> row_fraction_;
  std::vector<int> column_tap_;  // the first tap of each output column, in line_
  std::vector<uint8_t> column_fraction_;
  std::vector<int> first_x_;
  std::vector<uint8_t> line_;  // the source row being interpolated, between zeros
  std::vector<uint16_t> zeros_;
  Interpolated slots_[2];
  uint64_t tick_ = 0;
};

}  // namespace

bool warp_mask(const cv::Mat& src, cv::Mat& dst, const cv::Mat& m, cv::Size size) {
  const auto opencv = [&] {
    cv::warpAffine(src, dst, m, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    return false;
  };
  if (src.type() != CV_8UC1 || src.empty() || src.cols > kMaxSide || src.rows > kMaxSide) return opencv();
  if (size.width <= 0 || size.height <= 0) return opencv();
  if (m.rows != 2 || m.cols != 3 || (m.type() != CV_64F && m.type() != CV_32F)) return opencv();
  cv::Mat matrix;
  m.convertTo(matrix, CV_64F);
  double M[6];
  for (int i = 0; i < 6; ++i) M[i] = matrix.at<double>(i / 3, i % 3);
  if (M[1] != 0 || M[3] != 0) return opencv();
  invert(M);
  for (const double v : M)
    if (!std::isfinite(v)) return opencv();
  SeparableWarp warp;
  if (!warp.prepare(src, M, size)) return opencv();
  // As OpenCV does, a destination that is the source reads a copy.
  cv::Mat source = src;
  dst.create(size, CV_8UC1);
  if (dst.data == source.data) source = source.clone();
  warp.run(source, dst);
  return true;
}
