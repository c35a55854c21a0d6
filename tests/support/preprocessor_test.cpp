// Preprocessor: one-tensor assignment (checks, YUV planes, planar conversion, red/blue exchange,
// mismatches) and the tensor-set form with its cropping tensors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <regex>
#include <string>
#include <vector>

#include "preprocessor_fixture.hpp"

namespace kavra_test {
namespace {

// Picture files typed by extension ("rgb", "bgr") in a temporary directory.
class PreprocessorFiles : public testing::Test {
 protected:
  // Runs once before the first test of a suite, so the tests of that suite share one directory.
  // The suites built on this class, including ColourOrder below, each run it for themselves and
  // get their own directory.
  static void SetUpTestSuite() {
    // mkdtemp writes the final name into this array, so it must be writable; a pointer to a string
    // literal would not do.
    char tmpl[] = "/tmp/kavra_preprocessor_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  static void TearDownTestSuite() {
    // The files go first because rmdir removes only an empty directory. The list is not emptied,
    // so a later suite tries older paths again; those removals fail and the result is ignored.
    for (const std::string& f : files_) std::remove(f.c_str());
    ::rmdir(dir_.c_str());
  }
  // Returns the full path, ready to hand to InputData. The caller picks the extension, which
  // decides the colour format, and the names used here also carry width and height, as in
  // "pic_4x2.rgb".
  static std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir_ + "/" + name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete when the path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Remembered for the removal at the end. Writing the same name twice lists it twice, which
    // does no harm because the second removal just fails.
    files_.push_back(path);
    return path;
  }
  // Static, because the set-up and tear-down of a suite are static functions and the directory
  // outlives the single test object.
  static std::string dir_;
  static std::vector<std::string> files_;
};
std::string PreprocessorFiles::dir_;
std::vector<std::string> PreprocessorFiles::files_;

// A 2 x 2 picture of three channels, pixels (1,2,3) (4,5,6) (7,8,9) (10,11,12).
const std::vector<uint8_t> kPixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
// First and third byte of every pixel exchanged: (1,2,3) becomes (3,2,1).
const std::vector<uint8_t> kSwapped = {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10};
// First the first bytes of all four pixels, 1 4 7 10, then the second bytes, then the third.
const std::vector<uint8_t> kPlanar = {1, 4, 7, 10, 2, 5, 8, 11, 3, 6, 9, 12};
// The same planes in the opposite order, which is what a planar conversion with exchanged red and
// blue has to give.
const std::vector<uint8_t> kPlanarReversed = {3, 6, 9, 12, 2, 5, 8, 11, 1, 4, 7, 10};

// One source format against one tensor layout and format. want stays empty for a refused pair,
// because the test then expects twelve zero bytes instead.
struct ColourCase {
  const char* name;
  const char* ext;  // "" for pixels with an empty format
  Layout layout;
  const char* tensor_format;
  bool ok;
  std::vector<uint8_t> want;
  int line;  // conversion line expected (300, 321) or failure line (338); 0 for none
  std::string text;
};

// Lets googletest show the case by name when it fails.
std::ostream& operator<<(std::ostream& os, const ColourCase& c) { return os << c.name; }

// The file fixture already derives from testing::Test, so the parameter comes from
// WithParamInterface. TestWithParam would bring in a second Test base.
class ColourOrder : public PreprocessorFiles, public testing::WithParamInterface<ColourCase> {};

TEST_P(ColourOrder, WritesExactBytes) {
  const ColourCase& cc = GetParam();
  // An empty ext takes the pixels straight from memory; otherwise they are written to a file whose
  // extension gives the format.
  InputData data = std::string(cc.ext).empty() ? InputData(kPixels.data(), 2, 2, 3)
                                               : InputData(write(std::string("pic_2x2.") + cc.ext, kPixels));
  // A file that was not read in full would make the byte comparisons below meaningless, so the
  // test stops here.
  ASSERT_EQ(data.size(), 12u);
  // Both shapes describe the same 2 x 2 picture; only the place of the channel count differs.
  Shape shape = cc.layout == Layout::nchw ? Shape{1, 3, 2, 2} : Shape{1, 2, 2, 3};
  Tensor t = make_tensor(shape, cc.layout, cc.tensor_format);
  const AssignRun r = run_assign(t, data);
  EXPECT_EQ(r.ok, cc.ok) << r.err;
  // The region covers the whole picture even when the formats do not match, so these checks stand
  // outside the test for success.
  EXPECT_EQ(r.region.origin.x, 0);
  EXPECT_EQ(r.region.origin.y, 0);
  EXPECT_EQ(r.region.size.x, 2);
  EXPECT_EQ(r.region.size.y, 2);
  // A refused pair must leave the tensor untouched, and its buffer is expected to start as zeros.
  // No byte of kPixels is zero, so a partial write would show.
  if (cc.ok) EXPECT_EQ(tensor_bytes(t), cc.want);
  else EXPECT_EQ(tensor_bytes(t), std::vector<uint8_t>(12, 0));
  if (cc.line != 0) expect_log(r.err, cc.line == 338 ? 3 : 0, cc.line, cc.text);
  // Picture and tensor have the same size, so the resize stage and its message must not appear.
  expect_no_log(r.err, 178);
}

// The nhwc exchange works both ways, but the planar one does not: rgb data into a bgr nchw tensor
// is converted, and bgr data into an rgb one is refused at 338. An untyped tensor takes rgb bytes
// as they are. "y8" fits neither colour order, so rgb data is refused there too.
INSTANTIATE_TEST_SUITE_P(
    OneTensor, ColourOrder,
    testing::Values(ColourCase{"frame_into_nhwc_rgb", "", Layout::nhwc, "rgb", true, kPixels, 0, ""},
                    ColourCase{"frame_into_nchw_rgb", "", Layout::nchw, "rgb", true, kPlanar, 300,
                               "Preprocess: conversion from nhwc to nchw (to_bgr: 0)"},
                    ColourCase{"rgb_into_nhwc_bgr", "rgb", Layout::nhwc, "bgr", true, kSwapped, 321,
                               "Preprocess: conversion from nhwc/rgb to nhwc/bgr"},
                    ColourCase{"bgr_into_nhwc_rgb", "bgr", Layout::nhwc, "rgb", true, kSwapped, 321,
                               "Preprocess: conversion from nhwc/bgr to nhwc/rgb"},
                    ColourCase{"rgb_into_nhwc_rgb", "rgb", Layout::nhwc, "rgb", true, kPixels, 0, ""},
                    ColourCase{"rgb_into_nhwc_untyped", "rgb", Layout::nhwc, "", true, kPixels, 0, ""},
                    ColourCase{"rgb_into_nchw_bgr", "rgb", Layout::nchw, "bgr", true, kPlanarReversed, 300,
                               "Preprocess: conversion from nhwc to nchw (to_bgr: 1)"},
                    ColourCase{"bgr_into_nchw_rgb",
                               "bgr",
                               Layout::nchw,
                               "rgb",
                               false,
                               {},
                               338,
                               "Format mismatch. Data: bgr, tensor: rgb"},
                    ColourCase{"rgb_into_nhwc_y8",
                               "rgb",
                               Layout::nhwc,
                               "y8",
                               false,
                               {},
                               338,
                               "Format mismatch. Data: rgb, tensor: y8"}),
    [](const testing::TestParamInfo<ColourCase>& i) { return std::string(i.param.name); });

// "rgb" data of another size into an untyped nhwc tensor is resized straight into the buffer.
TEST_F(PreprocessorFiles, RgbDataIntoUntypedTensorIsWrittenDirectly) {
  // 4 x 2 into 8 x 4 keeps the proportions, so the picture fills the tensor without bars.
  const InputData data(write("pic_4x2.rgb", pattern(4, 2, 3)));
  // Makes sure the data really has a format, since the point is that a typed source and an untyped
  // tensor do not count as a mismatch.
  ASSERT_EQ(data.format(), "rgb");
  Tensor t = make_tensor({1, 4, 8, 3}, Layout::nhwc, "");
  const AssignRun r = run_assign(t, data);
  EXPECT_TRUE(r.ok) << r.err;
  expect_log(r.err, 0, 191, "Direct write: 1 (111)");
  expect_log(r.err, 1, 276, "Image resized directly to output tensor");
  expect_no_log(r.err, 358);
}

TEST(PreprocessorOne, FrameIntoFloatTensorIsConvertedByAssign) {
  const InputData data(kPixels.data(), 2, 2, 3);
  // Shape, layout and format all match, so the element type is the one difference left and the
  // conversion falls to Tensor::assign.
  Tensor t = make_tensor({1, 2, 2, 3}, Layout::nhwc, "rgb", DataType::float32);
  const AssignRun r = run_assign(t, data);
  ASSERT_TRUE(r.ok) << r.err;
  const float* f = static_cast<const float*>(t.data());
  for (size_t i = 0; i < kPixels.size(); ++i) EXPECT_EQ(f[i], static_cast<float>(kPixels[i]));
  // The elapsed time changes from run to run, so expect_timing checks the form of the number and
  // not its value.
  expect_timing(r.err, 358, "Preprocessing before assign in ");
  expect_timing(r.err, 367, "Preprocessing done in ");
}

// Every picture of a batch is made planar, not only the first.
TEST(PreprocessorOne, PlanarConversionCoversTheWholeBatch) {
  std::vector<uint8_t> two = kPixels;
  // The second picture holds 101 to 112. No value overlaps with the first picture's 1 to 12 and
  // none overflows a byte, so a repeated first picture would be noticed.
  for (uint8_t v : kPixels) two.push_back(static_cast<uint8_t>(v + 100));
  // The batch size of 2 can be given only through an explicit shape; the constructor from height,
  // width and channels has no argument for it.
  const InputData data(two.data(), two.size(), InputType::image_8bits, Shape{2, 2, 2, 3}, Layout::nhwc);
  Tensor t = make_tensor({2, 3, 2, 2}, Layout::nchw, "");
  const AssignRun r = run_assign(t, data);
  ASSERT_TRUE(r.ok) << r.err;
  // The pictures stay separate: 12 planar bytes of the first, then 12 of the second. The planes of
  // different pictures are not joined.
  std::vector<uint8_t> want = kPlanar;
  for (uint8_t v : kPlanar) want.push_back(static_cast<uint8_t>(v + 100));
  EXPECT_EQ(tensor_bytes(t), want);
}

// 35 pixels: whole 16-pixel steps of the split and a tail, with and without the reversal.
TEST_F(PreprocessorFiles, PlanarSplitOfEveryPixel) {
  // 7 x 5 gives 35 pixels, two steps of 16 and a tail of 3.
  const std::vector<uint8_t> px = pattern(7, 5, 3);
  for (const bool reverse : {false, true}) {
    // The tensor below is always bgr, so the file extension alone decides: a .rgb file needs the
    // reversal and a .bgr file does not.
    const InputData data(write(reverse ? "big_7x5.rgb" : "big_7x5.bgr", px));
    Tensor t = make_tensor({1, 3, 5, 7}, Layout::nchw, "bgr");
    const AssignRun r = run_assign(t, data);
    ASSERT_TRUE(r.ok) << r.err;
    const std::vector<uint8_t> got = tensor_bytes(t);
    for (size_t p = 0; p < 35; ++p)
      for (size_t k = 0; k < 3; ++k)
        ASSERT_EQ(got[k * 35 + p], px[p * 3 + (reverse ? 2 - k : k)]) << reverse << " " << p << " " << k;
  }
}

TEST(PreprocessorOne, RawNhwcBytesAreMadePlanarThenCopied) {
  // Raw data with a known nhwc layout still goes through the planar conversion. The raw type
  // matters after that, where the bytes are copied and not converted to the element type.
  const InputData data(kPixels.data(), kPixels.size(), InputType::raw, Shape{1, 2, 2, 3}, Layout::nhwc);
  Tensor t = make_tensor({1, 3, 2, 2}, Layout::nchw, "");
  const AssignRun r = run_assign(t, data);
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_EQ(tensor_bytes(t), kPlanar);
  expect_log(r.err, 0, 348, "Preprocess: assigning raw input data to tensor");
}

TEST(PreprocessorOne, RawBytesAreCopiedAsTheyAre) {
  // Four float elements take 16 bytes, so the byte counts agree. A conversion value by value would
  // need 16 elements instead of 4.
  std::vector<uint8_t> bytes(16);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0xF0 + i);
  // An empty shape and no layout leave nothing to compare with the tensor's, so the byte count is
  // what has to match.
  const InputData data(bytes.data(), bytes.size(), InputType::raw, Shape{}, Layout::none);
  Tensor t = make_tensor({1, 4}, Layout::none, "", DataType::float32);
  const AssignRun r = run_assign(t, data);
  ASSERT_TRUE(r.ok) << r.err;
  // Compared as bytes, because on a little-endian machine the last four, FC FD FE FF, form a NaN,
  // and a NaN is not equal even to itself.
  EXPECT_EQ(tensor_bytes(t), bytes);
}

