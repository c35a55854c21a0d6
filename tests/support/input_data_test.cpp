// InputData: file typing, sizes from file names, decoding of encoded images, borrowing and moves.
#include "input_data.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image_utils.hpp"

namespace fs = std::filesystem;
using namespace morvane::kavra;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

namespace {

// Log lines are checked at every level; a level given by the environment (CTest) is kept.
const bool log_level_set = setenv("KAVRA_NB_LOG_LEVEL", "0", 0) == 0;

// Byte i is i * 13 + 1 cut to 8 bits, so ramp(4) gives 1, 14, 27, 40 and byte 20 wraps from 261 to
// 5. As 13 is odd, no value repeats within 256 bytes, which makes a shifted or swapped copy show
// up in a comparison. A size of 0 gives an empty vector.
std::vector<uint8_t> ramp(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 13 + 1);
  return v;
}

// Gives each test its own temporary folder. Tests that write files or build a PNG derive from it;
// the pixel and type tests need no disk and use plain TEST.
class InputDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X characters, so the template has to be a
    // writable array, not a pointer to a literal.
    char tmpl[] = "/tmp/input_data_test.XXXXXX";
    // A failure here returns from SetUp before dir is set, and the test body is then not run.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  // Runs after failed tests too. remove_all deletes a symbolic link itself and does not follow it,
  // which matters for the links to /proc/self/mem made further down.
  void TearDown() override { fs::remove_all(dir); }

  // Saves bytes under the test folder and returns the full path, ready to hand to the InputData
  // constructor. The name may hold a subfolder, as in "cam_4x2/photo.gray".
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string p = dir + "/" + name;
    // An ofstream does not create folders, so a name with a subfolder would fail to open without
    // this. For a plain name the parent is dir, which exists already, and nothing happens.
    fs::create_directories(fs::path(p).parent_path());
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is complete before the path is returned.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  std::string write(const std::string& name, size_t size) const { return write(name, ramp(size)); }

  // An rgba PNG of w x h pixels written by the encoder; returns its bytes.
  std::vector<uint8_t> png_bytes(int w, int h, std::vector<uint8_t>* pixels) const {
    *pixels = ramp(static_cast<size_t>(w * h * 4));
    const std::string p = dir + "/fixture.png";
    // EXPECT, because the ASSERT macros return without a value and so cannot be used in a function
    // that returns a vector.
    EXPECT_TRUE(png_file_write(pixels->data(), p, w, h, ImageType::rgba));
    std::ifstream in(p, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The bytes are in memory by now, and removing the file lets a test call this helper again
    // under the same name.
    fs::remove(p);
    return bytes;
  }

  // Absolute path without a trailing slash; tests add "/" and a name to it.
  std::string dir;
};

}  // namespace

TEST(InputDataPixels, BorrowsThePixels) {
  std::vector<uint8_t> frame(480 * 640 * 3);
  // The arguments go height, width, channels, the order of the nhwc shape, to which a batch of 1
  // is added in front. The size is their product: 480 * 640 * 3 = 921600.
  InputData in(frame.data(), 480, 640, 3);
  // Equal addresses prove that no copy was made, so frame has to outlive in.
  EXPECT_EQ(in.data(), frame.data());
  EXPECT_FALSE(in.empty());
  EXPECT_EQ(in.size(), 921600u);
  EXPECT_EQ(in.type(), InputType::image_8bits);
  EXPECT_EQ(in.shape(), (Shape{1, 480, 640, 3}));
  EXPECT_EQ(in.layout(), Layout::nhwc);
  EXPECT_EQ(in.format(), "");
  const Dimensions d = in.dimensions();
  EXPECT_EQ(d, (Dimensions(Shape{1, 480, 640, 3}, Layout::nhwc)));
  EXPECT_EQ(d.h, 480);
  EXPECT_EQ(d.w, 640);
  EXPECT_EQ(d.c, 3);
}

