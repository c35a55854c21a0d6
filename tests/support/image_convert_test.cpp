// YUV 4:2:0 semi-planar plane moves on small literal pictures, with guard bytes after each output.
#include "image_convert.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace morvane::kavra;

namespace {

// Fills every output buffer before a call and must still stand in the bytes after the result. None
// of the small literal pictures contains 0xEE, so in those tests a result byte that was never
// written shows as well.
constexpr uint8_t kGuard = 0xEE;

// 2 rows x 4 columns: luma 0..7, chroma pairs (10, 20), (11, 21).
const std::vector<uint8_t> kPicture = {0, 1, 2, 3, 4, 5, 6, 7, 10, 20, 11, 21};

// The result takes the first n bytes and four guard bytes follow. guarded(0) is therefore still a
// real four-byte buffer, in which any write at all can be seen.
std::vector<uint8_t> guarded(size_t n) { return std::vector<uint8_t>(n + 4, kGuard); }

// Builds the expected buffer in the shape that guarded() gives, so one vector comparison checks
// the result and the bytes behind it.
std::vector<uint8_t> with_guard(std::vector<uint8_t> v) {
  v.insert(v.end(), 4, kGuard);
  return v;
}

std::vector<uint8_t> ramp(size_t n) {
  std::vector<uint8_t> v(n);
  // The step is odd, so 256 bytes in a row are all different before the sequence repeats: 5, 36,
  // 67, and at i = 9 the value 284 wraps to 28.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 31 + 5);
  return v;
}

}  // namespace

TEST(ImageConvert, SplitsSmallPicture) {
  std::vector<uint8_t> y = guarded(8);
  EXPECT_TRUE(image_convert_yuv420sp_to_y(kPicture.data(), 2, 4, y.data()));
  EXPECT_EQ(y, with_guard({0, 1, 2, 3, 4, 5, 6, 7}));

  // Chroma takes rows * cols / 2 bytes, here 4, and starts in the source right after the 8 luma
  // bytes.
  std::vector<uint8_t> uv = guarded(4);
  EXPECT_TRUE(image_convert_yuv420sp_to_uv(kPicture.data(), 2, 4, uv.data(), false));
  EXPECT_EQ(uv, with_guard({10, 20, 11, 21}));

  std::vector<uint8_t> planes = guarded(4);
  // Rows and columns are swapped here. 4 x 2 has the same 8 luma bytes and 4 chroma bytes as 2 x
  // 4, so the same source serves; the planar flag sorts the pairs (10, 20), (11, 21) into 10, 11
  // and then 20, 21.
  EXPECT_TRUE(image_convert_yuv420sp_to_uv(kPicture.data(), 4, 2, planes.data(), true));
  EXPECT_EQ(planes, with_guard({10, 11, 20, 21}));

  std::vector<uint8_t> planar = guarded(12);
  EXPECT_TRUE(image_convert_yuv420sp_to_planar(kPicture.data(), 2, 4, planar.data()));
  EXPECT_EQ(planar, with_guard({0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 20, 21}));
}

TEST(ImageConvert, BuildsSemiPlanarPicture) {
  const std::vector<uint8_t> luma = {0, 1, 2, 3, 4, 5, 6, 7};
  const uint8_t planes[] = {10, 11, 20, 21};
  const uint8_t pairs[] = {10, 20, 11, 21};
  struct Case {
    const char* name;
    const uint8_t* uv;
    bool planar;
  };
  // Both chroma layouts describe the same picture, so both must end in the bytes of kPicture:
  // planar input is interleaved, paired input is taken as it is.
  for (const Case& c : {Case{"planar", planes, true}, Case{"interleaved", pairs, false}}) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out = guarded(12);
    EXPECT_TRUE(image_convert_to_yuv420sp(luma.data(), c.uv, c.planar, 2, 4, out.data()));
    EXPECT_EQ(out, with_guard(kPicture));
  }

  const std::vector<uint8_t> luma16 = ramp(16);
  std::vector<uint8_t> grey = guarded(24);
  for (bool planar : {false, true}) {
    // Without chroma input the planar flag must make no difference: the luma is kept and the 4 * 4
    // / 2 = 8 chroma bytes are all 128, the neutral value.
    EXPECT_TRUE(image_convert_to_yuv420sp(luma16.data(), nullptr, planar, 4, 4, grey.data()));
    std::vector<uint8_t> expected = luma16;
    expected.insert(expected.end(), 8, 128);
    EXPECT_EQ(grey, with_guard(expected));
  }
}