// A pair of input and tensor that has to be refused. The byte count is given apart from the shape,
// so a case can describe data shorter than its shape.
struct Mismatch {
  const char* name;
  InputType type;
  size_t bytes;
  Shape data_shape;
  Layout data_layout;
  Shape tensor_shape;
  Layout tensor_layout;
  int line;
  std::string text;
};

std::ostream& operator<<(std::ostream& os, const Mismatch& m) { return os << m.name; }

class OneTensorMismatch : public testing::TestWithParam<Mismatch> {};

TEST_P(OneTensorMismatch, FailsWithItsMessage) {
  const Mismatch& m = GetParam();
  // One byte more than declared, and all of them 5, so a byte that wrongly reaches the zeroed
  // tensor can be told apart.
  std::vector<uint8_t> bytes(m.bytes + 1, 5);
  // Receives m.bytes, so the extra byte of the vector is not part of the input.
  const InputData data(bytes.data(), m.bytes, m.type, m.data_shape, m.data_layout);
  Tensor t = make_tensor(m.tensor_shape, m.tensor_layout, "");
  const AssignRun r = run_assign(t, data);
  EXPECT_FALSE(r.ok);
  expect_log(r.err, 3, m.line, m.text);
  // A refusal must come before the first write, so the whole tensor still reads zero.
  EXPECT_EQ(tensor_bytes(t), std::vector<uint8_t>(t.size(), 0));
}