// The plain product is -2 * 4 * 3 = -24, which would become an enormous count as a size_t. The
// expected size is 0.
TEST(InputDataPixels, NegativeDimensionGivesNoBytes) {
  uint8_t pixel[3] = {};
  InputData in(pixel, -2, 4, 3);
  EXPECT_EQ(in.size(), 0u);
}

TEST(InputDataType, ExtensionTable) {
  struct Case {
    const char* file;
    InputType type;
    // Bytes per pixel, used to check a picture size against a file size; 0 for types where no such
    // check applies. The 1.5 of the yuv types is one brightness byte per pixel plus two colour
    // bytes per 2 x 2 block, so 4 x 2 pixels take 12 bytes.
    float factor;
    // Extension in lower case without the dot. It is reported for an unknown type too ("txt"), but
    // stays empty for raw files. A dot in a folder name does not count as an extension.
    const char* format;
  };
  const Case cases[] = {
      {"a.jpg", InputType::encoded_image, 0, "jpg"},
      {"a.jpeg", InputType::encoded_image, 0, "jpeg"},
      {"a.png", InputType::encoded_image, 0, "png"},
      {"PICTURE.JPG", InputType::encoded_image, 0, "jpg"},
      {"dir/A.PnG", InputType::encoded_image, 0, "png"},
      {"d.bin", InputType::raw, 0, ""},
      {"d.DAT", InputType::raw, 0, ""},
      {"f.nv21", InputType::nv21, 1.5f, "nv21"},
      {"f.yuv420sp", InputType::nv21, 1.5f, "yuv420sp"},
      {"f.nv12", InputType::nv12, 1.5f, "nv12"},
      {"f.yvu420sp", InputType::nv12, 1.5f, "yvu420sp"},
      {"p.rgb", InputType::image_8bits, 3, "rgb"},
      {"p.bgr", InputType::image_8bits, 3, "bgr"},
      {"p.bgra", InputType::image_8bits, 4, "bgra"},
      {"p.gray", InputType::image_8bits, 1, "gray"},
      {"p.GRAY", InputType::image_8bits, 1, "gray"},
      {"notes.txt", InputType::invalid, 0, "txt"},
      {"p.rgba", InputType::invalid, 0, "rgba"},
      {"noext", InputType::invalid, 0, ""},
      {"dir.png/noext", InputType::invalid, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Neither preset is an expected result, so a call that leaves an output untouched fails, even
    // where the result should be empty or 0.
    std::string format = "preset";
    float factor = -1;
    EXPECT_EQ(InputData::input_type(c.file, &format, &factor), c.type);
    EXPECT_EQ(format, c.format);
    EXPECT_EQ(factor, c.factor);
    // Both outputs are optional: null pointers must be accepted and must not change the returned
    // type.
    EXPECT_EQ(InputData::input_type(c.file, nullptr, nullptr), c.type);
  }
}

// The type is printed as a number, here 5 for nv21, 3 for image_8bits and 0 for invalid, so
// reordering the enum changes these lines. The extension is logged after it has been put in lower
// case.
TEST(InputDataType, VerboseLine) {
  struct Case {
    const char* file;
    const char* line;
  };
  const Case cases[] = {
      {"f.YUV420SP", "V:Kavra: input_type():97: Input file extension yuv420sp, type 5, ch: 1.5\n"},
      {"p.bgra", "V:Kavra: input_type():97: Input file extension bgra, type 3, ch: 4\n"},
      {"x", "V:Kavra: input_type():97: Input file extension , type 0, ch: 0\n"},
  };
  for (const Case& c : cases) {
    // Capturing has to start before the call and is ended by GetCapturedStderr; gtest does not
    // allow two captures at once.
    testing::internal::CaptureStderr();
    InputData::input_type(c.file, nullptr, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
  }
}

// The name gives width x height while the shape holds height first, so 640x480 becomes {1, 480,
// 640, 3}. The shape is set only if width * height * factor equals the file size exactly: 921600
// matches, one byte less or more does not. On a mismatch the bytes, type and layout are kept and
// just the shape is missing.
TEST_F(InputDataTest, PictureSizeFromFileName) {
  struct Case {
    const char* name;
    size_t bytes;
    Shape shape;      // empty: no shape deduced
    const char* log;  // the InputData line expected, or "" for none
  };
  // The size follows an underscore, needs a lower-case x, and may have other text after it. Names
  // that do not fit this pattern log nothing, while a size that was read but does not match gives
  // a warning.
  const Case cases[] = {
      {"photo_640x480.rgb",
       921600,
       {1, 480, 640, 3},
       "V:Kavra: InputData():157: Deduced image dimensions: 640x480\n"},
      {"photo_640x480.rgb",
       921599,
       {},
       "W:Kavra: InputData():161: Deduced image dimensions 640x480 don't match file size: 921599\n"},
      {"photo_640x480.bgr",
       921601,
       {},
       "W:Kavra: InputData():161: Deduced image dimensions 640x480 don't match file size: 921601\n"},
      {"a_b_32x16.bgra", 2048, {1, 16, 32, 4}, "V:Kavra: InputData():157: Deduced image dimensions: 32x16\n"},
      {"p_4x2.GRAY", 8, {1, 2, 4, 1}, "V:Kavra: InputData():157: Deduced image dimensions: 4x2\n"},
      {"p_4x2tail.gray", 8, {1, 2, 4, 1}, "V:Kavra: InputData():157: Deduced image dimensions: 4x2\n"},
      {"photo.gray", 8, {}, ""},
      {"p_640.rgb", 640, {}, ""},
      {"p_axb.rgb", 3, {}, ""},
      {"p_4X2.gray", 8, {}, ""},
      // A size in a directory name is not the picture's.
      {"cam_4x2/photo.gray", 8, {}, ""},
      // Non-positive sizes never match, even where their signed product equals the file size.
      {"p_-2x-4.rgb",
       24,
       {},
       "W:Kavra: InputData():161: Deduced image dimensions -2x-4 don't match file size: 24\n"},
      {"p_0x5.gray",
       0,
       {},
       "W:Kavra: InputData():161: Deduced image dimensions 0x5 don't match file size: 0\n"},
      // 65536 x 65536 wraps to 0 in 32 bits: an empty file must not match.
      {"p_65536x65536.gray",
       0,
       {},
       "W:Kavra: InputData():161: Deduced image dimensions 65536x65536 don't match file size: 0\n"},
      {"p_99999999999x1.gray",
       0,
       {},
       "W:Kavra: InputData():161: Deduced image dimensions 99999999999x1 don't match file size: 0\n"},
      // Above 2^24 bytes single precision cannot tell these apart; integers can.
      {"p_4097x4097.gray",
       4097u * 4097u - 1,
       {},
       "W:Kavra: InputData():161: Deduced image dimensions 4097x4097 don't match file size: 16785408\n"},
      {"p_4097x4097.gray",
       4097u * 4097u,
       {1, 4097, 4097, 1},
       "V:Kavra: InputData():157: Deduced image dimensions: 4097x4097\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.bytes));
    const std::vector<uint8_t> bytes = ramp(c.bytes);
    const std::string file = write(c.name, bytes);
    testing::internal::CaptureStderr();
    InputData in(file);
    const std::string log = testing::internal::GetCapturedStderr();
    // Only the input_type line precedes the one under test.
    const size_t first_end = log.find('\n');
    // Has to stop the test: with npos, first_end + 1 wraps to 0 and the check below would compare
    // the whole log.
    ASSERT_NE(first_end, std::string::npos);
    EXPECT_THAT(log.substr(0, first_end), HasSubstr("input_type():97:"));
    // Compares all that remains, so an empty expectation also proves that nothing more was logged.
    EXPECT_EQ(log.substr(first_end + 1), c.log);
    EXPECT_EQ(in.type(), InputType::image_8bits);
    EXPECT_EQ(in.layout(), Layout::nhwc);
    EXPECT_EQ(in.shape(), c.shape);
    // The comparison below reads c.bytes bytes through in.data(), so a wrong size must end the
    // test before it.
    ASSERT_EQ(in.size(), c.bytes);
    if (c.bytes) {
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), in.data()));
    } else {
      EXPECT_TRUE(in.empty());
    }
  }
}

