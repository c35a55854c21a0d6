// The separable mask warp against cv::warpAffine itself, byte for byte: letterbox inverses of many
// pictures, scales and offsets, binary masks and random bytes, tiny and thin sources, and the
// matrices and sizes that must go to OpenCV.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <opencv2/imgproc.hpp>

#include "mask_warp.hpp"
#include "yolov11_seg.hpp"

namespace {

// Runs warp_mask and cv::warpAffine on the same input and demands equal bytes, not close values.
// source() makes the input from a kind and a seed, opencv_warp() gives the reference, and
// difference() turns the comparison into a text that is empty on success. The return value of
// warp_mask is tested as well: true when the two passes did the work, false when the call went to
// OpenCV, so a case that takes the wrong path fails even if its bytes agree. Named matrices come
// first, then letterbox inverses for whole masks and object crops, then random scales and offsets.
enum class Source { kMask, kRandom, kOnes };

// A mask as the crop gives it (0 or 255, a 1-pixel 0 border, curved edges and a hole), random
// bytes, or 255 throughout.
cv::Mat source(Source kind, cv::Size size, uint64_t seed = 1) {
  // The zero fill provides the border of the mask kind. A mask no more than 2 pixels wide or high
  // has no room inside the border and stays all 0.
  cv::Mat s(size, CV_8UC1, cv::Scalar(0));
  cv::RNG rng(seed);
  if (kind == Source::kRandom) {
    // The upper bound is exclusive, so 256 gives the full range 0 to 255.
    rng.fill(s, cv::RNG::UNIFORM, 0, 256);
  } else if (kind == Source::kOnes) {
    s.setTo(255);
  } else if (size.width > 2 && size.height > 2) {
    // inner is a view into s: drawing on it changes s, and clipping at its edges keeps the 1-pixel
    // border at 0.
    cv::Mat inner = s(cv::Rect(1, 1, size.width - 2, size.height - 2));
    const cv::Point c(inner.cols / 2, inner.rows / 2);
    // The lower limit of 1 matters for tiny masks, where 1 * 2 / 5 would be cut to 0.
    cv::ellipse(inner, c, cv::Size(std::max(1, inner.cols * 2 / 5), std::max(1, inner.rows / 2)), 20, 0, 360,
                cv::Scalar(255), cv::FILLED);
    // Drawn after the ellipse, so that it cuts a hole instead of being painted over.
    cv::circle(inner, cv::Point(inner.cols / 3, inner.rows / 2), std::max(1, inner.cols / 10), cv::Scalar(0),
               cv::FILLED);
    cv::rectangle(inner, cv::Rect(0, 0, std::max(1, inner.cols / 4), std::max(1, inner.rows / 5)),
                  cv::Scalar(255), cv::FILLED);
  }
  return s;
}

cv::Mat opencv_warp(const cv::Mat& src, const cv::Mat& m, cv::Size size) {
  cv::Mat out;
  // There is no WARP_INVERSE_MAP flag, so OpenCV takes m as source to destination and inverts it
  // itself. Pixels that would come from outside the source read as 0.
  cv::warpAffine(src, out, m, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
  return out;
}

// Empty when equal, else where and how the first differing pixel differs.
std::string difference(const cv::Mat& ours, const cv::Mat& theirs) {
  // This has to come first: the loops take their bounds from ours alone and read one byte per
  // pixel, so a smaller or differently typed theirs would be misread.
  if (ours.size() != theirs.size() || ours.type() != theirs.type()) return "size or type differ";
  for (int y = 0; y < ours.rows; ++y)
    for (int x = 0; x < ours.cols; ++x)
      if (ours.at<uint8_t>(y, x) != theirs.at<uint8_t>(y, x))
        return "at (" + std::to_string(x) + ", " + std::to_string(y) +
               "): " + std::to_string(ours.at<uint8_t>(y, x)) + " against " +
               std::to_string(theirs.at<uint8_t>(y, x));
  return "";
}

// The rows mean x' = a x + b y + c and y' = d x + e y + f. Passes over rows and columns can be
// separated only when b and d are 0, but some matrices of that form are still expected to go to
// OpenCV.
cv::Mat affine(double a, double b, double c, double d, double e, double f) {
  return (cv::Mat_<double>(2, 3) << a, b, c, d, e, f);
}

struct WarpCase {
  const char* name;
  Source kind;
  cv::Size source;
  cv::Mat matrix;  // forward, as cv::warpAffine takes it
  cv::Size size;
  bool separable;  // computed by the two passes, not handed to OpenCV
};

// GoogleTest finds this by its name and argument types and uses it to print the parameter; without
// it a failure would show the bytes of the struct.
void PrintTo(const WarpCase& c, std::ostream* os) { *os << c.name; }

class MaskWarp : public testing::TestWithParam<WarpCase> {};

TEST_P(MaskWarp, MatchesOpenCvByteForByte) {
  const WarpCase& c = GetParam();
  const cv::Mat src = source(c.kind, c.source);
  cv::Mat ours;
  // ours starts out empty, so warp_mask must also create the destination in the right size and
  // type.
  EXPECT_EQ(warp_mask(src, ours, c.matrix, c.size), c.separable);
  const cv::Mat theirs = opencv_warp(src, c.matrix, c.size);
  EXPECT_EQ(difference(ours, theirs), "");
}

const double kThird = 1.0 / 3.0;

// Some cases worth tracing: MaskMirrored sends column 0 to 179 and column 89 to 179 - 178 = 1, so
// the flipped mask fills its 180 columns. ImageOutsideTheDestination starts at column 500 of a
// picture 100 wide, which must come out all 0. InfiniteScaleGoesToOpenCv has an inverse scale of 1
// / 1e-320, beyond the largest double. A new case needs the right value for separable as well as a
// matrix, since the path is checked along with the bytes.
INSTANTIATE_TEST_SUITE_P(
    Matrices, MaskWarp,
    testing::Values(
        WarpCase{"MaskScale2", Source::kMask, {242, 242}, affine(2, 0, 0, 0, 2, 0), {484, 484}, true},
        WarpCase{"RandomScale2", Source::kRandom, {61, 47}, affine(2, 0, 0, 0, 2, 0), {122, 94}, true},
        WarpCase{"MaskScale3FractionalOffset",
                 Source::kMask,
                 {100, 80},
                 affine(3, 0, -1.25, 0, 3, 2.75),
                 {300, 240},
                 true},
        WarpCase{"RandomScale3", Source::kRandom, {50, 40}, affine(3, 0, 0.5, 0, 3, -0.5), {150, 120}, true},
        WarpCase{"MaskHalf", Source::kMask, {200, 150}, affine(0.5, 0, 0, 0, 0.5, 0), {100, 75}, true},
        WarpCase{"RandomHalf", Source::kRandom, {99, 77}, affine(0.5, 0, 0.3, 0, 0.5, -0.7), {50, 39}, true},
        WarpCase{"MaskThird", Source::kMask, {300, 210}, affine(kThird, 0, 0, 0, kThird, 0), {100, 70}, true},
        WarpCase{
            "RandomThird", Source::kRandom, {90, 60}, affine(kThird, 0, 1.1, 0, kThird, 2.2), {31, 21}, true},
        WarpCase{"MaskIdentity", Source::kMask, {64, 48}, affine(1, 0, 0, 0, 1, 0), {64, 48}, true},
        WarpCase{"RandomIntegerShift", Source::kRandom, {64, 48}, affine(1, 0, 7, 0, 1, -4), {70, 40}, true},
        WarpCase{"RandomScale1FractionalShift",
                 Source::kRandom,
                 {64, 48},
                 affine(1, 0, 0.4, 0, 1, -0.6),
                 {64, 48},
                 true},
        WarpCase{"MaskScale07", Source::kMask, {180, 120}, affine(0.7, 0, 3.3, 0, 0.7, 1.9), {130, 90}, true},
        WarpCase{
            "RandomScale07", Source::kRandom, {80, 60}, affine(0.7, 0, -2.6, 0, 0.7, 5.1), {60, 50}, true},
        WarpCase{"MaskNegativeOffsets",
                 Source::kMask,
                 {120, 90},
                 affine(2, 0, -37.5, 0, 2, -21.25),
                 {200, 150},
                 true},
        WarpCase{"RandomNegativeOffsets",
                 Source::kRandom,
                 {40, 30},
                 affine(1.5, 0, -10.1, 0, 2.5, -7.7),
                 {50, 60},
                 true},
        WarpCase{
            "MaskUnequalScales", Source::kMask, {150, 100}, affine(2.5, 0, 4, 0, 0.6, -3), {380, 60}, true},
        WarpCase{"MaskMirrored", Source::kMask, {90, 70}, affine(-2, 0, 179, 0, 2, 0.5), {180, 140}, true},
        WarpCase{
            "RandomUpsideDown", Source::kRandom, {40, 50}, affine(1.5, 0, 0, 0, -1.5, 74.25), {60, 75}, true},
        WarpCase{"OnesScale2", Source::kOnes, {30, 20}, affine(2, 0, 1, 0, 2, 1), {64, 44}, true},
        WarpCase{"OnePixel", Source::kRandom, {1, 1}, affine(4, 0, 0.5, 0, 4, 1.5), {8, 8}, true},
        WarpCase{"OnePixelScale1", Source::kOnes, {1, 1}, affine(1, 0, 0, 0, 1, 0), {3, 3}, true},
        WarpCase{"TwoByTwo", Source::kRandom, {2, 2}, affine(3, 0, 0.25, 0, 3, -0.25), {7, 7}, true},
        WarpCase{"ThinRow", Source::kRandom, {57, 1}, affine(2, 0, 0, 0, 2, 0.5), {114, 4}, true},
        WarpCase{"ThinColumn", Source::kRandom, {1, 57}, affine(2, 0, 0.5, 0, 2, 0), {4, 114}, true},
        WarpCase{"DestinationSmallerThanTheImage",
                 Source::kMask,
                 {100, 100},
                 affine(2, 0, -30, 0, 2, -50),
                 {60, 40},
                 true},
        WarpCase{"DestinationLargerThanTheImage",
                 Source::kMask,
                 {50, 40},
                 affine(2, 0, 100, 0, 2, 80),
                 {400, 300},
                 true},
        WarpCase{"ImageOutsideTheDestination",
                 Source::kMask,
                 {50, 40},
                 affine(2, 0, 500, 0, 2, -300),
                 {100, 100},
                 true},
        // Every output pixel reads source pixel (0, 0).
        WarpCase{"AllZeroMatrix", Source::kRandom, {20, 10}, affine(0, 0, 0, 0, 0, 0), {30, 20}, true},
        WarpCase{"ZeroScales", Source::kRandom, {20, 10}, affine(0, 0, 5, 0, 0, 3), {30, 20}, true},
        WarpCase{"RotationGoesToOpenCv",
                 Source::kMask,
                 {80, 60},
                 affine(1.8, 0.6, 5, -0.6, 1.8, 40),
                 {160, 160},
                 false},
        WarpCase{
            "ShearGoesToOpenCv", Source::kRandom, {40, 30}, affine(1, 0.25, 0, 0, 1, 0), {50, 30}, false},
        // Row 0 reads 15.5 / 1024 exactly: a tie whose rounding depends on how M4 y + M5 is formed.
        WarpCase{"RowOnARoundingTieGoesToOpenCv",
                 Source::kRandom,
                 {20, 20},
                 affine(1, 0, 0, 0, 1, -15.5 / 1024),
                 {20, 20},
                 false},
        // Row 14 reads 3 + 15.5 / 32 pixels with two roundings, just below it with one (a fused
        // multiply-add): the rows differ.
        WarpCase{"RowWherePlainAndFusedRoundApartGoesToOpenCv",
                 Source::kRandom,
                 {10, 20},
                 affine(1, 0, 0, 0, 0x1.571a0d4e1af56p+1, 0x1.b6a9027347b42p+3),
                 {10, 20},
                 false},
        WarpCase{"OffsetNearTheFixedPointLimitGoesToOpenCv",
                 Source::kMask,
                 {20, 20},
                 affine(1, 0, -6e5, 0, 1, 0),
                 {30, 30},
                 false},
        WarpCase{"ScaleNearTheFixedPointLimitGoesToOpenCv",
                 Source::kMask,
                 {20, 20},
                 affine(1e-4, 0, 0, 0, 1, 0),
                 {300, 30},
                 false},
        WarpCase{"EmptySizeGoesToOpenCv", Source::kMask, {20, 16}, affine(1, 0, 2, 0, 1, 3), {0, 0}, false},
        WarpCase{"InfiniteScaleGoesToOpenCv",
                 Source::kMask,
                 {20, 16},
                 affine(1e-320, 0, 0, 0, 1, 0),
                 {10, 10},
                 false}),
    [](const testing::TestParamInfo<WarpCase>& info) { return std::string(info.param.name); });

TEST(MaskWarp, FloatMatrixAsOpenCvConvertsIt) {
  const cv::Mat src = source(Source::kMask, {90, 60});
  // Widened to double, 1.0f / 3.0f is a different number from 1.0 / 3.0. Both sides must therefore
  // widen the same float entries before inverting, or the sampled positions could drift apart.
  const cv::Mat m = (cv::Mat_<float>(2, 3) << 1.0f / 3.0f, 0, 0.7f, 0, 1.0f / 3.0f, -0.3f);
  cv::Mat ours;
  EXPECT_TRUE(warp_mask(src, ours, m, {40, 25}));
  EXPECT_EQ(difference(ours, opencv_warp(src, m, {40, 25})), "");
}

TEST(MaskWarp, OtherPictureTypesGoToOpenCv) {
  // Mat takes rows before columns while Size takes width before height: 30 rows by 20 columns
  // doubled is the size {40, 60} below.
  cv::Mat src(30, 20, CV_8UC3);
  cv::randu(src, 0, 256);
  const cv::Mat m = affine(2, 0, 0, 0, 2, 0);
  cv::Mat ours;
  // False reports the path taken, not a failure: the destination is still filled and is compared
  // next.
  EXPECT_FALSE(warp_mask(src, ours, m, {40, 60}));
  // The norm covers all three channels, whereas difference() reads a single byte per pixel.
  EXPECT_EQ(cv::norm(ours, opencv_warp(src, m, {40, 60}), cv::NORM_INF), 0.0);
}

TEST(MaskWarp, DestinationThatIsTheSourceReadsACopy) {
  const cv::Mat original = source(Source::kRandom, {40, 30});
  // With fractional offsets in both directions an output pixel blends neighbouring source pixels,
  // so reading ones that were already overwritten would show in the result.
  const cv::Mat m = affine(1, 0, 0.5, 0, 1, 0.25);
  // original has to survive untouched, because the reference is computed from it after the warp
  // has replaced same.
  cv::Mat same = original.clone();
  EXPECT_TRUE(warp_mask(same, same, m, {40, 30}));
  EXPECT_EQ(difference(same, opencv_warp(original, m, {40, 30})), "");
}

TEST(MaskWarp, WritesIntoAPartOfALargerPicture) {
  const cv::Mat src = source(Source::kMask, {50, 40});
  cv::Mat picture(100, 100, CV_8UC1, cv::Scalar(7));
  // The part already has the size and type of the result, so the warp should write into it instead
  // of allocating. Its rows lie 100 bytes apart although they are 60 wide, which code that assumes
  // continuous rows would get wrong.
  cv::Mat part = picture(cv::Rect(10, 20, 60, 50));
  EXPECT_TRUE(warp_mask(src, part, affine(1.2, 0, 0, 0, 1.2, 0), {60, 50}));
  // Same address as row 20, column 10 of the picture: part was not given a new buffer, in which
  // case the picture would have stayed unchanged.
  EXPECT_EQ(part.data, picture.ptr<uint8_t>(20) + 10);
  EXPECT_EQ(difference(part, opencv_warp(src, affine(1.2, 0, 0, 0, 1.2, 0), {60, 50})), "");
  EXPECT_EQ(picture.at<uint8_t>(0, 0), 7);
}

struct LetterboxWarpCase {
  const char* name;
  cv::Size picture;
  // Side of the square input, used for both its width and its height.
  int input;
};

void PrintTo(const LetterboxWarpCase& c, std::ostream* os) { *os << c.name; }

// A fixture of its own, since TestWithParam fixes the type that GetParam returns.
class MaskWarpLetterbox : public testing::TestWithParam<LetterboxWarpCase> {};

// The letterbox inverse of the picture, as the program forms it.
cv::Mat letterbox_inverse(cv::Size picture, int input) {
  cv::Mat image(picture, CV_8UC3, cv::Scalar(0, 0, 0));
  cv::Mat letterbox;
  cv::Mat inverse;
  // letterbox is an output the call has to be given; only the matrix is wanted here.
  Yolov11_Seg::preprocess_warpAffine(image, letterbox, inverse, input, input);
  return inverse;
}

TEST_P(MaskWarpLetterbox, WholeMaskBackIntoThePicture) {
  const LetterboxWarpCase& c = GetParam();
  const cv::Mat inverse = letterbox_inverse(c.picture, c.input);
  for (const Source kind : {Source::kMask, Source::kRandom}) {
    // The source is the size of the square input and the destination that of the picture, the
    // direction in which a mask travels back.
    const cv::Mat src = source(kind, {c.input, c.input}, 5);
    cv::Mat ours;
    EXPECT_TRUE(warp_mask(src, ours, inverse, c.picture));
    EXPECT_EQ(difference(ours, opencv_warp(src, inverse, c.picture)), "")
        << (kind == Source::kMask ? "mask" : "random");
  }
}

TEST_P(MaskWarpLetterbox, ObjectCropsBackIntoTheirPartOfThePicture) {
  // As the masks do it: a bordered crop of the letterbox, the inverse moved to the crop's origin
  // and to the part of the picture that the crop reaches.
  const LetterboxWarpCase& c = GetParam();
  const cv::Mat inverse = letterbox_inverse(c.picture, c.input);
  cv::Mat m;
  // at<double> below reinterprets the stored bytes, so the matrix must really hold doubles
  // whatever type it arrived in.
  inverse.convertTo(m, CV_64F);
  const int n = c.input;
  // A crop in the middle, the whole input, a strip of 7 columns that ends at the right edge, and a
  // single pixel.
  const cv::Rect crops[] = {
      {n / 5, n / 4, n / 3, n / 3}, {0, 0, n, n}, {n - 7, 3, 7, n / 2}, {n / 2, n / 2, 1, 1}};
  uint64_t seed = 11;
  for (const cv::Rect& crop : crops) {
    for (const Source kind : {Source::kMask, Source::kRandom}) {
      // Two extra rows and columns make room for one border pixel on each side. The seed advances
      // with every source, so no two share their random bytes.
      const cv::Mat src = source(kind, {crop.width + 2, crop.height + 2}, ++seed);
      // Pixel 0 of the bordered crop lies one pixel before the crop itself, which makes the origin
      // -1 for a crop that starts at 0.
      const double ox = crop.x - 1.0;
      const double oy = crop.y - 1.0;
      // Where the crop's origin lands in the picture, rounded down and moved out by 2 more pixels.
      // It may be negative, as this test does not clip to the picture.
      const cv::Point part(static_cast<int>(std::floor(m.at<double>(0, 0) * ox + m.at<double>(0, 2))) - 2,
                           static_cast<int>(std::floor(m.at<double>(1, 1) * oy + m.at<double>(1, 2))) - 2);
      cv::Mat moved = m.clone();
      // Substituting x = u + ox into s x + t and then subtracting part.x changes only the offset.
      // With s = 2, t = 0 and crop.x = 128: ox = 127, the origin lands on 254, part.x is 252 and
      // the new offset is 2. It stays from 2 up to just under 3 in general.
      moved.at<double>(0, 2) += m.at<double>(0, 0) * ox - part.x;
      moved.at<double>(1, 2) += m.at<double>(1, 1) * oy - part.y;
      // The scaled source plus an offset below 3 fits within 5 extra pixels, so the far edge and
      // some background beyond it are compared too.
      const cv::Size size(static_cast<int>(std::ceil(m.at<double>(0, 0) * src.cols)) + 5,
                          static_cast<int>(std::ceil(m.at<double>(1, 1) * src.rows)) + 5);
      cv::Mat ours;
      EXPECT_TRUE(warp_mask(src, ours, moved, size));
      EXPECT_EQ(difference(ours, opencv_warp(src, moved, size)), "") << crop;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, MaskWarpLetterbox,
                         testing::Values(LetterboxWarpCase{"Wide1280x720", {1280, 720}, 640},
                                         LetterboxWarpCase{"FullHd1920x1080", {1920, 1080}, 640},
                                         LetterboxWarpCase{"Tall720x1280", {720, 1280}, 640},
                                         LetterboxWarpCase{"Square640", {640, 640}, 640},
                                         LetterboxWarpCase{"Odd641x479", {641, 479}, 640},
                                         LetterboxWarpCase{"Thin100x3000", {100, 3000}, 640},
                                         LetterboxWarpCase{"Flat3000x100", {3000, 100}, 640},
                                         LetterboxWarpCase{"Odd333x999", {333, 999}, 640},
                                         LetterboxWarpCase{"Small64x48", {64, 48}, 640},
                                         LetterboxWarpCase{"Wide1280x720Input320", {1280, 720}, 320},
                                         LetterboxWarpCase{"FullHd1920x1080Input320", {1920, 1080}, 320},
                                         LetterboxWarpCase{"Odd1001x17Input320", {1001, 17}, 320}),
                         [](const testing::TestParamInfo<LetterboxWarpCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(MaskWarp, RandomScalesAndOffsets) {
  // Scales from 1/4 to 4 in each direction, signed fractional offsets, sizes from 1 up.
  cv::RNG rng(2024);
  int separable = 0;
  constexpr int kCases = 400;
  for (int i = 0; i < kCases; ++i) {
    // Braces and one draw a line: the same cases on every compiler.
    const cv::Size size_in{1 + rng.uniform(0, 60), 1 + rng.uniform(0, 60)};
    // Drawing the exponent makes shrinking and enlarging equally likely; exp(1.4) is about 4.06
    // and exp(-1.4) about 0.25. A uniform draw of the scale itself would seldom shrink.
    const double sx = std::exp(rng.uniform(-1.4, 1.4));
    const double sy = std::exp(rng.uniform(-1.4, 1.4));
    const double tx = rng.uniform(-20.0, 20.0);
    const double ty = rng.uniform(-20.0, 20.0);
    const cv::Mat m = affine(sx, 0, tx, 0, sy, ty);
    const cv::Size size_out{1 + rng.uniform(0, 90), 1 + rng.uniform(0, 90)};
    // Mask and random sources alternate, and the seed depends on i alone, so a reported case
    // number is enough to rebuild its source.
    const cv::Mat src = source(i % 2 ? Source::kRandom : Source::kMask, size_in, 100 + i);
    cv::Mat ours;
    separable += warp_mask(src, ours, m, size_out) ? 1 : 0;
    // ASSERT stops at the first mismatch, and the message carries the case and its matrix.
    ASSERT_EQ(difference(ours, opencv_warp(src, m, size_out)), "") << "case " << i << " " << m;
  }
  // Counting the true results shows that the two passes handled all the cases; equal bytes alone
  // could also come from handing them to OpenCV.
  EXPECT_EQ(separable, kCases);
}

}  // namespace
