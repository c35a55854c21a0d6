// Image decoding and encoding: channel counts and types, writers' round trips and failures.
#include "image_utils.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace morvane::kavra;

namespace {

// Log lines are checked at every level; a level given by the environment (CTest) is kept.
const bool log_level_set = setenv("KAVRA_NB_LOG_LEVEL", "0", 0) == 0;

// A 2 x 2 grey-with-alpha PNG (colour type 4): pixels (grey 127, alpha 128).
const std::vector<uint8_t> kGreyAlphaPng = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x04, 0x00, 0x00, 0x00, 0xd8,
    0xbf, 0xc5, 0xaf, 0x00, 0x00, 0x00, 0x12, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0xac,
    0x6f, 0x60, 0x60, 0x60, 0x62, 0x60, 0x60, 0x60, 0x00, 0x00, 0x08, 0x95, 0x01, 0x03, 0x59,
    0xa1, 0xf3, 0xa6, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// An 8 x 8 one-component (greyscale) JPEG.
const std::vector<uint8_t> kGreyJpeg = {
    0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00,
    0x01, 0x00, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x03, 0x02, 0x02, 0x03, 0x02, 0x02, 0x03, 0x03, 0x03,
    0x03, 0x04, 0x03, 0x03, 0x04, 0x05, 0x08, 0x05, 0x05, 0x04, 0x04, 0x05, 0x0a, 0x07, 0x07, 0x06, 0x08,
    0x0c, 0x0a, 0x0c, 0x0c, 0x0b, 0x0a, 0x0b, 0x0b, 0x0d, 0x0e, 0x12, 0x10, 0x0d, 0x0e, 0x11, 0x0e, 0x0b,
    0x0b, 0x10, 0x16, 0x10, 0x11, 0x13, 0x14, 0x15, 0x15, 0x15, 0x0c, 0x0f, 0x17, 0x18, 0x16, 0x14, 0x18,
    0x12, 0x14, 0x15, 0x14, 0xff, 0xc0, 0x00, 0x0b, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00,
    0xff, 0xc4, 0x00, 0x14, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x01, 0xff, 0xc4, 0x00, 0x17, 0x10, 0x00, 0x03, 0x01, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x19, 0x65, 0xa3, 0xff, 0xda, 0x00, 0x08,
    0x01, 0x01, 0x00, 0x00, 0x3f, 0x00, 0x1a, 0x7d, 0x7d, 0x0f, 0xff, 0xd9};

// Distinct bytes, so that a wrong row stride or channel order shows.
std::vector<uint8_t> ramp(size_t n) {
  std::vector<uint8_t> v(n);
  // Gives 3, 10, 17, 24 and so on. The step is odd, so the values repeat only after 256 bytes,
  // more than the small pictures here hold.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

// Returns the whole file unchanged, thanks to binary mode. A file that cannot be opened gives an
// empty vector and no error.
std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Gives each test a new directory of its own, so tests can use the same file names, run in
// parallel and check that a file was not created.
class ImageUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the six X characters, so this has to be a writable
    // array and not a pointer to a literal.
    char tmpl[] = "/tmp/image_utils_test.XXXXXX";
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs without its
    // directory.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  // Removes links themselves and not what they point to, which matters for the test that links to
  // a file under /proc.
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string dir;
};

enum class Writer { bmp, jpg, png };

// Puts the three writers behind one signature so that tests can loop over them. Only the JPEG
// writer takes a further argument, which is fixed here.
bool write_with(Writer writer, const uint8_t* pixels, const std::string& file, int w, int h, ImageType type) {
  switch (writer) {
    case Writer::bmp:
      return bmp_file_write(pixels, file, w, h, type);
    case Writer::jpg:
      return jpg_file_write(pixels, file, w, h, type, 90);
    case Writer::png:
      return png_file_write(pixels, file, w, h, type);
  }
  // Reached only for a value outside the enumeration; the switch returns for each of its members.
  return false;
}

}  // namespace