// The shape case has 12 items on both sides and is still refused, so equal counts do not make up
// for different shapes. With an empty shape the counts decide: raw data is compared in bytes at
// 345, picture data in items at 355. A tensor with layout none does not accept nhwc data. A planar
// conversion needs four dimensions, so the shape {12} fails at 303 although data and tensor shapes
// agree.
INSTANTIATE_TEST_SUITE_P(
    OneTensor, OneTensorMismatch,
    testing::Values(Mismatch{"shape",
                             InputType::raw,
                             12,
                             {12},
                             Layout::none,
                             {1, 2, 2, 3},
                             Layout::nhwc,
                             288,
                             "Shape mismatch. Data: [12], tensor: [1, 2, 2, 3]"},
                    Mismatch{"layout",
                             InputType::raw,
                             12,
                             {1, 2, 2, 3},
                             Layout::nchw,
                             {1, 2, 2, 3},
                             Layout::nhwc,
                             314,
                             "Layout mismatch. Data: nchw, tensor: nhwc"},
                    Mismatch{"layout_none_tensor",
                             InputType::image_8bits,
                             12,
                             {1, 2, 2, 3},
                             Layout::nhwc,
                             {1, 2, 2, 3},
                             Layout::none,
                             314,
                             "Layout mismatch. Data: nhwc, tensor: none"},
                    Mismatch{"raw_size",
                             InputType::raw,
                             11,
                             {},
                             Layout::none,
                             {1, 2, 2, 3},
                             Layout::nhwc,
                             345,
                             "Size mismatch. Data: 11, tensor: 12"},
                    Mismatch{"item_count",
                             InputType::image_8bits,
                             11,
                             {},
                             Layout::none,
                             {1, 2, 2, 3},
                             Layout::nhwc,
                             355,
                             "Size mismatch. Data items: 11, tensor items: 12"},
                    // The shape promises 12 bytes that are not there: refused before the planar copy.
                    Mismatch{"planar_bytes_missing",
                             InputType::image_8bits,
                             6,
                             {1, 2, 2, 3},
                             Layout::nhwc,
                             {1, 3, 2, 2},
                             Layout::nchw,
                             303,
                             "Data conversion to nchw failed"},
                    Mismatch{"planar_shape_not_4d",
                             InputType::raw,
                             12,
                             {12},
                             Layout::nhwc,
                             {12},
                             Layout::nchw,
                             303,
                             "Data conversion to nchw failed"}),
    [](const testing::TestParamInfo<Mismatch>& i) { return std::string(i.param.name); });