// No shape is deduced for these types even when the name would fit: frame_4x2.nv21 holds 12 bytes,
// exactly 4 * 2 * 1.5, and its shape still stays empty.
TEST_F(InputDataTest, RawAndYuvFilesKeepTheirBytesWithoutShape) {
  struct Case {
    const char* name;
    InputType type;
    const char* format;
  };
  const Case cases[] = {
      {"frame.yuv420sp", InputType::nv21, "yuv420sp"},
      {"frame_4x2.nv21", InputType::nv21, "nv21"},
      {"frame.yvu420sp", InputType::nv12, "yvu420sp"},
      {"frame_4x2.NV12", InputType::nv12, "nv12"},
      {"data.bin", InputType::raw, ""},
      {"data_4x2.dat", InputType::raw, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = ramp(12);
    testing::internal::CaptureStderr();
    InputData in(write(c.name, bytes));
    // The input_type line is allowed here; what must be absent is a line from the constructor
    // about deduced dimensions.
    EXPECT_THAT(testing::internal::GetCapturedStderr(), Not(HasSubstr("InputData()")));
    EXPECT_EQ(in.type(), c.type);
    EXPECT_EQ(in.format(), c.format);
    EXPECT_TRUE(in.shape().empty());
    EXPECT_EQ(in.layout(), Layout::none);
    ASSERT_EQ(in.size(), 12u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), in.data()));
  }
}