TEST_F(ImageUtilsTest, WritersRoundTripThroughTheFileDecoder) {
  struct Case {
    Writer writer;
    const char* name;
    ImageType type;
    ImageType read_type;  // what the file format keeps
    // True where the decoded bytes must equal the written ones. It is false for the grey BMP as
    // well, whose 6 bytes come back as 18 because each grey value is stored three times.
    bool lossless;
  };
  const Case cases[] = {
      {Writer::png, "g.png", ImageType::gray, ImageType::gray, true},
      {Writer::png, "c.png", ImageType::rgb, ImageType::rgb, true},
      {Writer::png, "a.png", ImageType::rgba, ImageType::rgba, true},
      {Writer::bmp, "c.bmp", ImageType::rgb, ImageType::rgb, true},
      {Writer::bmp, "a.bmp", ImageType::rgba, ImageType::rgba, true},
      {Writer::bmp, "g.bmp", ImageType::gray, ImageType::rgb, false},  // BMP expands grey to RGB
      {Writer::jpg, "g.jpg", ImageType::gray, ImageType::rgb, false},
      {Writer::jpg, "c.jpg", ImageType::rgb, ImageType::rgb, false},
      {Writer::jpg, "a.jpg", ImageType::rgba, ImageType::rgb, false},  // JPEG drops alpha
  };
  const int w = 3, h = 2;  // packed rows of 3, 9 and 12 bytes: no padding to hide a wrong stride
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer has exactly the size the type calls for, for instance 3 * 2 * 4 = 24 bytes for
    // rgba.
    const std::vector<uint8_t> pixels = ramp(static_cast<size_t>(w * h * image_type_channels(c.type)));
    ASSERT_TRUE(write_with(c.writer, pixels.data(), path(c.name), w, h, c.type));
    int rw = 0, rh = 0;
    // Starts as a value that no case expects, so the check below proves that the decoder set it.
    ImageType rt = ImageType::invalid;
    const std::vector<uint8_t> back = image_file_read(path(c.name), &rw, &rh, &rt);
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
    EXPECT_EQ(rt, c.read_type);
    // The size is checked against the type that was read, not the one written: rgba saved as JPEG
    // goes in as 24 bytes and comes back as 18.
    ASSERT_EQ(back.size(), static_cast<size_t>(w * h * image_type_channels(c.read_type)));
    if (c.lossless) {
      EXPECT_EQ(back, pixels);
    }
  }
}