TEST(PreprocessorOne, NullDataFailsAndSetsOnlyTheOrigin) {
  // A null pointer with valid dimensions, so the missing data is the sole reason to fail.
  const InputData data(nullptr, 2, 2, 3);
  Tensor t = make_tensor({1, 2, 2, 3}, Layout::nhwc, "");
  const AssignRun r = run_assign(t, data);
  EXPECT_FALSE(r.ok);
  expect_log(r.err, 3, 102, "Unable to write to tensor, no input data");
  EXPECT_EQ(r.region.origin.x, 0);
  EXPECT_EQ(r.region.origin.y, 0);
  // The -7 that run_assign put in before the call is still there, which shows that the failure
  // came before the size was written.
  EXPECT_EQ(r.region.size.x, -7);
  EXPECT_EQ(r.region.size.y, -7);
}

TEST(PreprocessorOne, InvalidDataAndMissingBufferFail) {
  // The pointer and the byte count are good; the type alone makes this input invalid.
  const InputData invalid(kPixels.data(), kPixels.size(), InputType::invalid, Shape{}, Layout::none);
  Tensor t = make_tensor({1, 2, 2, 3}, Layout::nhwc, "");
  AssignRun r = run_assign(t, invalid);
  EXPECT_FALSE(r.ok);
  expect_log(r.err, 3, 106, "Unable to write to tensor, invalid input data");

  const InputData frame(kPixels.data(), 2, 2, 3);
  // The final false asks for a tensor without a buffer. Shape, layout and type fit the frame, so
  // nothing else can cause the failure.
  Tensor no_buffer(Shape{1, 2, 2, 3}, Layout::nhwc, DataType::uint8, "", {}, false);
  r = run_assign(no_buffer, frame);
  EXPECT_FALSE(r.ok);
  expect_log(r.err, 3, 110, "Unable to write to tensor, data buffer address not available");
}

TEST(PreprocessorOne, NullRegionPointerBehavesTheSame) {
  const InputData data(kPixels.data(), 2, 2, 3);
  Tensor t = make_tensor({1, 3, 2, 2}, Layout::nchw, "");
  testing::internal::CaptureStderr();
  // Called directly because run_assign always passes a region.
  const bool ok = Preprocessor().assign(t, data, nullptr);
  // The text is not needed, but the capture has to be ended: googletest allows one capture of
  // standard error at a time and aborts on a second.
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ok);
  // The full result is checked, since a true return alone would not show that the conversion ran.
  EXPECT_EQ(tensor_bytes(t), kPlanar);
}

// Bytes that stb cannot probe stay encoded; decoding them fails, which leaves 0 channels.
TEST(PreprocessorOne, UndecodableImageFailsOnItsChannels) {
  const std::vector<uint8_t> junk(64, 0x5A);
  // The declared shape equals the tensor's, so the failure cannot come from the dimensions given
  // here; it comes from those left after decoding.
  const InputData data(junk.data(), junk.size(), InputType::encoded_image, Shape{1, 4, 4, 3}, Layout::nhwc);
  // A precondition: if the bytes were taken for another type, the decoding branch would not be
  // tested at all.
  ASSERT_EQ(data.type(), InputType::encoded_image);
  Tensor t = make_tensor({1, 4, 4, 3}, Layout::nhwc, "");
  const AssignRun r = run_assign(t, data);
  EXPECT_FALSE(r.ok);
  // The line comes from image_read, while expect_log builds its text for assign, so has_line is
  // used directly.
  EXPECT_TRUE(has_line(r.err, "E:Kavra: image_read():114: Error reading data")) << r.err;
  // The failed decoding does not stop assign at once. It goes on with 0 channels, and the channel
  // check then refuses the picture.
  expect_log(r.err, 3, 181, "Unable to convert image from 0 to 3 channels");
  if (Logger::enabled(0)) {
    // The line holds a measured time, so it is found by its fixed beginning and then matched with
    // a pattern.
    const size_t at = r.err.find("V:Kavra: assign():163: Input image decoded ");
    ASSERT_NE(at, std::string::npos) << r.err;
    // Cuts out this one line, so that the $ in the pattern stands for the end of the line. Without
    // a newline the length becomes very large and substr stops at the end of the text.
    const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
    EXPECT_TRUE(
        std::regex_search(line, std::regex("decoded [0-9]+\\.[0-9]{2} ms\\. Shape: \\[1, 0, 0, 0\\]$")))
        << line;
  }
}

// ---- YUV 4:2:0 semi-planar pictures -------------------------------------------------------

// A 640 x 480 NV12/NV21 picture: luma bytes i % 251, chroma bytes 1 + i % 199.
std::vector<uint8_t> yuv_picture(size_t extra = 0) {
  // 640 * 480 = 307200 luma bytes and half as many chroma bytes, 153600, make 460800. The extra
  // bytes go at the end and make the picture too long on purpose.
  std::vector<uint8_t> px(640 * 480 * 3 / 2 + extra);
  // 640 is not a multiple of 251, so each row starts at another value than the row above, and a
  // plane shifted by a row is noticed.
  for (size_t i = 0; i < 640 * 480; ++i) px[i] = static_cast<uint8_t>(i % 251);
  // Values run from 1 to 199 and are never zero, so a chroma byte that was not written stands out
  // in a zeroed tensor.
  for (size_t i = 640 * 480; i < px.size(); ++i) px[i] = static_cast<uint8_t>(1 + (i - 640 * 480) % 199);
  return px;
}