TEST_F(InputDataTest, MissingAndUnknownFilesHaveNoData) {
  // The ten bytes exist on disk, but an unknown extension means that they are not kept.
  const std::string unknown = write("notes.txt", 10);
  const std::string missing = dir + "/missing.rgb";
  struct Case {
    std::string file;
    std::string error;
    const char* format;
  };
  // The format tells how far the constructor got: "txt" shows that the extension was examined,
  // while a missing path leaves it empty. A folder is reported like a missing file.
  const Case cases[] = {
      {unknown, "E:Kavra: InputData():138: Unknown file type " + unknown + "\n", "txt"},
      {missing, "E:Kavra: InputData():132: Input file not found: " + missing + "\n", ""},
      {dir, "E:Kavra: InputData():132: Input file not found: " + dir + "\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    testing::internal::CaptureStderr();
    InputData in(c.file);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, HasSubstr(c.error));
    // Compares the end of the log, so the error must be the last output; the verbose line about
    // the extension may come before it.
    EXPECT_EQ(log.substr(log.size() - c.error.size()), c.error);
    EXPECT_TRUE(in.empty());
    EXPECT_EQ(in.size(), 0u);
    EXPECT_EQ(in.type(), InputType::invalid);
    EXPECT_TRUE(in.shape().empty());
    EXPECT_EQ(in.layout(), Layout::none);
    EXPECT_EQ(in.format(), c.format);
  }
}

