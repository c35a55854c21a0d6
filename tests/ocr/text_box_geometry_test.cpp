// Corner orders, box and polygon scores, and the unclip expansion of DB text boxes.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "postprocess.hpp"

namespace {

using Corners = std::vector<std::vector<float>>;
using IntCorners = std::vector<std::vector<int>>;

// Side lengths of a rotated rectangle, shorter first.
std::pair<float, float> sides(const cv::RotatedRect& r) {
  return {std::min(r.size.width, r.size.height), std::max(r.size.width, r.size.height)};
}

TEST(GetMiniBoxes, AxisParallelRectangleGivesCornersClockwiseFromTopLeft) {
  float longer = 0.0f;
  const Corners c = GetMiniBoxes(cv::RotatedRect(cv::Point2f(5, 2), cv::Size2f(10, 4), 0), longer);
  EXPECT_EQ(c, (Corners{{0, 0}, {10, 0}, {10, 4}, {0, 4}}));
  EXPECT_EQ(longer, 10.0f);
}

TEST(GetMiniBoxes, LongerSideIgnoresTheAngle) {
  for (float angle : {0.0f, 17.0f, 45.0f, 90.0f, -30.0f}) {
    float longer = 0.0f;
    GetMiniBoxes(cv::RotatedRect(cv::Point2f(20, 20), cv::Size2f(2, 7), angle), longer);
    EXPECT_EQ(longer, 7.0f) << angle;
  }
}

TEST(GetMiniBoxes, RotatedRectangleTopCornersAreTheHigherOfEachPair) {
  float longer = 0.0f;
  const Corners c = GetMiniBoxes(cv::RotatedRect(cv::Point2f(50, 50), cv::Size2f(40, 10), 30), longer);
  ASSERT_EQ(c.size(), 4u);
  // Left pair: smaller x; top-left above bottom-left. Right pair likewise.
  EXPECT_LT(c[0][0], c[1][0]);
  EXPECT_LT(c[3][0], c[2][0]);
  EXPECT_LE(c[0][1], c[3][1]);
  EXPECT_LE(c[1][1], c[2][1]);
  EXPECT_NEAR(
      std::hypot(c[1][0] - c[0][0], c[1][1] - c[0][1]) + std::hypot(c[3][0] - c[0][0], c[3][1] - c[0][1]),
      50.0, 1e-3);
}

TEST(OrderPointsClockwise, Cases) {
  struct Case {
    IntCorners in, out;
  };
  const Case cases[] = {
      {{{10, 4}, {0, 0}, {10, 0}, {0, 4}}, {{0, 0}, {10, 0}, {10, 4}, {0, 4}}},
      // Pairs go by x alone; on equal y the first of a pair stays on top.
      {{{6, 3}, {0, 0}, {1, 0}, {5, 3}}, {{0, 0}, {5, 3}, {6, 3}, {1, 0}}},
      // Equal x keeps the input order (stable sort): (3, 8) before (3, 2) -> swapped by y.
      {{{3, 8}, {3, 2}, {9, 1}, {9, 7}}, {{3, 2}, {9, 1}, {9, 7}, {3, 8}}},
  };
  for (const Case& c : cases) EXPECT_EQ(OrderPointsClockwise(c.in), c.out);
}

TEST(GetContourArea, RectangleDistance) {
  float distance = 0.0f;
  GetContourArea({{0, 0}, {10, 0}, {10, 4}, {0, 4}}, 1.5f, distance);
  EXPECT_EQ(distance, 1.5f * 40.0f / 28.0f);
  EXPECT_NEAR(distance, 2.142857f, 1e-6f);
}

TEST(UnClip, RectangleGrowsByTheRoundedDistance) {
  Corners box{{0, 0}, {10, 0}, {10, 4}, {0, 4}};
  const cv::RotatedRect r = UnClip(box, 1.5f);
  EXPECT_EQ(sides(r), std::make_pair(8.0f, 14.0f));
  float longer = 0.0f;
  EXPECT_EQ(GetMiniBoxes(r, longer), (Corners{{-2, -2}, {12, -2}, {12, 6}, {-2, 6}}));
  EXPECT_EQ(box, (Corners{{0, 0}, {10, 0}, {10, 4}, {0, 4}}));
}

TEST(UnClip, NoOffsetGivesTheUnitRectangle) {
  const Corners cases[] = {
      {{0, 0}, {5, 0}, {10, 0}},  // no area: Clipper yields nothing
      {{3, 3}, {3, 3}, {3, 3}},   // no perimeter: no distance at all
      {{1, 1}, {std::numeric_limits<float>::quiet_NaN(), 2}, {4, 4}},
  };
  for (Corners c : cases) {
    const cv::RotatedRect r = UnClip(c, 1.5f);
    EXPECT_EQ(r.center, cv::Point2f(0, 0));
    EXPECT_EQ(r.size, cv::Size2f(1, 1));
    EXPECT_EQ(r.angle, 0.0f);
  }
}

// Ratios whose distance no 32-bit coordinate can use: the offset is bounded, so the call
// neither exhausts the memory nor throws Clipper's range error, and the rectangle still grows
// (or, shrunk by more than its size, vanishes).
TEST(UnClip, HugeRatiosAreBoundedByTheCoordinateRange) {
  const struct {
    const char* name;
    float ratio;
    bool grows;
  } cases[] = {
      {"1e18", 1e18f, true},
      {"1e19", 1e19f, true},
      {"1e30", 1e30f, true},
      {"-1e19", -1e19f, false},
      // A distance that overflows single precision is no distance: no offset at all.
      {"max", 3.4e38f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Corners box{{0, 0}, {10, 0}, {10, 4}, {0, 4}};
    cv::RotatedRect r;
    ASSERT_NO_THROW(r = UnClip(box, c.ratio));
    if (c.grows) {
      EXPECT_GT(r.size.width, 1e9f);
      EXPECT_GT(r.size.height, 1e9f);
    } else {
      EXPECT_EQ(r.size, cv::Size2f(1, 1));
    }
  }
}

// Column x holds x / 10.
cv::Mat column_ramp(int cols, int rows) {
  cv::Mat m(rows, cols, CV_32FC1);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) m.at<float>(y, x) = static_cast<float>(x) / 10.0f;
  return m;
}

TEST(BoxScoreFast, Cases) {
  struct Case {
    Corners box;
    float expected;
  };
  const Case cases[] = {
      {{{2, 1}, {4, 1}, {4, 3}, {2, 3}}, (0.2f + 0.3f + 0.4f) / 3},
      // Partly left of the map: only columns 0 to 3 count.
      {{{-5, 2}, {3, 2}, {3, 5}, {-5, 5}}, (0.0f + 0.1f + 0.2f + 0.3f) / 4},
      // Fractional corners: bounds by floor and ceiling, filled points truncated.
      {{{2.7f, 1.2f}, {4.9f, 1.2f}, {4.9f, 3.9f}, {2.7f, 3.9f}}, (0.2f + 0.3f + 0.4f) / 3},
      // Wholly right of the map: one column along the edge, nothing filled.
      {{{20, 2}, {25, 2}, {25, 5}, {20, 5}}, 0.0f},
  };
  const cv::Mat map = column_ramp(10, 8);
  for (const Case& c : cases) EXPECT_FLOAT_EQ(BoxScoreFast(c.box, map), c.expected);

  const cv::Mat ones(8, 10, CV_32FC1, cv::Scalar(1));
  EXPECT_EQ(BoxScoreFast({{-3, -3}, {0, -3}, {0, 0}, {-3, 0}}, ones), 1.0f);
  EXPECT_EQ(BoxScoreFast({{1.5f, 2}, {30, 2}, {30, 40}, {1.5f, 40}}, ones), 1.0f);
}

TEST(PolygonScoreAcc, MasksThePolygonNotItsBoundingRectangle) {
  // An L of ones in a zero map; its bounding rectangle is mostly zeros.
  cv::Mat map = cv::Mat::zeros(20, 20, CV_32FC1);
  map(cv::Rect(2, 2, 3, 12)).setTo(1.0f);
  map(cv::Rect(2, 11, 12, 3)).setTo(1.0f);
  const std::vector<cv::Point> ell{{2, 2}, {4, 2}, {4, 11}, {13, 11}, {13, 13}, {2, 13}};
  EXPECT_EQ(PolygonScoreAcc(ell, map), 1.0f);
  EXPECT_LT(BoxScoreFast({{2, 2}, {13, 2}, {13, 13}, {2, 13}}, map), 0.5f);
  EXPECT_EQ(PolygonScoreAcc({}, map), 0.0f);
}

TEST(Mat2Vector, RowsInOrder) {
  const cv::Mat m = (cv::Mat_<float>(2, 3) << 1, 2, 3, 4, 5, 6);
  EXPECT_EQ(Mat2Vector(m), (Corners{{1, 2, 3}, {4, 5, 6}}));
}

TEST(Clamp, MaxIsTestedFirst) {
  struct Case {
    int x, lo, hi, out;
  };
  const Case cases[] = {{5, 0, 3, 3}, {-1, 0, 3, 0}, {2, 0, 3, 2}, {3, 4, 2, 2}, {1, 4, 2, 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(clamp(c.x, c.lo, c.hi), c.out);
    EXPECT_EQ(clampf(static_cast<float>(c.x), static_cast<float>(c.lo), static_cast<float>(c.hi)),
              static_cast<float>(c.out));
  }
  EXPECT_TRUE(std::isnan(clampf(std::numeric_limits<float>::quiet_NaN(), 0, 1)));
}

TEST(Xsort, StrictlyLessOnX) {
  EXPECT_TRUE(XsortFp32({1, 9}, {2, 0}));
  EXPECT_FALSE(XsortFp32({2, 0}, {2, 9}));
  EXPECT_TRUE(XsortInt({1, 9}, {2, 0}));
  EXPECT_FALSE(XsortInt({2, 0}, {2, 9}));
}

}  // namespace