// One picture type against one tensor. The shape decides which plane is wanted, one channel for
// luma and two for chroma, and the format must fit the type.
struct YuvCase {
  const char* name;
  InputType type;
  // Bytes added after a complete picture; any number but 0 breaks the size check.
  size_t extra_bytes;
  Shape shape;
  Layout layout;
  const char* format;
  DataType element;
  bool ok;
  int line;
  std::string text;
};

std::ostream& operator<<(std::ostream& os, const YuvCase& c) { return os << c.name; }

class YuvPlanes : public testing::TestWithParam<YuvCase> {};

TEST_P(YuvPlanes, WritesThePlaneTheTensorAsksFor) {
  const YuvCase& yc = GetParam();
  const std::vector<uint8_t> px = yuv_picture(yc.extra_bytes);
  // The input states neither shape nor layout, so the expected size follows from the tensor.
  const InputData data(px.data(), px.size(), yc.type, Shape{}, Layout::none);
  Tensor t = make_tensor(yc.shape, yc.layout, yc.format, yc.element);
  const AssignRun r = run_assign(t, data);
  // The success and failure cases go different ways below, so a wrong result stops the test here.
  ASSERT_EQ(r.ok, yc.ok) << r.err;
  const Dimensions d = t.dimensions();
  EXPECT_EQ(r.region.origin.x, 0);
  EXPECT_EQ(r.region.origin.y, 0);
  // The region is the size of the plane written and not of the picture: 320 x 240 for the chroma
  // tensor. It is set in the refused cases as well.
  EXPECT_EQ(r.region.size.x, d.w);
  EXPECT_EQ(r.region.size.y, d.h);
  const char* name = yc.type == InputType::nv12 ? "nv12" : "nv21";
  // The order is always batch, height, width, channels. An nchw tensor of {1, 2, 240, 320} is
  // therefore reported as 1, 240, 320, 2.
  expect_log(r.err, 0, 127,
             std::string("Preprocess ") + name + ": " + std::to_string(d.n) + ", " + std::to_string(d.h) +
                 ", " + std::to_string(d.w) + ", " + std::to_string(d.c));
  // The message is all there is to check for a refused pair, since no plane is expected.
  if (!yc.ok) {
    expect_log(r.err, 3, yc.line, yc.text);
    return;
  }
  // Expected plane: luma as it is; chroma interleaved, or as two planes for nchw.
  std::vector<uint8_t> want;
  // Chroma starts right after the 307200 luma bytes.
  const uint8_t* uv = px.data() + 640 * 480;
  if (d.c == 1) {
    want.assign(px.begin(), px.begin() + 640 * 480);
  } else if (yc.layout == Layout::nchw) {
    // 320 * 240 = 76800 pairs. Even positions make up the first plane and odd positions the
    // second, so the chroma bytes 1, 2, 3, 4 become 1, 3 and 2, 4.
    for (size_t i = 0; i < 76800; ++i) want.push_back(uv[2 * i]);
    for (size_t i = 0; i < 76800; ++i) want.push_back(uv[2 * i + 1]);
  } else {
    // 320 * 240 * 2 = 153600 bytes, taken over with the pairs as they stand.
    want.assign(uv, uv + 153600);
  }
  // The loop below reads as many items as want holds, so the counts must agree first.
  ASSERT_EQ(t.item_count(), want.size());
  // Reading the tensor as floats lets one comparison serve both the uint8 and the float32 cases.
  const float* f = t.as_float();
  size_t wrong = 0;
  // Differences are counted, so a wrong plane gives one failure and not up to 307200.
  for (size_t i = 0; i < want.size(); ++i) wrong += f[i] != static_cast<float>(want[i]);
  EXPECT_EQ(wrong, 0u);
}