// Covers one to four channels. The decoded size is height * width * channels, and the format
// becomes "rgb" whatever the channel count, so callers have to take the channels from the shape.
TEST_F(InputDataTest, EncodedFilesAreDecoded) {
  std::vector<uint8_t> rgba;
  const std::vector<uint8_t> rgba_png = png_bytes(3, 2, &rgba);
  // JPEG is lossy, so these pixels are not compared after decoding; only the shape and size of
  // that picture are checked.
  const std::vector<uint8_t> rgb = ramp(4 * 2 * 3);
  ASSERT_TRUE(jpg_file_write(rgb.data(), dir + "/PICTURE.JPG", 4, 2, ImageType::rgb, 95));
  const std::vector<uint8_t> grey = ramp(5 * 3);
  ASSERT_TRUE(png_file_write(grey.data(), dir + "/grey.png", 5, 3, ImageType::gray));
  // A 2 x 2 grey-with-alpha PNG (colour type 4).
  const std::vector<uint8_t> grey_alpha = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
      0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x04, 0x00, 0x00, 0x00, 0xd8,
      0xbf, 0xc5, 0xaf, 0x00, 0x00, 0x00, 0x12, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0xac,
      0x6f, 0x60, 0x60, 0x60, 0x62, 0x60, 0x60, 0x60, 0x00, 0x00, 0x08, 0x95, 0x01, 0x03, 0x59,
      0xa1, 0xf3, 0xa6, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

  struct Case {
    std::string file;
    Shape shape;
  };
  // The last entry stores PNG bytes under a .jpeg name, so the decoder must go by content. The
  // extension only decides that the file is decoded at all.
  const Case cases[] = {
      {dir + "/PICTURE.JPG", {1, 2, 4, 3}},
      {write("alpha.png", rgba_png), {1, 2, 3, 4}},
      {dir + "/grey.png", {1, 3, 5, 1}},
      {write("ga_4x4.jpeg", grey_alpha), {1, 2, 2, 2}},  // content, not name, gives the size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    testing::internal::CaptureStderr();
    InputData in(c.file);
    const std::string log = testing::internal::GetCapturedStderr();
    // MatchesRegex has to match the whole log, so exactly these two lines are allowed. The pattern
    // leaves room for the decoding time, which varies from run to run.
    EXPECT_THAT(log,
                MatchesRegex("V:Kavra: input_type\\(\\):97: [^\n]*\n"
                             "V:Kavra: init\\(\\):119: Input image decoded in [0-9]+\\.[0-9][0-9] ms\n"));
    EXPECT_EQ(in.type(), InputType::image_8bits);
    EXPECT_EQ(in.format(), "rgb");
    EXPECT_EQ(in.layout(), Layout::nhwc);
    EXPECT_EQ(in.shape(), c.shape);
    EXPECT_EQ(in.size(), static_cast<size_t>(c.shape[1]) * c.shape[2] * c.shape[3]);
    EXPECT_FALSE(in.empty());
  }
  // PNG is lossless, so the pixels must come back byte for byte. The file is still in the test
  // folder from the case table above.
  InputData png(dir + "/alpha.png");
  EXPECT_TRUE(std::equal(rgba.begin(), rgba.end(), png.data()));
  InputData g(dir + "/grey.png");
  EXPECT_TRUE(std::equal(grey.begin(), grey.end(), g.data()));
}

TEST_F(InputDataTest, OwnedEncodedBytesAreReplacedByPixels) {
  std::vector<uint8_t> rgba;
  std::vector<uint8_t> bytes = png_bytes(3, 2, &rgba);
  // Takes over the encoded vector and decodes it at once. Neither shape nor layout is given; both
  // come from the picture, 3 wide and 2 high with 4 channels, hence {1, 2, 3, 4} and 24 bytes.
  InputData in(std::move(bytes), InputType::encoded_image, Shape{}, Layout::none);
  EXPECT_EQ(in.type(), InputType::image_8bits);
  EXPECT_EQ(in.format(), "rgb");
  EXPECT_EQ(in.shape(), (Shape{1, 2, 3, 4}));
  EXPECT_EQ(in.layout(), Layout::nhwc);
  ASSERT_EQ(in.size(), rgba.size());
  EXPECT_TRUE(std::equal(rgba.begin(), rgba.end(), in.data()));

  // Borrowed encoded bytes are decoded into owned pixels; the caller's bytes stay as they were.
  const std::vector<uint8_t> png = png_bytes(3, 2, &rgba);
  // A separate copy to compare with at the end, which shows that decoding did not write into the
  // borrowed bytes.
  const std::vector<uint8_t> copy = png;
  InputData borrowed(png.data(), png.size(), InputType::encoded_image, Shape{}, Layout::none);
  EXPECT_EQ(borrowed.type(), InputType::image_8bits);
  EXPECT_NE(borrowed.data(), png.data());
  ASSERT_EQ(borrowed.size(), rgba.size());
  EXPECT_TRUE(std::equal(rgba.begin(), rgba.end(), borrowed.data()));
  EXPECT_EQ(png, copy);
}

