// Boxes and lines at any coordinates: OpenCV's own pixels near the picture, no overflow far out.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include <opencv2/imgproc.hpp>

#include "clipped_drawing.hpp"

namespace {

// Compares the clipped drawing functions with OpenCV's own on a small black picture. Each Segment
// row holds the points under test and a nearer pair that OpenCV can handle; the rectangle test
// compares pixels for every row, the line test only where both pairs are equal. The separate tests
// cover a segment that misses the picture and the saturating addition.
struct Segment {
  std::string name;
  cv::Point a, b;
  cv::Point near_a, near_b;  // the same picture pixels from coordinates OpenCV can take
  int thickness;
};

class ClippedDrawing : public testing::TestWithParam<Segment> {};

// 44 rows by 60 columns, so x runs from 0 to 59 and y from 0 to 43.
cv::Mat blank() { return cv::Mat(44, 60, CV_8UC3, cv::Scalar(0, 0, 0)); }

TEST_P(ClippedDrawing, RectangleHasThePixelsOfItsNearCorners) {
  const Segment& s = GetParam();
  cv::Mat got = blank(), want = blank();
  draw_clipped_rectangle(got, s.a, s.b, cv::Scalar(1, 2, 3), s.thickness);
  cv::rectangle(want, s.near_a, s.near_b, cv::Scalar(1, 2, 3), s.thickness, cv::LINE_8, 0);
  // NORM_INF is the largest difference in any channel, so 0 means identical pictures.
  EXPECT_EQ(cv::norm(got, want, cv::NORM_INF), 0.0);
}

TEST_P(ClippedDrawing, LineNeverFailsAndKeepsOpenCvsPixelsNearThePicture) {
  const Segment& s = GetParam();
  cv::Mat got = blank();
  draw_clipped_line(got, s.a, s.b, cv::Scalar(1, 2, 3), s.thickness);
  // Moving an end point can change a line's slope and so its pixels, unlike a rectangle's
  // axis-parallel edges. The rows with replaced points therefore check only that the call returns.
  if (s.a == s.near_a && s.b == s.near_b) {
    cv::Mat want = blank();
    cv::line(want, s.a, s.b, cv::Scalar(1, 2, 3), s.thickness, cv::LINE_8, 0);
    EXPECT_EQ(cv::norm(got, want, cv::NORM_INF), 0.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClippedDrawing,
    testing::Values(
        Segment{"Inside", {5, 6}, {50, 30}, {5, 6}, {50, 30}, 3},
        Segment{"PartlyOutside", {-300, 6}, {50, 900}, {-300, 6}, {50, 900}, 2},
        // A bone from a point at the int limit on a one-column picture: SIGFPE in
        // cv::line itself.
        Segment{"AtTheIntLimitAbove", {0, INT_MIN}, {-21, 0}, {0, -20000}, {-21, 0}, 2},
        Segment{
            "AtTheIntLimits", {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, {-20000, -20000}, {20000, 20000}, 3},
        Segment{"FarLeftToInside", {INT_MIN + 7, 10}, {50, 20}, {-20000, 10}, {50, 20}, 3}),
    [](const testing::TestParamInfo<Segment>& info) { return info.param.name; });

TEST(ClippedDrawing, SegmentPassingFarFromThePictureDrawsNothing) {
  cv::Mat got = blank();
  // The x distance is 4294967295, which does not fit in an int.
  draw_clipped_line(got, {INT_MIN, -100000}, {INT_MAX, -100000}, cv::Scalar(9, 9, 9), 2);
  // countNonZero takes one channel, so the three are laid side by side first.
  EXPECT_EQ(cv::countNonZero(got.reshape(1)), 0);
}

TEST(ClippedDrawing, AddSaturatedHoldsTheIntRange) {
  EXPECT_EQ(add_saturated(INT_MAX, 5), INT_MAX);
  EXPECT_EQ(add_saturated(INT_MIN, -5), INT_MIN);
  EXPECT_EQ(add_saturated(20, -5), 15);
}

}  // namespace