// The expected input size is worked out from the tensor. A luma tensor of 640 x 480 asks for
// 307200 * 3 / 2 = 460800 bytes. A chroma tensor holds a third of the picture, so 320 x 241 x 2 =
// 154240 asks for 462720. An untyped tensor accepts either picture type, but a typed chroma tensor
// must name the right order: uv8 for nv12 and vu8 for nv21. Three channels are refused even
// without a format.
INSTANTIATE_TEST_SUITE_P(Yuv, YuvPlanes,
                         testing::Values(YuvCase{"nv12_luma_y8",
                                                 InputType::nv12,
                                                 0,
                                                 {1, 480, 640, 1},
                                                 Layout::nhwc,
                                                 "y8",
                                                 DataType::uint8,
                                                 true,
                                                 0,
                                                 ""},
                                         YuvCase{"nv21_luma_untyped",
                                                 InputType::nv21,
                                                 0,
                                                 {1, 480, 640, 1},
                                                 Layout::nhwc,
                                                 "",
                                                 DataType::uint8,
                                                 true,
                                                 0,
                                                 ""},
                                         YuvCase{"nv12_luma_float",
                                                 InputType::nv12,
                                                 0,
                                                 {1, 480, 640, 1},
                                                 Layout::nhwc,
                                                 "y8",
                                                 DataType::float32,
                                                 true,
                                                 0,
                                                 ""},
                                         YuvCase{"nv12_luma_one_byte_too_many",
                                                 InputType::nv12,
                                                 1,
                                                 {1, 480, 640, 1},
                                                 Layout::nhwc,
                                                 "y8",
                                                 DataType::uint8,
                                                 false,
                                                 135,
                                                 "Input size mismatch, expected 460800, got: 460801"},
                                         YuvCase{"nv12_chroma_nhwc",
                                                 InputType::nv12,
                                                 0,
                                                 {1, 240, 320, 2},
                                                 Layout::nhwc,
                                                 "uv8",
                                                 DataType::uint8,
                                                 true,
                                                 0,
                                                 ""},
                                         YuvCase{"nv12_chroma_nchw",
                                                 InputType::nv12,
                                                 0,
                                                 {1, 2, 240, 320},
                                                 Layout::nchw,
                                                 "uv8",
                                                 DataType::uint8,
                                                 true,
                                                 0,
                                                 ""},
                                         YuvCase{"nv21_chroma_vu8",
                                                 InputType::nv21,
                                                 0,
                                                 {1, 240, 320, 2},
                                                 Layout::nhwc,
                                                 "vu8",
                                                 DataType::uint8,
                                                 true,
                                                 0,
                                                 ""},
                                         YuvCase{"nv12_chroma_float_nchw",
                                                 InputType::nv12,
                                                 0,
                                                 {1, 2, 240, 320},
                                                 Layout::nchw,
                                                 "",
                                                 DataType::float32,
                                                 true,
                                                 0,
                                                 ""},
                                         YuvCase{"nv12_chroma_short",
                                                 InputType::nv12,
                                                 0,
                                                 {1, 241, 320, 2},
                                                 Layout::nhwc,
                                                 "uv8",
                                                 DataType::uint8,
                                                 false,
                                                 144,
                                                 "Input size mismatch, expected 462720, got: 460800"},
                                         YuvCase{"nv12_into_rgb",
                                                 InputType::nv12,
                                                 0,
                                                 {1, 480, 640, 1},
                                                 Layout::nhwc,
                                                 "rgb",
                                                 DataType::uint8,
                                                 false,
                                                 150,
                                                 "Unable to assign nv12 data to tensor with formwt: rgb"},
                                         YuvCase{"nv21_into_uv8",
                                                 InputType::nv21,
                                                 0,
                                                 {1, 240, 320, 2},
                                                 Layout::nhwc,
                                                 "uv8",
                                                 DataType::uint8,
                                                 false,
                                                 150,
                                                 "Unable to assign nv21 data to tensor with formwt: uv8"},
                                         YuvCase{"nv12_into_three_channels",
                                                 InputType::nv12,
                                                 0,
                                                 {1, 480, 640, 3},
                                                 Layout::nhwc,
                                                 "",
                                                 DataType::uint8,
                                                 false,
                                                 150,
                                                 "Unable to assign nv12 data to tensor with formwt: "}),
                         [](const testing::TestParamInfo<YuvCase>& i) { return std::string(i.param.name); });

// A tensor of batch 0 holds no bytes at all: refused before anything is written into it.
TEST(PreprocessorOne, BatchZeroTensorsAreRefused) {
  const std::vector<uint8_t> yuv = yuv_picture();
  const InputData nv12(yuv.data(), yuv.size(), InputType::nv12, Shape{}, Layout::none);
  // The other three dimensions fit the picture's luma plane, so the batch of 0 is the one thing
  // wrong.
  Tensor luma = make_tensor({0, 480, 640, 1}, Layout::nhwc, "y8");
  AssignRun r = run_assign(luma, nv12);
  EXPECT_FALSE(r.ok);
  expect_log(r.err, 3, 110, "Unable to write to tensor, data buffer address not available");

  const std::vector<uint8_t> px = pattern(16, 16, 3);
  const InputData frame(px.data(), 16, 16, 3);
  Tensor picture = make_tensor({0, 8, 8, 3}, Layout::nhwc, "");
  r = run_assign(picture, frame);
  EXPECT_FALSE(r.ok);
  expect_log(r.err, 3, 110, "Unable to write to tensor, data buffer address not available");
}

// ---- Tensor sets and cropping tensors ------------------------------------------------------

Tensors picture_and_scalars(int scalars, bool last_without_buffer = false) {
  Tensors set;
  // The picture always takes position 0, so the scalars start at position 1, the index the
  // expected messages name.
  set.push_back(make_tensor({1, 480, 640, 3}, Layout::nhwc, ""));
  for (int i = 0; i < scalars; ++i) {
    // With the flag set, the last scalar alone gets no buffer, so the failure comes after the
    // earlier ones were handled.
    const bool buffer = !(last_without_buffer && i == scalars - 1);
    set.push_back(Tensor(Shape{1}, Layout::none, DataType::int32, "", {}, buffer));
  }
  return set;
}

// Reads the first element of each tensor from position from onwards. All of them must be int32 and
// have a buffer, because the data pointer is dereferenced without a test.
std::vector<int32_t> scalar_values(const Tensors& set, size_t from) {
  std::vector<int32_t> v;
  for (size_t i = from; i < set.size(); ++i) v.push_back(*static_cast<const int32_t*>(set[i].data()));
  return v;
}

// A crop rectangle and a number of scalar tensors, with the values those scalars must hold
// afterwards.
struct CropCase {
  const char* name;
  // The origin comes first, then the size; {} is all zeros and means that no crop is set.
  Rect roi;
  int scalars;
  bool ok;
  std::vector<int32_t> values;  // the scalars after the call
  int line;                     // 0, or the error line expected
  std::string text;
};