// There are two ways to fail. If the dimensions cannot be determined, the object keeps the
// arguments it was given and remains encoded. If they can but decoding fails, it becomes an 8-bit
// image with a shape and no data.
TEST_F(InputDataTest, UndecodableEncodedData) {
  const std::vector<uint8_t> junk = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<uint8_t> rgba;
  const std::vector<uint8_t> png = png_bytes(3, 2, &rgba);
  const std::string kNoDims = "E:Kavra: init():123: Unable to determine image dimensions\n";
  struct Case {
    const char* name;
    const uint8_t* data;
    size_t size;
    Shape shape;
    std::string log;
  };
  // With a shape given, nothing is probed or decoded and nothing is logged. In the last case the
  // pointer covers just png.size() bytes, so the constructor has to refuse on the size alone,
  // before reading.
  const Case cases[] = {
      {"junk, no shape", junk.data(), junk.size(), {}, kNoDims},
      {"null, no shape", nullptr, 0, {}, kNoDims},
      {"junk, shape given", junk.data(), junk.size(), {1, 2, 3, 4}, ""},
      // Too large for the probe's int: refused, not probed as 75 bytes after a cut to 32 bits.
      {"size beyond int", png.data(), (size_t{1} << 32) + png.size(), {}, kNoDims},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    // nchw is passed because successful decoding sets nhwc; finding nchw afterwards shows that the
    // layout was left alone.
    InputData in(c.data, c.size, InputType::encoded_image, c.shape, Layout::nchw);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log);
    EXPECT_EQ(in.type(), InputType::encoded_image);
    EXPECT_EQ(in.data(), c.data);
    EXPECT_EQ(in.size(), c.size);
    EXPECT_EQ(in.shape(), c.shape);
    EXPECT_EQ(in.layout(), Layout::nchw);
    EXPECT_EQ(in.format(), "");
  }

  // A readable header over a truncated body: the probe succeeds, decoding fails.
  const std::vector<uint8_t> cut(png.begin(), png.begin() + 40);
  // The 40 bytes hold the 8-byte PNG signature and the 25-byte header chunk, which carries the
  // dimensions, plus the first 7 bytes of what follows.
  testing::internal::CaptureStderr();
  InputData in(cut.data(), cut.size(), InputType::encoded_image, Shape{}, Layout::none);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("E:Kavra: image_read():114: Error reading data\n"));
  EXPECT_TRUE(in.empty());
  EXPECT_EQ(in.size(), 0u);
  EXPECT_EQ(in.type(), InputType::image_8bits);
  // The shape from the header remains although there are no pixels, so a filled shape is no proof
  // of data; empty() has to be asked.
  EXPECT_EQ(in.shape(), (Shape{1, 2, 3, 4}));
}