TEST_F(ImageUtilsTest, MemoryDecoderReportsChannelsAndType) {
  const std::vector<uint8_t> rgba = ramp(4 * 2 * 4);
  ASSERT_TRUE(png_file_write(rgba.data(), path("rgba.png"), 4, 2, ImageType::rgba));
  // The memory decoder needs encoded bytes, so the pictures are written to a file first and loaded
  // again from there.
  const std::vector<uint8_t> rgba_png = file_bytes(path("rgba.png"));
  const std::vector<uint8_t> grey = ramp(5 * 3);
  ASSERT_TRUE(png_file_write(grey.data(), path("grey.png"), 5, 3, ImageType::gray));
  const std::vector<uint8_t> grey_png = file_bytes(path("grey.png"));

  struct Case {
    const char* name;
    // Points at vectors that live at least as long as the table, which avoids copying the encoded
    // data.
    const std::vector<uint8_t>* bytes;
    int w, h;
    ImageType type;
    size_t size;
  };
  // Two channels have no ImageType, so the grey-alpha picture reports `invalid` and still delivers
  // its 2 * 2 * 2 = 8 bytes. Callers must therefore tell a failure by the empty result and not by
  // the type alone.
  const Case cases[] = {
      {"rgba png", &rgba_png, 4, 2, ImageType::rgba, 4 * 2 * 4},
      {"grey png", &grey_png, 5, 3, ImageType::gray, 5 * 3},
      {"grey jpeg", &kGreyJpeg, 8, 8, ImageType::gray, 8 * 8},
      {"grey-alpha png", &kGreyAlphaPng, 2, 2, ImageType::invalid, 2 * 2 * 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int w = 0, h = 0;
    // None of the cases expects rgb, so a type that was left untouched fails the check.
    ImageType type = ImageType::rgb;
    // Each capture has to be closed by GetCapturedStderr before the next one may begin. Success
    // must log nothing, even for the picture without a matching type.
    testing::internal::CaptureStderr();
    const std::vector<uint8_t> pixels = image_read(c.bytes->data(), c.bytes->size(), &w, &h, &type);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(pixels.size(), c.size);
  }
  int w = 0, h = 0;
  ImageType type = ImageType::rgb;
  // The table above checks sizes only; these two calls check the pixels. Grey and alpha come out
  // interleaved, as 127, 128 for each pixel.
  EXPECT_EQ(image_read(rgba_png.data(), rgba_png.size(), &w, &h, &type), rgba);
  EXPECT_EQ(image_read(kGreyAlphaPng.data(), kGreyAlphaPng.size(), &w, &h, &type),
            (std::vector<uint8_t>{127, 128, 127, 128, 127, 128, 127, 128}));
}

TEST_F(ImageUtilsTest, DecoderFailuresAreEmptyInvalidAndLogged) {
  const std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  // Keeps 40 of the 75 bytes, so the data begins as a PNG and then simply ends.
  std::vector<uint8_t> truncated(kGreyAlphaPng.begin(), kGreyAlphaPng.begin() + 40);
  struct Case {
    const char* name;
    const uint8_t* data;
    size_t size;
  };
  // The last two sizes are far larger than the array behind the pointer, so they must be refused
  // before any byte is read. The first of them, cut to 32 bits, would be 75, the true length; the
  // second is one more than the largest int, 2147483647.
  const Case cases[] = {
      {"junk", junk.data(), junk.size()},
      {"truncated png", truncated.data(), truncated.size()},
      {"no bytes", junk.data(), 0},
      {"null data", nullptr, 100},
      // Sizes beyond the decoder's int are refused; cut to 32 bits this one would decode the PNG.
      {"size beyond int", kGreyAlphaPng.data(), (size_t{1} << 32) + kGreyAlphaPng.size()},
      {"size 2^31", kGreyAlphaPng.data(), size_t{1} << 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as a valid type to show that a failure resets it to `invalid`.
    ImageType type = ImageType::rgba;
    int w = -1, h = -1;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(image_read(c.data, c.size, &w, &h, &type).empty());
    // The whole line is compared, including the number after the function name, so a change to
    // that number in the log has to be repeated in every expected text here.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "E:Kavra: image_read():114: Error reading data\n");
    EXPECT_EQ(type, ImageType::invalid);
  }

  // Covers a name that does not exist, a file that holds no picture and a directory. All three
  // must give the same message, with the path as it was passed.
  for (const std::string& file : {path("missing.png"), path("junk.png"), dir}) {
    SCOPED_TRACE(file);
    // The temporary stream is destroyed at the end of the statement, which closes the file, so its
    // bytes are on disk before the decoder opens it. The file is simply written again in each
    // pass.
    std::ofstream(path("junk.png"), std::ios::binary).write("junk", 4);
    ImageType type = ImageType::rgb;
    int w = 0, h = 0;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(image_file_read(file, &w, &h, &type).empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "E:Kavra: image_file_read():97: Error reading file " + file + "\n");
    EXPECT_EQ(type, ImageType::invalid);
  }
}

TEST_F(ImageUtilsTest, WriterFailuresReturnFalseLogAndCreateNoFile) {
  // Enough for 4 x 4 pixels of the widest type, so the 4 x 4 cases cannot fail for lack of data.
  const std::vector<uint8_t> pixels = ramp(4 * 4 * 4);
  struct Case {
    Writer writer;
    const char* tag;
  };
  const Case writers[] = {{Writer::bmp, "bmp"}, {Writer::jpg, "jpg"}, {Writer::png, "png"}};
  struct Bad {
    const char* what;
    std::string file;
    const uint8_t* pixels;
    int w, h;
    ImageType type;
  };
  for (const Case& wr : writers) {
    const std::string ext = std::string(".") + wr.tag;
    // Each writer gets the same seven faults under its own extension. Every fault has its own file
    // name, so a file left by one cannot be mistaken for the result of another.
    const Bad bads[] = {
        {"missing directory", path("no/such/dir/x") + ext, pixels.data(), 4, 4, ImageType::rgb},
        {"invalid type", path("invalid") + ext, pixels.data(), 4, 4, ImageType::invalid},
        {"type outside the enumeration", path("seven") + ext, pixels.data(), 4, 4, static_cast<ImageType>(7)},
        {"null pixels", path("null") + ext, nullptr, 4, 4, ImageType::rgb},
        {"zero width", path("zero") + ext, pixels.data(), 0, 4, ImageType::gray},
        {"negative height", path("negative") + ext, pixels.data(), 4, -1, ImageType::gray},
        {"row beyond int", path("wide") + ext, pixels.data(), INT_MAX / 2, 1, ImageType::rgba},
    };
    for (const Bad& b : bads) {
      SCOPED_TRACE(std::string(wr.tag) + ": " + b.what);
      testing::internal::CaptureStderr();
      EXPECT_FALSE(write_with(wr.writer, b.pixels, b.file, b.w, b.h, b.type));
      // The text is put together from the tag and a number for each writer, for example
      // "bmp_file_write():128: bmp_write failed: " followed by the path. All seven faults of a
      // writer share one message.
      EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("E:Kavra: ") + wr.tag + "_file_write():" +
                                                            (wr.writer == Writer::bmp   ? "128"
                                                             : wr.writer == Writer::jpg ? "139"
                                                                                        : "151") +
                                                            ": " + wr.tag + "_write failed: " + b.file +
                                                            "\n");
      // Checks that a refused picture leaves no empty or partial file behind, also where the
      // directory can be written to.
      EXPECT_FALSE(fs::exists(b.file));
    }
  }
}

// Data that Debian's stb_image mishandles, or that declares a picture beyond the decoders'
// limit, is refused before the decoder allocates or decodes anything.
struct HostileImage {
  // Used unchanged as the googletest parameter name, so it may hold only letters, digits and
  // underscores.
  const char* name;
  std::vector<uint8_t> bytes;
  std::string reason;  // the line before the decoder's own error line, "" for none
};

// A Radiance HDR header for a width x height picture, then `body`.
std::vector<uint8_t> hdr(int width, int height, const std::vector<uint8_t>& body) {
  // The format puts the height first, while this function takes the width first: hdr(8, 1, ...)
  // writes "-Y 1 +X 8".
  const std::string header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " +
                             std::to_string(width) + "\n";
  std::vector<uint8_t> bytes(header.begin(), header.end());
  // The body is appended as given, without a check against the size in the header, which is what
  // lets a caller build a picture that is too short.
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

// An entry with a reason expects two log lines, the others one. The TGA entry has 16384 * 16384 =
// 268435456 pixels, twice the limit of 134217728, so it is refused for its size and not for the
// pixels it lacks.
const HostileImage kHostileImages[] = {
    // A Huffman table of 16 x 255 codes would overrun the decoder's 257-entry code table.
    {"JpegHuffmanTableOf4080Codes",
     {0xff, 0xd8, 0xff, 0xc4, 0x00, 0x13, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff,
      0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
     ""},
    // The same table behind a frame header and a valid table, as in a real file.
    {"JpegSecondHuffmanTableOf257Codes",
     {0xff, 0xd8, 0xff, 0xc0, 0x00, 0x0b, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00,
      0xff, 0xc4, 0x00, 0x14, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xff, 0xc4, 0x01, 0x14, 0x10, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0x02},
     ""},
    // An 18-byte TGA header declaring 16384 x 16384 RGB pixels (805 MB).
    {"TgaOf16384By16384",
     {0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x40, 0x18,
      0x00},
     "Picture too large: 16384x16384 pixels, at most 134217728\n"},
    // A PGM header of 322 x 55 pixels with 6 of them: the decoder would hand back unwritten memory.
    {"PgmShorterThanItsHeader", {'P', '5', ' ', '3', '2', '2', ' ', '5', '5', '\n', 0, 1, 2, 3, 4, 5}, ""},
    // The same for 16-bit samples: 2 x 1 pixels need 4 bytes.
    // An uncompressed grey TGA of 2 x 2336 pixels with 3 of them.
    {"TgaShorterThanItsHeader",
     {0x50, 0x00, 0x03, 0x3a, 0x2f, 0x2f, 0xa1, 0xfc, 0xc5, 0x35, 0x27,
      0x09, 0x02, 0x00, 0x20, 0x09, 0x20, 0x20, 0x1d, 0x20, 0x05},
     ""},
    // A maximum value of 22 digits, which wraps the decoder's int to a small one.
    {"PgmMaxValueOfTwentyTwoDigits",
     {'P', '5', ' ', '3', '8', '5', ' ', '3', '6', ' ', ' ', ' ', '\r', '1', '1', '1', '1',  '1',  '1',
      '5', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1',  '1', '1', '1', 0xff, 0x40, 0x49},
     ""},
    // Flat HDR pixels, 4 bytes each: 2 x 2 need 16, 4 are there.
    {"HdrFlatShorterThanItsHeader", hdr(2, 2, {128, 64, 32, 129}), ""},
    // A run-length scanline of 8 pixels cut short: the decoder would read run lengths of 0 for ever.
    {"HdrRunLengthsCutShort", hdr(8, 1, {2, 2, 0, 8, 3, 1, 2, 3}), ""},
    {"Pgm16BitOneSampleShort",
     {'P', '5', ' ', '2', ' ', '1', ' ', '6', '5', '5', '3', '5', '\n', 0, 1, 2},
     ""},
};

// The counterpart to the refused pictures: the data here is exactly as long as its header demands,
// so a length check that is off by one byte and refuses too much fails here.
TEST_F(ImageUtilsTest, CompletePgmPpmHdrAndTgaStillDecode) {
  // Has a comment line inside the header, which must be skipped before the size is read. 2 x 2
  // pixels of one byte need the four bytes at the end.
  const std::vector<uint8_t> pgm = {'P', '5', '\n', '#', ' ',  'c', '\n', '2', ' ', '2',
                                    ' ', '2', '5',  '5', '\n', 7,   8,    9,   10};
  int w = 0, h = 0;
  ImageType type = ImageType::invalid;
  EXPECT_EQ(image_read(pgm.data(), pgm.size(), &w, &h, &type), (std::vector<uint8_t>{7, 8, 9, 10}));
  EXPECT_EQ(type, ImageType::gray);
  const std::vector<uint8_t> ppm = {'P', '6', ' ', '1', ' ', '1', ' ', '2', '5', '5', '\n', 1, 2, 3};
  EXPECT_EQ(image_read(ppm.data(), ppm.size(), &w, &h, &type), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(type, ImageType::rgb);
  // A complete flat HDR pixel.
  const std::vector<uint8_t> radiance = hdr(1, 1, {128, 64, 32, 129});
  EXPECT_EQ(image_read(radiance.data(), radiance.size(), &w, &h, &type).size(), 3u);
  EXPECT_EQ(type, ImageType::rgb);
  // An uncompressed 1 x 2 grey TGA with its two pixels.
  const std::vector<uint8_t> tga = {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 8, 0x20, 5, 6};
  EXPECT_EQ(image_read(tga.data(), tga.size(), &w, &h, &type), (std::vector<uint8_t>{5, 6}));
  EXPECT_EQ(type, ImageType::gray);
}

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class HostileImageData : public ImageUtilsTest, public ::testing::WithParamInterface<HostileImage> {};

// Sends the same bytes through the memory decoder and then through the file decoder. Both must
// return nothing, reset the type and log the reason, if there is one, before their own error line.
TEST_P(HostileImageData, IsRefusedWithTheDecodersErrorLine) {
  const HostileImage& c = GetParam();
  ImageType type = ImageType::rgb;
  int w = 0, h = 0;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(image_read(c.bytes.data(), c.bytes.size(), &w, &h, &type).empty());
  // The stored reason ends with its own line break, so the two expected lines can simply be
  // joined.
  const std::string reason = c.reason.empty() ? "" : "E:Kavra: image_read():112: " + c.reason;
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            reason + "E:Kavra: image_read():114: Error reading data\n");
  EXPECT_EQ(type, ImageType::invalid);

  // All entries are stored under a .jpg name, also those that hold PGM, TGA or HDR data, so the
  // refusal must not depend on an extension that fits the content.
  const std::string file = path("x.jpg");
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
  // The first half left `invalid` here. Without the reset, the last check would pass even if the
  // file decoder never set the type.
  type = ImageType::rgb;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(image_file_read(file, &w, &h, &type).empty());
  const std::string file_reason = c.reason.empty() ? "" : "E:Kavra: image_file_read():95: " + c.reason;
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            file_reason + "E:Kavra: image_file_read():97: Error reading file " + file + "\n");
  EXPECT_EQ(type, ImageType::invalid);
}

// Creates one test for each entry, so a decoder that crashes or hangs on an entry can be traced to
// it by name.
INSTANTIATE_TEST_SUITE_P(Decoders, HostileImageData, ::testing::ValuesIn(kHostileImages),
                         [](const ::testing::TestParamInfo<HostileImage>& info) { return info.param.name; });

// The file decoder reads regular files only: a FIFO would block it, a directory has no bytes.
TEST_F(ImageUtilsTest, FileDecoderRefusesFifosAndUnreadableFiles) {
  // Nothing ever opens the other end, so an ordinary blocking open for reading would wait for ever
  // and hang the test.
  ASSERT_EQ(::mkfifo(path("fifo.png").c_str(), 0600), 0);
  // On Linux /proc/self/mem counts as a regular file, but reading it from the start normally
  // fails, as nothing is mapped at address 0. The link thus covers a read that fails after the
  // file type was accepted.
  fs::create_symlink("/proc/self/mem", path("mem.png"));
  for (const std::string& file : {path("fifo.png"), path("mem.png")}) {
    SCOPED_TRACE(file);
    ImageType type = ImageType::rgb;
    int w = 0, h = 0;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(image_file_read(file, &w, &h, &type).empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "E:Kavra: image_file_read():97: Error reading file " + file + "\n");
    EXPECT_EQ(type, ImageType::invalid);
  }
}

// Pictures above 16 MiB are copied out of the decoder in steps, its pages handed back as they
// are copied: the pixels come back whole and unchanged.
TEST_F(ImageUtilsTest, LargePictureIsCopiedOutWhole) {
  const int w = 2400, h = 2400;  // 17.28 MB of rgb pixels
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 3);
  // Takes bits 24 to 31 of the product, which scatters the values. A plain ramp repeats every 256
  // bytes and would hide a block that was copied to an offset wrong by a multiple of 256, such as
  // a whole page.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
  const std::string file = path("large.bmp");
  ASSERT_TRUE(bmp_file_write(pixels.data(), file, w, h, ImageType::rgb));
  std::ifstream in(file, std::ios::binary);
  // The extra parentheses around the first iterator are needed: without them this would declare a
  // function named `bytes`.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int rw = 0, rh = 0;
  ImageType type = ImageType::invalid;
  const std::vector<uint8_t> decoded = image_read(bytes.data(), bytes.size(), &rw, &rh, &type);
  EXPECT_EQ(rw, w);
  EXPECT_EQ(rh, h);
  EXPECT_EQ(type, ImageType::rgb);
  // Compares all 17280000 bytes, so a step that is missing, repeated or handed back before it was
  // copied shows wherever it lies.
  EXPECT_TRUE(decoded == pixels);
}