std::ostream& operator<<(std::ostream& os, const CropCase& c) { return os << c.name; }

class CroppingTensors : public testing::TestWithParam<CropCase> {};

// The scalars receive width, height, x and y, in that order. With a crop they describe the crop,
// without one they give the size of the picture tensor and origin 0, 0.
TEST_P(CroppingTensors, ReceiveTheCropOrTheTensorSize) {
  const CropCase& cc = GetParam();
  const std::vector<uint8_t> px = pattern(320, 240, 3);  // resized into the 640 x 480 tensor
  const InputData data(px.data(), 240, 320, 3);
  Tensors set = picture_and_scalars(cc.scalars);
  Preprocessor p;
  // The crop belongs to the Preprocessor and not to the call, so it has to be set before the
  // assignment.
  p.set_roi(cc.roi);
  const AssignRun r = run_assign_set(p, set, data, 0);
  // A soft check, because the refused cases go on to the checks below as well.
  EXPECT_EQ(r.ok, cc.ok) << r.err;
  EXPECT_EQ(scalar_values(set, 1), cc.values);
  // The region follows the 320 x 240 input and not the tensor. Both are 4:3, so no bars enlarge
  // it.
  EXPECT_EQ(r.region.size.x, 320);
  EXPECT_EQ(r.region.size.y, 240);
  // The picture is written whether or not the cropping tensors were.
  const std::vector<uint8_t> got = tensor_bytes(set[0]);
  // At least one byte must differ from zero, which is enough to show that the picture arrived; its
  // exact bytes are checked in the resize tests.
  EXPECT_NE(std::count(got.begin(), got.end(), 0), static_cast<long>(got.size()));
  if (cc.line != 0) expect_log(r.err, 3, cc.line, cc.text);
  // The message about writing the scalars needs four of them. With fewer, the stage is skipped or
  // ends in an error.
  if (cc.scalars >= 4) expect_log(r.err, 0, 405, "Preprocess: assigning cropping tensors from index: 1");
  else expect_no_log(r.err, 405);
}

// Too few scalars are an error only when a crop is set, because the crop would otherwise be lost;
// without a crop, three scalars stay at zero and the call succeeds. A crop needs both extents:
// with height 0 it counts as not set, and its origin is dropped too, giving 640, 480, 0, 0. A
// fifth scalar is left alone.
INSTANTIATE_TEST_SUITE_P(
    Set, CroppingTensors,
    testing::Values(CropCase{"no_scalars_no_roi", {}, 0, true, {}, 0, ""},
                    CropCase{"tensor_size_not_picture_size", {}, 4, true, {640, 480, 0, 0}, 0, ""},
                    CropCase{"roi_set", {{10, 20}, {100, 50}}, 4, true, {100, 50, 10, 20}, 0, ""},
                    CropCase{
                        "roi_height_0_is_not_set", {{10, 20}, {100, 0}}, 4, true, {640, 480, 0, 0}, 0, ""},
                    CropCase{"roi_set_three_scalars",
                             {{10, 20}, {100, 50}},
                             3,
                             false,
                             {0, 0, 0},
                             398,
                             "No cropping tensors at index: 1"},
                    CropCase{"roi_set_no_scalars",
                             {{10, 20}, {100, 50}},
                             0,
                             false,
                             {},
                             398,
                             "No cropping tensors at index: 1"},
                    CropCase{"three_scalars_no_roi", {}, 3, true, {0, 0, 0}, 0, ""},
                    CropCase{"five_scalars_fill_the_first_four", {}, 5, true, {640, 480, 0, 0, 0}, 0, ""}),
    [](const testing::TestParamInfo<CropCase>& i) { return std::string(i.param.name); });

TEST(PreprocessorSet, NonScalarAmongTheFourMeansNoCroppingTensors) {
  const std::vector<uint8_t> px = pattern(640, 480, 3);
  // The picture has the tensor's own size, so it is copied without resizing and can be compared
  // byte for byte at the end.
  const InputData data(px.data(), 480, 640, 3);
  Tensors set = picture_and_scalars(3);
  // The fourth tensor after the picture has two elements. The four positions count as cropping
  // tensors only as a group, so the three good scalars do not help.
  set.push_back(make_tensor({1, 2}, Layout::none, ""));
  Preprocessor p;
  // With a crop set, missing cropping tensors are an error; without one, this set would be
  // accepted.
  p.set_roi(Rect{{1, 2}, {3, 4}});
  const AssignRun r = run_assign_set(p, set, data, 0);
  EXPECT_FALSE(r.ok);
  expect_log(r.err, 3, 398, "No cropping tensors at index: 1");
  // The picture is written before the cropping tensors are looked for, so it stays in place after
  // the failure.
  EXPECT_EQ(tensor_bytes(set[0]), px);
}

TEST(PreprocessorSet, FailingCroppingTensorNamesTheFirstPosition) {
  const std::vector<uint8_t> px = pattern(640, 480, 3);
  const InputData data(px.data(), 480, 640, 3);
  // The tensor without a buffer sits at position 4, the last of the group.
  Tensors set = picture_and_scalars(4, /*last_without_buffer=*/true);
  const AssignRun r = run_assign_set(Preprocessor(), set, data, 0);
  EXPECT_FALSE(r.ok);
  // The message names position 1, where the group starts, and not position 4, where the write
  // failed.
  expect_log(r.err, 3, 423, "Error setting cropping tensor at index: 1");
  // The scalars are written one after another and are not undone, so the width is already there.
  // Position 4 is not read, because it has no buffer.
  EXPECT_EQ(*static_cast<const int32_t*>(set[1].data()), 640);
  EXPECT_EQ(*static_cast<const int32_t*>(set[3].data()), 0);
}