// Bytes passed with any type but encoded_image are borrowed as they are, without a log line. The
// format stays empty because it comes from a file extension or from decoding.
TEST_F(InputDataTest, OtherKindsAreStoredUnchanged) {
  const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
  struct Case {
    InputType type;
    Layout layout;
  };
  for (const Case& c : {Case{InputType::raw, Layout::nchw}, Case{InputType::nv12, Layout::none},
                        Case{InputType::image_8bits, Layout::nhwc}, Case{InputType::invalid, Layout::none}}) {
    testing::internal::CaptureStderr();
    InputData in(bytes, sizeof bytes, c.type, Shape{1, 1, 2, 3}, c.layout);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(in.data(), bytes);
    EXPECT_EQ(in.size(), 6u);
    EXPECT_EQ(in.type(), c.type);
    EXPECT_EQ(in.layout(), c.layout);
    EXPECT_EQ(in.shape(), (Shape{1, 1, 2, 3}));
    EXPECT_EQ(in.format(), "");
  }
  // A non-null pointer with no bytes is not empty; owned bytes of none are.
  EXPECT_FALSE(InputData(bytes, 0, InputType::raw, Shape{}, Layout::none).empty());
  EXPECT_TRUE(InputData(std::vector<uint8_t>{}, InputType::raw, Shape{}, Layout::none).empty());
}

TEST_F(InputDataTest, MovesExchangeEveryField) {
  std::vector<uint8_t> owned = {9, 8, 7, 6};
  // Moving a vector hands over its heap buffer, so this address stays valid and can be followed
  // through each move below.
  const uint8_t* owned_ptr = owned.data();
  InputData a(std::move(owned), InputType::raw, Shape{4}, Layout::nchw);
  ASSERT_EQ(a.data(), owned_ptr);  // taken over, not copied

  // The source is left in the state of an empty object, with type, shape and layout reset along
  // with the data.
  InputData moved(std::move(a));
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(a.type(), InputType::invalid);
  EXPECT_TRUE(a.shape().empty());
  EXPECT_EQ(a.layout(), Layout::none);
  EXPECT_EQ(moved.data(), owned_ptr);
  EXPECT_EQ(moved.size(), 4u);
  EXPECT_EQ(moved.type(), InputType::raw);
  EXPECT_EQ(moved.shape(), (Shape{4}));
  EXPECT_EQ(moved.layout(), Layout::nchw);

  const std::vector<uint8_t> gray = ramp(8);
  InputData file(write("p_4x2.gray", gray));
  const uint8_t* file_ptr = file.data();
  // Assignment swaps the two objects: file receives the bytes 9, 8, 7, 6 with their raw type and
  // nchw layout, and they are released when file goes out of scope.
  moved = std::move(file);
  EXPECT_EQ(moved.data(), file_ptr);
  EXPECT_EQ(moved.type(), InputType::image_8bits);
  EXPECT_EQ(moved.format(), "gray");
  EXPECT_EQ(moved.shape(), (Shape{1, 2, 4, 1}));
  EXPECT_EQ(moved.layout(), Layout::nhwc);
  EXPECT_TRUE(std::equal(gray.begin(), gray.end(), moved.data()));
  // The source now holds the target's former contents.
  EXPECT_EQ(file.data(), owned_ptr);
  EXPECT_EQ(file.size(), 4u);
  EXPECT_EQ(file.type(), InputType::raw);
  EXPECT_EQ(file.shape(), (Shape{4}));
  EXPECT_EQ(file.layout(), Layout::nchw);
  EXPECT_EQ(file.format(), "");
  // Reads through the old address to show that the swapped-out buffer is still alive, not merely
  // that the pointer was kept.
  EXPECT_EQ(file.data()[0], 9);
}

