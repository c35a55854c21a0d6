// Masks from prototype planes (weighted sum, crop, threshold, warp back), the box mapping with
// its rounding, and the affine letterbox.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <opencv2/imgproc.hpp>

#include "yolov11_seg.hpp"

namespace {

cv::Mat affine(float a, float b, float c, float d, float e, float f) {
  return (cv::Mat_<float>(2, 3) << a, b, c, d, e, f);
}

// The 32 planes of the rigged model: plane j is j / 64, plane 0 has 1 more in rows 10..29 and
// columns 30..49.
std::vector<cv::Mat> rig_planes(int B = 160) {
  std::vector<cv::Mat> planes;
  for (int j = 0; j < 32; ++j) planes.emplace_back(B, B, CV_32F, cv::Scalar(j / 64.0));
  planes[0](cv::Rect(30, 10, 20, 20)) += 1.0;
  return planes;
}

std::vector<float> coefficients(std::initializer_list<std::pair<int, float>> set) {
  std::vector<float> v(32, 0.0f);
  for (const auto& [j, c] : set) v[j] = c;
  return v;
}

struct CropCase {
  const char* name;
  float value;  // the weighted sum everywhere
  cv::Rect box;
  int on;  // pixels set in a 10 x 10 mask
};

void PrintTo(const CropCase& c, std::ostream* os) { *os << c.name; }

class SegCropMask : public testing::TestWithParam<CropCase> {};

TEST_P(SegCropMask, SetsPixelsInsideTheBoxAboveOneHalf) {
  const CropCase& c = GetParam();
  const cv::Mat mask = crop_mask(cv::Mat(10, 10, CV_32F, cv::Scalar(c.value)), c.box);
  ASSERT_EQ(mask.type(), CV_8U);
  ASSERT_EQ(mask.size(), cv::Size(10, 10));
  EXPECT_EQ(cv::countNonZero(mask), c.on);
  EXPECT_EQ(cv::countNonZero(mask == 255), c.on);  // 0 or 255, nothing between
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, SegCropMask,
    testing::Values(CropCase{"Inside", 1.0f, {2, 3, 4, 5}, 20},
                    CropCase{"SumExactlyOneHalfIsOff", 0.5f, {2, 3, 4, 5}, 0},
                    CropCase{"JustAboveOneHalfIsOn", std::nextafter(0.5f, 1.0f), {2, 3, 4, 5}, 20},
                    CropCase{"NoLogisticFunction", 0.1f, {0, 0, 10, 10}, 0},
                    CropCase{"PastTheRightAndBottomEdgeStops", 1.0f, {6, 7, 10, 10}, 12},
                    CropCase{"NegativeOrigin", 1.0f, {-3, -3, 5, 5}, 4},
                    CropCase{"ZeroWidth", 1.0f, {4, 4, 0, 5}, 0},
                    CropCase{"WhollyOutside", 1.0f, {20, 20, 5, 5}, 0},
                    CropCase{"AtTheIntLimits", 1.0f, {2147483600, 0, 2147483647, 10}, 0}),
    [](const testing::TestParamInfo<CropCase>& info) { return std::string(info.param.name); });

TEST(SegCropMask, OnlyPixelsAboveOneHalfInsideTheBox) {
  cv::Mat sum(4, 4, CV_32F, cv::Scalar(0.0f));
  sum.at<float>(1, 1) = 0.75f;
  sum.at<float>(1, 2) = 0.5f;
  sum.at<float>(2, 2) = 2.0f;
  sum.at<float>(3, 3) = 9.0f;  // outside the box
  const cv::Mat mask = crop_mask(sum, {0, 0, 3, 3});
  EXPECT_EQ(mask.at<uint8_t>(1, 1), 255);
  EXPECT_EQ(mask.at<uint8_t>(1, 2), 0);
  EXPECT_EQ(mask.at<uint8_t>(2, 2), 255);
  EXPECT_EQ(mask.at<uint8_t>(3, 3), 0);
  EXPECT_EQ(cv::countNonZero(mask), 2);
}

TEST(SegPrototypeSum, WeighsEveryPlaneByItsCoefficient) {
  const cv::Mat sum = prototype_sum(rig_planes(), coefficients({{0, 1.0f}, {1, -0.5f}, {2, 0.25f}}), 160);
  ASSERT_EQ(sum.type(), CV_32F);
  ASSERT_EQ(sum.size(), cv::Size(160, 160));
  // 0 + 1 - 0.5 / 64 + 0.5 / 64 inside plane 0's square, 0 outside: exact in single precision.
  EXPECT_EQ(sum.at<float>(10, 30), 1.0f);
  EXPECT_EQ(sum.at<float>(29, 49), 1.0f);
  EXPECT_EQ(sum.at<float>(9, 30), 0.0f);
  EXPECT_EQ(sum.at<float>(10, 50), 0.0f);
  const cv::Mat high = prototype_sum(rig_planes(), coefficients({{31, 32.0f}}), 160);
  EXPECT_EQ(high.at<float>(0, 0), 15.5f);
}

TEST(SegPrototypeSum, AccumulatesPlaneByPlaneInSinglePrecision) {
  // (1e8 + 1) - 1e8 is 0 in single precision (1e8 + 1 rounds back to 1e8); any other order or a
  // wider sum would give 1.
  std::vector<cv::Mat> planes(32, cv::Mat(2, 2, CV_32F, cv::Scalar(1.0f)));
  const cv::Mat sum = prototype_sum(planes, coefficients({{0, 1e8f}, {1, 1.0f}, {2, -1e8f}}), 2);
  EXPECT_EQ(sum.at<float>(0, 0), 0.0f);
  const cv::Mat other = prototype_sum(planes, coefficients({{0, 1e8f}, {1, -1e8f}, {2, 1.0f}}), 2);
  EXPECT_EQ(other.at<float>(0, 0), 1.0f);
}

TEST(SegPrototypeSum, PlanesOfAnotherTypeAreConvertedFirst) {
  std::vector<cv::Mat> doubles;
  for (const cv::Mat& p : rig_planes()) {
    cv::Mat d;
    p.convertTo(d, CV_64F);
    doubles.push_back(d);
  }
  const std::vector<float> c = coefficients({{0, 1.0f}, {5, -0.3f}, {9, 0.7f}});
  const cv::Mat sum = prototype_sum(doubles, c, 160);
  ASSERT_EQ(sum.type(), CV_32F);
  EXPECT_EQ(cv::norm(sum, prototype_sum(rig_planes(), c, 160), cv::NORM_INF), 0.0);
}

TEST(SegObjectMask, SquareOfThePrototypesInsideTheBox) {
  // Identity mapping: the 160 x 160 square (rows 10..29, columns 30..49) becomes rows 40..119 and
  // columns 120..199 of the 640 x 640 letterbox, softened at its edges by the bilinear resize.
  const cv::Mat mask = object_mask(rig_planes(), coefficients({{0, 1.0f}, {1, -0.5f}, {2, 0.25f}}), 160,
                                   {104, 24, 120, 120}, {640, 640}, affine(1, 0, 0, 0, 1, 0), {640, 640});
  ASSERT_EQ(mask.type(), CV_8U);
  ASSERT_EQ(mask.size(), cv::Size(640, 640));
  EXPECT_EQ(mask.at<uint8_t>(80, 160), 255);
  EXPECT_EQ(mask.at<uint8_t>(42, 122), 255);
  EXPECT_EQ(mask.at<uint8_t>(117, 197), 255);
  EXPECT_EQ(mask.at<uint8_t>(36, 160), 0);
  EXPECT_EQ(mask.at<uint8_t>(80, 116), 0);
  EXPECT_EQ(mask.at<uint8_t>(300, 300), 0);
  const int on = cv::countNonZero(mask);
  EXPECT_GE(on, 78 * 78);
  EXPECT_LE(on, 82 * 82);
}

TEST(SegObjectMask, CropStopsAtTheBox) {
  // A sum of 15.5 everywhere: the mask is the box, clipped at the letterbox's edge.
  const cv::Mat mask = object_mask(rig_planes(), coefficients({{31, 32.0f}}), 160, {600, 610, 100, 100},
                                   {640, 640}, affine(1, 0, 0, 0, 1, 0), {640, 640});
  EXPECT_EQ(cv::countNonZero(mask), 40 * 30);
  EXPECT_EQ(mask.at<uint8_t>(639, 639), 255);
  EXPECT_EQ(mask.at<uint8_t>(609, 620), 0);
}

TEST(SegObjectMask, BoxInsideTheTopBarLeavesNothingInThePicture) {
  // 1280 x 720 picture, 640 x 640 input: letterbox rows 0..139 are fill. The square lies in rows
  // 40..119, so nothing of it reaches the picture.
  const cv::Mat mask = object_mask(rig_planes(), coefficients({{0, 1.0f}, {1, -0.5f}, {2, 0.25f}}), 160,
                                   {104, 24, 120, 120}, {640, 640}, affine(2, 0, 0, 0, 2, -280), {1280, 720});
  ASSERT_EQ(mask.size(), cv::Size(1280, 720));
  EXPECT_EQ(cv::countNonZero(mask), 0);
}

TEST(SegObjectMask, WarpedBackIntoThePicture) {
  // Box (368, 368, 240, 240) of the letterbox is (736, 456, 480, 480) in the picture, cut by its
  // bottom edge at row 719; the warp softens the edges (values between 0 and 255).
  const cv::Mat mask = object_mask(rig_planes(), coefficients({{31, 32.0f}}), 160, {368, 368, 240, 240},
                                   {640, 640}, affine(2, 0, 0, 0, 2, -280), {1280, 720});
  EXPECT_EQ(mask.at<uint8_t>(600, 900), 255);
  EXPECT_EQ(mask.at<uint8_t>(719, 1214), 255);
  EXPECT_EQ(mask.at<uint8_t>(450, 900), 0);
  EXPECT_EQ(mask.at<uint8_t>(600, 1220), 0);
  const int on = cv::countNonZero(mask);
  EXPECT_GE(on, 478 * 262);
  EXPECT_LE(on, 482 * 266);
}

// The mask as the plain steps make it: the whole sum resized, cropped, the whole picture warped.
cv::Mat whole_mask(const std::vector<cv::Mat>& planes, const std::vector<float>& coefficients, int B,
                   const cv::Rect& box, cv::Size letterbox, const cv::Mat& inverse, cv::Size picture) {
  cv::Mat sum = prototype_sum(planes, coefficients, B);
  cv::resize(sum, sum, letterbox, 0, 0, cv::INTER_LINEAR);
  cv::Mat mask = crop_mask(sum, box);
  cv::warpAffine(mask, mask, inverse, picture, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
  return mask;
}

TEST(SegObjectMask, ComputingOnlyRoundTheBoxChangesNoPixel) {
  // Smooth random planes, so that the masks have curved edges; boxes inside, across the edges
  // and outside the letterbox; pictures whose scales are and are not exact.
  std::vector<cv::Mat> planes;
  cv::RNG rng(77);
  for (int j = 0; j < 32; ++j) {
    cv::Mat small(10, 10, CV_32F);
    rng.fill(small, cv::RNG::UNIFORM, -1.0, 1.0);
    cv::Mat p;
    cv::resize(small, p, cv::Size(160, 160), 0, 0, cv::INTER_CUBIC);
    planes.push_back(p);
  }
  const cv::Rect boxes[] = {{104, 24, 120, 120}, {0, 0, 640, 640}, {-30, 500, 200, 300}, {600, -5, 80, 90},
                            {317, 211, 3, 2},    {639, 639, 1, 1}, {700, 10, 20, 20}};
  for (const cv::Size picture :
       {cv::Size(640, 640), cv::Size(1280, 720), cv::Size(1000, 563), cv::Size(333, 999), cv::Size(64, 48)}) {
    cv::Mat source(picture, CV_8UC3, cv::Scalar(0, 0, 0));
    cv::Mat letterbox;
    cv::Mat inverse;
    Yolov11_Seg::preprocess_warpAffine(source, letterbox, inverse, 640, 640);
    for (const cv::Rect& box : boxes) {
      const std::vector<float> c = coefficients({{0, 1.5f}, {3, -1.0f}, {7, 0.75f}, {20, 1.0f}});
      const cv::Mat fast = object_mask(planes, c, 160, box, {640, 640}, inverse, picture);
      const cv::Mat plain = whole_mask(planes, c, 160, box, {640, 640}, inverse, picture);
      ASSERT_EQ(fast.size(), plain.size());
      EXPECT_EQ(cv::norm(fast, plain, cv::NORM_INF), 0.0) << picture << " " << box;
    }
  }
}

TEST(SegObjectMask, ScalesThatAreNotPowersOfTwoTakeTheWholeSum) {
  // A 480-wide letterbox of 160 planes (scale 3) and a 100 x 100 one of 8 (12.5).
  std::vector<cv::Mat> planes = rig_planes();
  const std::vector<float> c = coefficients({{0, 1.0f}, {1, -0.5f}, {2, 0.25f}});
  const cv::Mat identity = affine(1, 0, 0, 0, 1, 0);
  for (const cv::Size letterbox : {cv::Size(480, 480), cv::Size(480, 320)}) {
    const cv::Rect box(50, 20, 200, 150);
    EXPECT_EQ(cv::norm(object_mask(planes, c, 160, box, letterbox, identity, letterbox),
                       whole_mask(planes, c, 160, box, letterbox, identity, letterbox), cv::NORM_INF),
              0.0)
        << letterbox;
  }
  std::vector<cv::Mat> small(32, cv::Mat(8, 8, CV_32F, cv::Scalar(0.0f)));
  small[0] = cv::Mat(8, 8, CV_32F, cv::Scalar(0.0f));
  small[0](cv::Rect(2, 2, 3, 3)).setTo(1.0f);
  EXPECT_EQ(
      cv::norm(object_mask(small, c, 8, {0, 0, 100, 100}, {100, 100}, identity, {100, 100}),
               whole_mask(small, c, 8, {0, 0, 100, 100}, {100, 100}, identity, {100, 100}), cv::NORM_INF),
      0.0);
}

struct MapCase {
  const char* name;
  cv::Rect box;
  cv::Mat matrix;
  cv::Rect mapped;
};

void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

class SegTransformRect : public testing::TestWithParam<MapCase> {};

TEST_P(SegTransformRect, MapsBothCornersAndRoundsHalvesToEven) {
  const MapCase& c = GetParam();
  EXPECT_EQ(Yolov11_Seg::transformRect(c.box, c.matrix), c.mapped);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, SegTransformRect,
    testing::Values(
        MapCase{
            "IntoA1280x720Picture", {100, 200, 50, 60}, affine(2, 0, 0, 0, 2, -280), {200, 120, 100, 120}},
        // Mostly in the top fill bar: partly above the picture, not clipped.
        MapCase{"AboveThePicture", {104, 24, 120, 120}, affine(2, 0, 0, 0, 2, -280), {208, -232, 240, 240}},
        // Corners at x 10.5 and 11.5 and y 11.5 and 12.5: 10, 12, 12, 12.
        MapCase{"HalvesRoundToEven", {10, 10, 1, 1}, affine(1, 0, 0.5f, 0, 1, 1.5f), {10, 12, 2, 0}},
        MapCase{"NegativeHalves", {-3, -4, 2, 2}, affine(1, 0, 0.5f, 0, 1, 0.5f), {-2, -4, 2, 2}},
        // A mirroring matrix swaps the corners: the smaller values make the origin.
        MapCase{"MirroredCornersAreOrdered", {10, 0, 20, 5}, affine(-1, 0, 100, 0, 1, 0), {70, 0, 20, 5}},
        MapCase{"Identity", {7, 8, 9, 10}, affine(1, 0, 0, 0, 1, 0), {7, 8, 9, 10}}),
    [](const testing::TestParamInfo<MapCase>& info) { return std::string(info.param.name); });

TEST(SegTransformRect, HugeCornersSaturate) {
  const cv::Rect r = Yolov11_Seg::transformRect({0, 0, 100, 100}, affine(1e9f, 0, 0, 0, 1e9f, -3e9f));
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, INT32_MIN);
  EXPECT_EQ(r.width, INT32_MAX);
  EXPECT_GE(r.height, 0);
}

struct LetterboxCase {
  const char* name;
  int cols;
  int rows;
  cv::Mat inverse;
  int top;  // rows of fill above the picture (and below it)
  int left;
};

void PrintTo(const LetterboxCase& c, std::ostream* os) { *os << c.name; }

class SegLetterbox : public testing::TestWithParam<LetterboxCase> {};

TEST_P(SegLetterbox, CentresThePictureBetweenGreyBars) {
  const LetterboxCase& c = GetParam();
  cv::Mat picture(c.rows, c.cols, CV_8UC3, cv::Scalar(10, 20, 30));
  cv::Mat letterbox;
  cv::Mat inverse;
  Yolov11_Seg::preprocess_warpAffine(picture, letterbox, inverse, 640, 640);
  ASSERT_EQ(letterbox.size(), cv::Size(640, 640));
  ASSERT_EQ(letterbox.type(), CV_8UC3);
  ASSERT_EQ(inverse.type(), CV_32F);
  EXPECT_EQ(cv::norm(inverse, c.inverse, cv::NORM_INF), 0.0) << inverse;
  const cv::Vec3b grey(114, 114, 114);
  const cv::Vec3b inside(10, 20, 30);
  EXPECT_EQ(letterbox.at<cv::Vec3b>(320, 320), inside);
  if (c.top > 0) {
    EXPECT_EQ(letterbox.at<cv::Vec3b>(0, 320), grey);
    // The rows at the picture's edge mix fill and picture (bilinear); two rows off they do not.
    EXPECT_EQ(letterbox.at<cv::Vec3b>(c.top - 2, 320), grey);
    EXPECT_EQ(letterbox.at<cv::Vec3b>(c.top + 1, 320), inside);
    EXPECT_EQ(letterbox.at<cv::Vec3b>(639 - c.top - 1, 320), inside);
    EXPECT_EQ(letterbox.at<cv::Vec3b>(639 - c.top + 2, 320), grey);
  }
  if (c.left > 0) {
    EXPECT_EQ(letterbox.at<cv::Vec3b>(320, c.left - 2), grey);
    EXPECT_EQ(letterbox.at<cv::Vec3b>(320, c.left + 1), inside);
    EXPECT_EQ(letterbox.at<cv::Vec3b>(320, 639 - c.left + 2), grey);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, SegLetterbox,
    testing::Values(LetterboxCase{"Wide1280x720", 1280, 720, affine(2, 0, 0, 0, 2, -280), 140, 0},
                    LetterboxCase{"Enlarged320x240", 320, 240, affine(0.5f, 0, 0, 0, 0.5f, -40), 80, 0},
                    LetterboxCase{"Tall360x720", 360, 720, affine(1.125f, 0, -180, 0, 1.125f, 0), 0, 160},
                    LetterboxCase{"InputSize", 640, 640, affine(1, 0, 0, 0, 1, 0), 0, 0}),
    [](const testing::TestParamInfo<LetterboxCase>& info) { return std::string(info.param.name); });

}  // namespace