TEST(PreprocessorSet, Nv12FillsLumaAndChromaThenCroppingFromPosition2) {
  const std::vector<uint8_t> px = yuv_picture();
  const InputData data(px.data(), px.size(), InputType::nv12, Shape{}, Layout::none);
  Tensors set;
  // An NV12 picture fills two tensors in a row, luma first and chroma second, which moves the
  // cropping tensors to position 2.
  set.push_back(make_tensor({1, 480, 640, 1}, Layout::nhwc, "y8"));
  set.push_back(make_tensor({1, 240, 320, 2}, Layout::nhwc, "uv8"));
  for (int i = 0; i < 4; ++i) set.push_back(Tensor(Shape{1}, Layout::none, DataType::int32, ""));
  const AssignRun r = run_assign_set(Preprocessor(), set, data, 0);
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_EQ(tensor_bytes(set[0]), std::vector<uint8_t>(px.begin(), px.begin() + 307200));
  // The chroma tensor holds the interleaved bytes unchanged, all 153600 of them to the end of the
  // picture.
  EXPECT_EQ(tensor_bytes(set[1]), std::vector<uint8_t>(px.begin() + 307200, px.end()));
  // The size comes from the first tensor, 640 x 480, and not from the chroma tensor that was
  // written last.
  EXPECT_EQ(scalar_values(set, 2), (std::vector<int32_t>{640, 480, 0, 0}));
  expect_log(r.err, 0, 405, "Preprocess: assigning cropping tensors from index: 2");
  // The region is the last plane's: the chroma tensor's own size.
  EXPECT_EQ(r.region.size.x, 320);
  EXPECT_EQ(r.region.size.y, 240);
}

TEST(PreprocessorSet, FailureOnTheSecondPlaneNamesItsPosition) {
  const std::vector<uint8_t> px = yuv_picture();
  const InputData data(px.data(), px.size(), InputType::nv12, Shape{}, Layout::none);
  Tensors set;
  set.push_back(make_tensor({1, 1, 1, 3}, Layout::nhwc, ""));  // a tensor before the picture's
  set.push_back(make_tensor({1, 480, 640, 1}, Layout::nhwc, "y8"));
  // Has the size of a luma plane but a format that does not fit NV12, so the second assignment
  // fails at the format.
  set.push_back(make_tensor({1, 480, 640, 1}, Layout::nhwc, "rgb"));
  // Start 1 skips the tensor at position 0, so the planes belong to positions 1 and 2.
  const AssignRun r = run_assign_set(Preprocessor(), set, data, 1);
  EXPECT_FALSE(r.ok);
  expect_log(r.err, 3, 150, "Unable to assign nv12 data to tensor with formwt: rgb");
  // The position counts from the beginning of the set: the second plane after start 1 is tensor 2.
  expect_log(r.err, 3, 382, "Failed to assign data to input tensor 2");
  // The luma plane was written before the failure and is not taken back.
  EXPECT_EQ(tensor_bytes(set[1]), std::vector<uint8_t>(px.begin(), px.begin() + 307200));
}

// A set with no tensor at the start position (a network whose model did not load has no
// inputs) receives nothing: that is a failure.
TEST(PreprocessorSet, NoTensorAtStartFails) {
  const InputData data(kPixels.data(), 2, 2, 3);
  Tensors none;
  AssignRun r = run_assign_set(Preprocessor(), none, data, 0);
  EXPECT_FALSE(r.ok);
  expect_log(r.err, 3, 382, "Failed to assign data to input tensor 0");

  Tensors one;
  one.push_back(make_tensor({1, 2, 2, 3}, Layout::nhwc, ""));
  // Start equals the number of tensors, the first position past the end, as it did for the empty
  // set above.
  r = run_assign_set(Preprocessor(), one, data, 1);
  EXPECT_FALSE(r.ok);
  expect_log(r.err, 3, 382, "Failed to assign data to input tensor 1");
  // The tensor before the start position would fit the frame exactly, yet it must stay untouched.
  EXPECT_EQ(tensor_bytes(one[0]), std::vector<uint8_t>(12, 0));
}

// roi is zero by its own member defaults: a default-initialised object over dirty memory
// still counts as having no crop.
TEST(PreprocessorSet, RoiStartsUnsetEvenOverDirtyMemory) {
  // The byte array needs the alignment of Preprocessor, because the object is built inside it.
  alignas(Preprocessor) unsigned char storage[sizeof(Preprocessor)];
  // An int left without an initial value would then typically read 0x7F7F7F7F, a positive number
  // that would pass for a crop.
  std::memset(storage, 0x7F, sizeof storage);
  // The missing parentheses matter: Preprocessor() could set the memory to zero before
  // construction and so hide a member without a default.
  const Preprocessor* p = new (storage) Preprocessor;
  const InputData data(kPixels.data(), 2, 2, 3);
  Tensors one;
  one.push_back(make_tensor({1, 2, 2, 3}, Layout::nhwc, ""));
  // The set has no cropping tensors, so a crop read from leftover memory would end in the error at
  // 398.
  const AssignRun r = run_assign_set(*p, one, data, 0);
  EXPECT_TRUE(r.ok) << r.err;
  expect_no_log(r.err, 398);
  // An object built by placement new is not destroyed by itself, so the destructor is called here;
  // the array needs no release.
  p->~Preprocessor();
}

}  // namespace
}  // namespace kavra_test