namespace {

// Files from anywhere: each gives an object without usable data and an error line, never a
// crash, a read that blocks or a picture that exhausts the memory. (An encoded image that cannot
// be probed stays encoded, undecoded, as any such file does.)
struct HostileFile {
  // Becomes part of the gtest test name, so it has to be unique and made of letters, digits or
  // underscores.
  const char* name;
  const char* file;            // the name it is saved under in the test folder
  std::vector<uint8_t> bytes;  // its content; ignored for the kinds below
  enum Kind { bytes_file, proc_mem_link, fifo } kind;
  // Tells which stage refused the file: encoded_image if the dimensions could not be read,
  // image_8bits if they were read but no pixels followed, invalid if the file was rejected before
  // its type was set.
  InputType type;
  // Text starting with "W:" is taken as a complete line and gets no prefix. An empty string means
  // that no message is checked.
  std::string error;  // the last line expected, after "E:Kavra: "
};

// The 16384 x 16384 picture announces 268435456 pixels in a file of 18 bytes; its size is read,
// then decoding must fail. /proc/self/mem reports a size of 0, so mem_4x4.gray fails the check of
// 16 expected bytes against 0.
const HostileFile kHostileFiles[] = {
    {"JpegHuffmanTableOf4080Codes",
     "x.jpg",
     {0xff, 0xd8, 0xff, 0xc4, 0x00, 0x13, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff,
      0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
     HostileFile::bytes_file,
     InputType::encoded_image,
     "init():123: Unable to determine image dimensions"},
    {"TgaOf16384By16384UnderAnyExtension",
     "big.png",
     {0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x40, 0x18,
      0x00},
     HostileFile::bytes_file,
     InputType::image_8bits,
     "image_read():114: Error reading data"},
    {"ProcMemAsRaw", "mem.bin", {}, HostileFile::proc_mem_link, InputType::raw, ""},
    {"ProcMemAsJpeg",
     "mem.jpg",
     {},
     HostileFile::proc_mem_link,
     InputType::encoded_image,
     "init():123: Unable to determine image dimensions"},
    {"ProcMemAsGrey",
     "mem_4x4.gray",
     {},
     HostileFile::proc_mem_link,
     InputType::image_8bits,
     "W:Kavra: InputData():161: Deduced image dimensions 4x4 don't match file size: 0"},
    {"Fifo",
     "fifo.bin",
     {},
     HostileFile::fifo,
     InputType::invalid,
     "InputData():134: Input file is not a regular file: "},
};

// Adds the table entry as a parameter to the temporary folder of the base fixture, so each entry
// runs as a test of its own in a fresh folder.
class HostileInputFiles : public InputDataTest, public ::testing::WithParamInterface<HostileFile> {};

TEST_P(HostileInputFiles, GiveNoDataAndAnErrorLine) {
  const HostileFile& c = GetParam();
  const std::string file = dir + "/" + c.file;
  switch (c.kind) {
    case HostileFile::bytes_file:
      write(c.file, c.bytes);
      break;
    case HostileFile::proc_mem_link:
      // The constructor sees an ordinary name in the test folder and reaches the memory file of
      // this very process through the link.
      fs::create_symlink("/proc/self/mem", file);
      break;
    case HostileFile::fifo:
      // Opening a FIFO for reading blocks until a writer appears, and there is none here. The
      // constructor must therefore refuse it by file type before opening it, or the test would
      // hang.
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
      break;
  }
  testing::internal::CaptureStderr();
  InputData in(file);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(in.type(), c.type);
  // An undecoded picture keeps its encoded bytes, so its size is that of the file: 23 for the JPEG
  // and 0 for the link, whose bytes entry is empty.
  if (c.type == InputType::encoded_image) {
    EXPECT_EQ(in.size(), c.bytes.size());
  } else {
    EXPECT_TRUE(in.empty());
    EXPECT_EQ(in.size(), 0u);
  }
  if (!c.error.empty()) {
    std::string want = (c.error.rfind("W:", 0) == 0 ? "" : "E:Kavra: ") + c.error;
    // The FIFO message ends with the full path, which is not known until the temporary folder has
    // been created.
    if (c.kind == HostileFile::fifo) want += file;
    EXPECT_THAT(log, HasSubstr(want + "\n"));
  }
}

// Names each test after its table entry instead of its index, so a failure shows which file caused
// it.
INSTANTIATE_TEST_SUITE_P(Files, HostileInputFiles, ::testing::ValuesIn(kHostileFiles),
                         [](const ::testing::TestParamInfo<HostileFile>& info) { return info.param.name; });

}  // namespace