TEST(ImageConvert, PlanarRoundTripOfVgaPicture) {
  const int rows = 480, cols = 640;
  // 480 * 640 luma bytes. The chroma adds n / 2 = 153600 bytes, which is n / 4 = 76800 for each of
  // the two planes.
  const size_t n = 307200;
  const std::vector<uint8_t> picture = ramp(n + n / 2);

  std::vector<uint8_t> y = guarded(n);
  EXPECT_TRUE(image_convert_yuv420sp_to_y(picture.data(), rows, cols, y.data()));
  EXPECT_TRUE(std::equal(picture.begin(), picture.begin() + n, y.begin()));
  EXPECT_EQ(y[n], kGuard);

  std::vector<uint8_t> uv = guarded(n / 2);
  EXPECT_TRUE(image_convert_yuv420sp_to_uv(picture.data(), rows, cols, uv.data(), false));
  EXPECT_TRUE(std::equal(picture.begin() + n, picture.end(), uv.begin()));
  EXPECT_EQ(uv[n / 2], kGuard);

  std::vector<uint8_t> planar = guarded(n + n / 2);
  EXPECT_TRUE(image_convert_yuv420sp_to_planar(picture.data(), rows, cols, planar.data()));
  EXPECT_EQ(planar[n + n / 2], kGuard);
  // Pair i of the source goes to index i of both planes. For i = 1, bytes n + 2 and n + 3 land at
  // n + 1 and n + n / 4 + 1. The assertions stop at the first wrong index.
  for (size_t i = 0; i < n / 4; ++i) {
    ASSERT_EQ(planar[n + i], picture[n + 2 * i]) << i;
    ASSERT_EQ(planar[n + n / 4 + i], picture[n + 2 * i + 1]) << i;
  }

  std::vector<uint8_t> back = guarded(n + n / 2);
  // Feeds the planar result back in as separate luma and chroma pointers; interleaving must undo
  // the split exactly.
  EXPECT_TRUE(image_convert_to_yuv420sp(planar.data(), planar.data() + n, true, rows, cols, back.data()));
  EXPECT_EQ(back, with_guard(picture));
}

TEST(ImageConvert, EmptyAndNegativeSizesWriteNothing) {
  struct Case {
    int a, b;
    bool result;
  };
  // A zero size is an empty picture; a negative one has none (it would read far past the buffers).
  for (const Case& c :
       {Case{0, 0, true}, Case{0, 640, true}, Case{480, 0, true}, Case{-2, 4, false}, Case{2, -4, false}}) {
    SCOPED_TRACE(std::to_string(c.a) + "x" + std::to_string(c.b));
    // There is no room for a result, only guard bytes, so the calls must settle the size before
    // they write.
    std::vector<uint8_t> dst = guarded(0);
    const std::vector<uint8_t> untouched = dst;
    EXPECT_EQ(image_convert_yuv420sp_to_y(kPicture.data(), c.a, c.b, dst.data()), c.result);
    EXPECT_EQ(image_convert_yuv420sp_to_uv(kPicture.data(), c.a, c.b, dst.data(), false), c.result);
    EXPECT_EQ(image_convert_yuv420sp_to_uv(kPicture.data(), c.a, c.b, dst.data(), true), c.result);
    EXPECT_EQ(image_convert_yuv420sp_to_planar(kPicture.data(), c.a, c.b, dst.data()), c.result);
    EXPECT_EQ(image_convert_to_yuv420sp(kPicture.data(), nullptr, false, c.a, c.b, dst.data()), c.result);
    EXPECT_EQ(image_convert_to_yuv420sp(kPicture.data(), kPicture.data(), true, c.a, c.b, dst.data()),
              c.result);
    // One comparison after all six calls is enough, since no call may touch the buffer. It covers
    // the fill with 128 for missing chroma too.
    EXPECT_EQ(dst, untouched);
  }
}
