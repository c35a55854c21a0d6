// Resize and letterbox stage of the preprocessor: regions, bar sizes and bytes, the bottom cut,
// direct writes into the tensor buffer, and the failures of impossible geometries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "image_resize.hpp"
#include "preprocessor_fixture.hpp"

namespace kavra_test {
namespace {

// One picture size, one tensor size and one keep_proportions value, with the region, bars and cut
// expected from them. The region is in picture pixels and the bars are in tensor pixels, so the
// two differ by the scale.
struct Geometry {
  const char* name;
  int in_w, in_h;
  int t_w, t_h;
  int kp;
  Rect region;
  int top, bottom, left, right;  // bar sizes in tensor pixels
  int rows_used;                 // picture rows that reach the resize (the kp 2 cut)
};

// googletest prints a parameter through this operator when a case fails, so the report shows the
// name instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Geometry& g) { return os << g.name; }

// Example for wide_1280x720 into 640 x 640: the width shrinks by 2, so 720 rows become 360 and 280
// tensor rows are left, 140 for either bar. In picture pixels a bar is 280 high, which gives
// origin y -280 and height 720 + 560 = 1280. For kp2_cut_320x480 the width grows by 2, so 640
// tensor rows need 320 picture rows and the other 160 are dropped.
const Geometry kGeometries[] = {
    {"wide_1280x720", 1280, 720, 640, 640, 1, {{0, -280}, {1280, 1280}}, 140, 140, 0, 0, 720},
    {"wide_640x480", 640, 480, 640, 640, 1, {{0, -80}, {640, 640}}, 80, 80, 0, 0, 480},
    {"tall_720x1280", 720, 1280, 640, 640, 1, {{-280, 0}, {1280, 1280}}, 0, 0, 140, 140, 1280},
    {"tall_480x640", 480, 640, 640, 640, 1, {{-80, 0}, {640, 640}}, 0, 0, 80, 80, 640},
    {"same_proportions_640_to_320", 640, 640, 320, 320, 1, {{0, 0}, {640, 640}}, 0, 0, 0, 0, 640},
    {"kp2_cut_320x480", 320, 480, 640, 640, 2, {{0, 0}, {320, 320}}, 0, 0, 0, 0, 320},
    {"kp2_wide_1280x720", 1280, 720, 640, 640, 2, {{0, -280}, {1280, 1280}}, 140, 140, 0, 0, 720},
    {"kp0_wide_1280x720", 1280, 720, 640, 640, 0, {{0, 0}, {1280, 720}}, 0, 0, 0, 0, 720},
    {"kp0_tall_720x1280", 720, 1280, 640, 640, 0, {{0, 0}, {720, 1280}}, 0, 0, 0, 0, 1280},
    {"kp7_counts_as_1", 640, 480, 640, 640, 7, {{0, -80}, {640, 640}}, 80, 80, 0, 0, 480},
    // Odd bar totals: the odd row or column goes to the bottom or right bar.
    {"odd_rows_100x61", 100, 61, 100, 100, 1, {{0, -19}, {100, 100}}, 19, 20, 0, 0, 61},
    {"odd_cols_61x100", 61, 100, 100, 100, 1, {{-19, 0}, {100, 100}}, 0, 0, 19, 20, 100},
    // Single-precision ratios land just below a half where double precision would round up
    // (24 / 20 into 9: 7.4999997 gives 7, not 8; 13 / 22 times 11: 6.4999995 gives 6, not 7);
    // the region divisions truncate toward zero (origin -24 / 9 is -2, the cut -39 / 8 is -4).
    {"float_tie_wide_24x20", 24, 20, 9, 9, 1, {{0, -2}, {24, 25}}, 1, 1, 0, 0, 20},
    {"float_tie_tall_13x22", 13, 22, 8, 11, 1, {{-2, 0}, {17, 22}}, 0, 0, 1, 1, 22},
    {"float_tie_no_bars_15x22", 15, 22, 8, 11, 1, {{0, 0}, {15, 22}}, 0, 0, 0, 0, 22},
    {"kp2_cut_truncates_13x22", 13, 22, 8, 11, 2, {{0, 0}, {13, 18}}, 0, 0, 0, 0, 18},
};

class ResizeGeometry : public testing::TestWithParam<Geometry> {};

TEST_P(ResizeGeometry, RegionBarsAndPixelsOfDirectWrite) {
  const Geometry& g = GetParam();
  const int c = 3;
  // Neighbouring bytes differ, so a result shifted by a row, a column or a channel does not match
  // the reference.
  const std::vector<uint8_t> px = pattern(g.in_w, g.in_h, c);
  // InputData takes the height before the width, while pattern takes the width first.
  const InputData data(px.data(), g.in_h, g.in_w, c);
  Tensor t = make_tensor({1, g.t_h, g.t_w, c}, Layout::nhwc, "keep_proportions=" + std::to_string(g.kp));
  const AssignRun r = run_assign(t, data);
  ASSERT_TRUE(r.ok) << r.err;

  EXPECT_EQ(r.region.origin.x, g.region.origin.x);
  EXPECT_EQ(r.region.origin.y, g.region.origin.y);
  EXPECT_EQ(r.region.size.x, g.region.size.x);
  EXPECT_EQ(r.region.size.y, g.region.size.y);

  // Reference: the used picture rows resized to the area between the bars by one call of stb.
  const int out_w = g.t_w - g.left - g.right, out_h = g.t_h - g.top - g.bottom;
  // For wide_1280x720 this is 640 x 360 x 3 bytes, the area left between two bars of 140 rows.
  std::vector<uint8_t> ref(static_cast<size_t>(out_w) * out_h * c);
  // Passing rows_used as the source height makes the reference ignore the rows below the cut; the
  // picture starts at row 0 in both cases.
  ASSERT_TRUE(resize_uint8(px.data(), g.in_w, g.rows_used, ref.data(), out_w, out_h, c));

  const std::vector<uint8_t> got = tensor_bytes(t);
  // Wrong bytes are counted and checked once after the loops. A check per byte could print over a
  // million failures for a 640 x 640 tensor.
  size_t wrong_bar = 0, wrong_pic = 0;
  for (int y = 0; y < g.t_h; ++y) {
    for (int x = 0; x < g.t_w; ++x) {
      const bool bar = y < g.top || y >= g.t_h - g.bottom || x < g.left || x >= g.t_w - g.right;
      for (int k = 0; k < c; ++k) {
        const uint8_t v = got[(static_cast<size_t>(y) * g.t_w + x) * c + k];
        if (bar) {
          // No fill_color is given in the format, so the bars must hold the default of 128. The
          // comparison adds 0 or 1.
          wrong_bar += v != 128;
        } else {
          // The reference has no bars, so its indices start at the picture's corner: with a top
          // bar of 140, tensor row 140 is reference row 0.
          const size_t i = (static_cast<size_t>(y - g.top) * out_w + (x - g.left)) * c + k;
          wrong_pic += v != ref[i];
        }
      }
    }
  }
  EXPECT_EQ(wrong_bar, 0u);
  EXPECT_EQ(wrong_pic, 0u);

  // The number is matched against the one assign prints, so it has to follow whenever that
  // statement reports another line.
  expect_log(r.err, 1, 178,
             "Resizing image from (1, " + std::to_string(g.in_h) + ", " + std::to_string(g.in_w) +
                 ", 3) to (1, " + std::to_string(g.t_h) + ", " + std::to_string(g.t_w) +
                 ", 3) keep_proportions: " + std::to_string(g.kp) + " fill_color: 128");
  expect_log(r.err, 0, 191, "Direct write: 1 (111)");
  // The sum is tested and not the top bar alone: with an odd total the extra row goes to the
  // bottom, so a total of 1 would leave top at 0.
  if (g.top + g.bottom > 0) {
    expect_log(r.err, 1, 231,
               "Proportional scaling is filling horizontal bars of height " + std::to_string(g.top) + "," +
                   std::to_string(g.bottom) + " tensor pixels");
  } else {
    expect_no_log(r.err, 231);
  }
  if (g.left + g.right > 0) {
    expect_log(r.err, 1, 250,
               "Proportional scaling is filling vertical bars of width " + std::to_string(g.left) + "," +
                   std::to_string(g.right) + " tensor pixels");
  } else {
    expect_no_log(r.err, 250);
  }
  if (g.rows_used < g.in_h) {
    expect_log(r.err, 2, 219,
               "Proportional scaling is cutting the bottom " + std::to_string(g.in_h - g.rows_used) +
                   " image pixels");
  } else {
    expect_no_log(r.err, 219);
  }
  expect_log(r.err, 1, 276, "Image resized directly to output tensor");
  expect_no_log(r.err, 358);
}

// The case name becomes part of the test name, so it may hold letters, digits and underscores and
// must be unique in the table.
INSTANTIATE_TEST_SUITE_P(Letterbox, ResizeGeometry, testing::ValuesIn(kGeometries),
                         [](const testing::TestParamInfo<Geometry>& i) { return std::string(i.param.name); });

// The cut drops the bottom rows: a picture whose top 320 rows are 200 and whose bottom 160 rows
// are 50 fills the whole tensor with 200 under kp 2, and gets bars under kp 1.
TEST(ResizeCut, KeepProportions2UsesOnlyTheTopRows) {
  std::vector<uint8_t> px(320 * 480 * 3, 200);
  // 320 rows of 320 pixels with 3 bytes are 307200 bytes; everything after that offset belongs to
  // the 160 rows that must be dropped.
  std::fill(px.begin() + 320 * 320 * 3, px.end(), 50);
  const InputData data(px.data(), 480, 320, 3);
  Tensor t = make_tensor({1, 640, 640, 3}, Layout::nhwc, "keep_proportions=2");
  const AssignRun r = run_assign(t, data);
  ASSERT_TRUE(r.ok) << r.err;
  const std::vector<uint8_t> got = tensor_bytes(t);
  // Resizing an even colour gives the same colour, so a single byte other than 200 means that a
  // bar or a dropped row got in. The cast keeps both sides of the comparison signed.
  EXPECT_EQ(std::count(got.begin(), got.end(), 200), static_cast<long>(got.size()));
  expect_log(r.err, 2, 219, "Proportional scaling is cutting the bottom 160 image pixels");
}

struct FillCase {
  const char* format;
  uint8_t bar;
};

class ResizeFill : public testing::TestWithParam<FillCase> {};

// The value is cut to one byte: 300 is 256 + 44 and gives 44, and -1 gives 255.
TEST_P(ResizeFill, BarsCarryTheLow8BitsOfFillColor) {
  const FillCase& f = GetParam();
  // All picture bytes are 9, a value no case uses for its bars, so bar and picture bytes cannot be
  // confused.
  const std::vector<uint8_t> px(64 * 32 * 3, 9);
  const InputData data(px.data(), 32, 64, 3);  // 2:1 into a square: 8 bar rows above and below
  Tensor t = make_tensor({1, 32, 32, 3}, Layout::nhwc, f.format);
  const AssignRun r = run_assign(t, data);
  ASSERT_TRUE(r.ok) << r.err;
  const std::vector<uint8_t> got = tensor_bytes(t);
  for (size_t i = 0; i < got.size(); ++i) {
    // A tensor row is 32 * 3 = 96 bytes. The 64 x 32 picture shrinks to 32 x 16, so rows 8 to 23
    // hold it.
    const size_t row = i / (32 * 3);
    const uint8_t want = (row < 8 || row >= 24) ? f.bar : 9;
    ASSERT_EQ(got[i], want) << "byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Fill, ResizeFill,
                         testing::Values(FillCase{"", 128}, FillCase{"fill_color=300", 44},
                                         FillCase{"fill_color=0", 0}, FillCase{"fill_color=-1", 255},
                                         FillCase{"yolov8 fill_color=114 keep_proportions=1", 114}),
                         [](const testing::TestParamInfo<FillCase>& i) {
                           // The format text as a name: "fill_color=-1" gives "fill_color_minus1".
                           std::string name;
                           for (const char* c = i.param.format; *c != '\0'; ++c) {
                             // isalnum is undefined for negative values other than EOF, and a
                             // plain char can be negative, hence the cast.
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             else if (*c == '-') name += "minus";
                             else name += '_';
                           }
                           // googletest rejects an empty name, which the case without a format
                           // would otherwise produce.
                           return name.empty() ? std::string("no_format") : name;
                         });

// A tensor whose element type is not one byte is never written directly: the resized picture
// reaches it through Tensor::assign, converted value by value.
TEST(ResizeTarget, WideElementsGoThroughAssign) {
  const std::vector<uint8_t> px = pattern(48, 24, 3);
  const InputData data(px.data(), 24, 48, 3);
  Tensor bytes_t = make_tensor({1, 16, 16, 3}, Layout::nhwc, "");
  Tensor float_t = make_tensor({1, 16, 16, 3}, Layout::nhwc, "", DataType::float32);
  // The byte tensor takes the direct path and serves as the reference for the float tensor below.
  ASSERT_TRUE(run_assign(bytes_t, data).ok);
  const AssignRun r = run_assign(float_t, data);
  ASSERT_TRUE(r.ok) << r.err;
  const std::vector<uint8_t> want = tensor_bytes(bytes_t);
  const float* got = static_cast<const float*>(float_t.data());
  // Values are carried over unscaled, so byte 200 has to arrive as 200.0.
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], static_cast<float>(want[i])) << i;
  expect_log(r.err, 0, 191, "Direct write: 0 (111)");
  expect_no_log(r.err, 276);
  expect_timing(r.err, 358, "Preprocessing before assign in ");
}

// Resize into an nchw tensor: the letterboxed picture goes through the planar conversion.
TEST(ResizeTarget, NchwTensorGetsPlanarLetterbox) {
  const std::vector<uint8_t> px = pattern(64, 32, 3);
  const InputData data(px.data(), 32, 64, 3);
  Tensor nhwc = make_tensor({1, 32, 32, 3}, Layout::nhwc, "");
  Tensor nchw = make_tensor({1, 3, 32, 32}, Layout::nchw, "");
  ASSERT_TRUE(run_assign(nhwc, data).ok);
  const AssignRun r = run_assign(nchw, data);
  ASSERT_TRUE(r.ok) << r.err;
  // The 64 x 32 picture is halved to 32 x 16, leaving bars of 8 rows. That is 16 picture rows
  // above, so y starts at -16 and the height is 32 + 32 = 64.
  EXPECT_EQ(r.region.origin.y, -16);
  EXPECT_EQ(r.region.size.y, 64);
  const std::vector<uint8_t> a = tensor_bytes(nhwc), b = tensor_bytes(nchw);
  // Channel k of pixel p sits at k * 1024 + p in the planar tensor and at p * 3 + k in the
  // interleaved one.
  for (size_t p = 0; p < 32 * 32; ++p)
    for (size_t k = 0; k < 3; ++k) ASSERT_EQ(b[k * 32 * 32 + p], a[p * 3 + k]) << p << "," << k;
  expect_log(r.err, 0, 191, "Direct write: 0 (101)");
  expect_log(r.err, 0, 300, "Preprocess: conversion from nhwc to nchw (to_bgr: 0)");
}

// A picture and tensor pair that cannot be resized, with the error expected. data_bytes is kept
// apart from data_shape so that a case can promise more bytes than it delivers.
struct BadResize {
  const char* name;
  Shape data_shape;
  size_t data_bytes;
  Shape tensor_shape;
  int line;
  std::string text;
};

std::ostream& operator<<(std::ostream& os, const BadResize& b) { return os << b.name; }

class ResizeFailure : public testing::TestWithParam<BadResize> {};

TEST_P(ResizeFailure, FailsWithItsLine) {
  const BadResize& b = GetParam();
  std::vector<uint8_t> bytes(b.data_bytes + 1, 1);  // never an empty buffer
  // The declared size is data_bytes and not the size of the vector, which is one byte longer.
  const InputData data(bytes.data(), b.data_bytes, InputType::image_8bits, b.data_shape, Layout::nhwc);
  Tensor t = make_tensor(b.tensor_shape, Layout::nhwc, "");
  const AssignRun r = run_assign(t, data);
  EXPECT_FALSE(r.ok);
  expect_log(r.err, 3, b.line, b.text);
  // The failure must not be followed by the message of a finished direct write.
  expect_no_log(r.err, 276);
}

// Equal channel counts do not help when there are too many: 65 into 65 is refused like 4 into 3.
// The short source has 767 of its 768 bytes. In the last case 1000 rows must fit into one, and a
// single column shrunk by 1000 leaves no whole column to write.
INSTANTIATE_TEST_SUITE_P(
    Resize, ResizeFailure,
    testing::Values(
        BadResize{"four_channels_into_three",
                  {1, 4, 4, 4},
                  64,
                  {1, 8, 8, 3},
                  181,
                  "Unable to convert image from 4 to 3 channels"},
        BadResize{"too_many_tensor_channels",
                  {1, 4, 4, 65},
                  4 * 4 * 65,
                  {1, 8, 8, 65},
                  181,
                  "Unable to convert image from 65 to 65 channels"},
        BadResize{"zero_rows", {1, 0, 8, 3}, 0, {1, 8, 8, 3}, 241, "Error resizing image"},
        BadResize{"zero_columns", {1, 8, 0, 3}, 0, {1, 8, 8, 3}, 241, "Error resizing image"},
        BadResize{"source_shorter_than_its_shape",
                  {1, 16, 16, 3},
                  16 * 16 * 3 - 1,
                  {1, 8, 8, 3},
                  241,
                  "Error resizing image"},
        BadResize{
            "one_column_into_one_row", {1, 1000, 1, 3}, 3000, {1, 1, 640, 3}, 241, "Error resizing image"}),
    [](const testing::TestParamInfo<BadResize>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kavra_test
