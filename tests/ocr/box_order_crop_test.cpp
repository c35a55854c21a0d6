// Reading order of text boxes and their upright cut-outs, on pictures whose pixels encode
// their own position.
#include <array>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "ppocr.hpp"

namespace {

using Box = std::array<int, 8>;

// An axis-parallel box with its first corner at (x, y).
Box box_at(int x, int y, int w = 30, int h = 10) { return {x, y, x + w, y, x + w, y + h, x, y + h}; }

std::vector<std::array<int, 2>> first_corners(const std::vector<Box>& boxes) {
  std::vector<std::array<int, 2>> out;
  for (const Box& b : boxes) out.push_back({b[0], b[1]});
  return out;
}

TEST(CompareBox, HigherFirstThenFurtherLeft) {
  EXPECT_TRUE(CompareBox(box_at(100, 5), box_at(0, 6)));
  EXPECT_TRUE(CompareBox(box_at(3, 6), box_at(4, 6)));
  EXPECT_FALSE(CompareBox(box_at(4, 6), box_at(4, 6)));
  EXPECT_FALSE(CompareBox(box_at(0, 7), box_at(100, 6)));
}

TEST(SortBoxes, Cases) {
  struct Case {
    const char* name;
    std::vector<std::array<int, 2>> in, out;
  };
  const Case cases[] = {
      {"same line moves left", {{100, 50}, {20, 55}, {300, 10}}, {{300, 10}, {20, 55}, {100, 50}}},
      {"10 rows apart is another line", {{100, 60}, {20, 50}}, {{20, 50}, {100, 60}}},
      {"10 rows apart, right first", {{20, 60}, {100, 50}}, {{100, 50}, {20, 60}}},
      {"one line of three", {{300, 50}, {200, 51}, {100, 52}}, {{100, 52}, {200, 51}, {300, 50}}},
      {"single box", {{7, 8}}, {{7, 8}}},
      {"two lines", {{50, 100}, {10, 104}, {90, 0}, {40, 3}}, {{40, 3}, {90, 0}, {10, 104}, {50, 100}}},
  };
  for (const Case& c : cases) {
    std::vector<Box> boxes;
    for (const auto& p : c.in) boxes.push_back(box_at(p[0], p[1]));
    SortBoxes(&boxes);
    EXPECT_EQ(first_corners(boxes), c.out) << c.name;
    for (const Box& b : boxes) EXPECT_EQ(b, box_at(b[0], b[1])) << c.name;  // boxes move whole
  }
  std::vector<Box> none;
  SortBoxes(&none);
  EXPECT_TRUE(none.empty());
  SortBoxes(nullptr);
}

// Blue = x, green = y, red = 255, so that black marks pixels from outside the picture.
cv::Mat position_picture(int cols, int rows) {
  cv::Mat m(rows, cols, CV_8UC3);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) m.at<cv::Vec3b>(y, x) = cv::Vec3b(x, y, 255);
  return m;
}

TEST(GetRotateCropImage, AxisParallelBoxIsCutUnchanged) {
  const cv::Mat picture = position_picture(200, 100);
  const cv::Mat before = picture.clone();
  const cv::Mat crop = GetRotateCropImage(picture, {10, 10, 110, 10, 110, 40, 10, 40});
  ASSERT_EQ(crop.type(), CV_8UC3);
  ASSERT_EQ(crop.cols, 100);
  ASSERT_EQ(crop.rows, 30);
  for (int r = 0; r < crop.rows; ++r)
    for (int c = 0; c < crop.cols; ++c)
      ASSERT_EQ(crop.at<cv::Vec3b>(r, c), cv::Vec3b(10 + c, 10 + r, 255)) << r << " " << c;
  EXPECT_EQ(cv::norm(picture, before, cv::NORM_INF), 0.0);
}

TEST(GetRotateCropImage, TallCutOutsAreTurnedCounterClockwise) {
  const cv::Mat picture = position_picture(100, 100);
  // 20 wide, 30 high: 30 >= 1.5 x 20.
  const cv::Mat turned = GetRotateCropImage(picture, {10, 10, 30, 10, 30, 40, 10, 40});
  ASSERT_EQ(turned.cols, 30);
  ASSERT_EQ(turned.rows, 20);
  // Row r of the result is column 19 - r of the upright cut; its column c is row c.
  for (int r = 0; r < turned.rows; ++r)
    for (int c = 0; c < turned.cols; ++c)
      ASSERT_EQ(turned.at<cv::Vec3b>(r, c), cv::Vec3b(29 - r, 10 + c, 255)) << r << " " << c;

  const cv::Mat upright = GetRotateCropImage(picture, {10, 10, 30, 10, 30, 39, 10, 39});
  EXPECT_EQ(upright.cols, 20);
  EXPECT_EQ(upright.rows, 29);
  EXPECT_EQ(upright.at<cv::Vec3b>(0, 19), cv::Vec3b(29, 10, 255));
}

TEST(GetRotateCropImage, BoxPastTheRightEdgeIsBlackOutsideTheRegion) {
  const cv::Mat picture = position_picture(100, 60);
  const cv::Mat crop = GetRotateCropImage(picture, {80, 10, 120, 10, 120, 30, 80, 30});
  ASSERT_EQ(crop.cols, 40);
  ASSERT_EQ(crop.rows, 20);
  // The region ends before the last column (99): columns 80 to 98 come from the picture.
  for (int r = 0; r < crop.rows; ++r) {
    for (int c = 0; c < crop.cols; ++c) {
      const cv::Vec3b expected = c < 19 ? cv::Vec3b(80 + c, 10 + r, 255) : cv::Vec3b(0, 0, 0);
      ASSERT_EQ(crop.at<cv::Vec3b>(r, c), expected) << r << " " << c;
    }
  }
}

TEST(GetRotateCropImage, RotatedBoxIsWarpedUpright) {
  const cv::Mat picture = position_picture(120, 100);
  // Corners (50, 10), (90, 50), (70, 70), (30, 30): sides 56.6 and 28.3.
  const cv::Mat crop = GetRotateCropImage(picture, {50, 10, 90, 50, 70, 70, 30, 30});
  ASSERT_EQ(crop.cols, 56);
  ASSERT_EQ(crop.rows, 28);
  const auto near = [](const cv::Vec3b& a, int x, int y) {
    return std::abs(a[0] - x) <= 1 && std::abs(a[1] - y) <= 1 && a[2] == 255;
  };
  EXPECT_TRUE(near(crop.at<cv::Vec3b>(0, 0), 50, 10)) << crop.at<cv::Vec3b>(0, 0);
  // Along the top row the picture runs down and to the right at 45 degrees.
  const cv::Vec3b mid = crop.at<cv::Vec3b>(0, 28);
  EXPECT_TRUE(near(mid, 50 + 20, 10 + 20)) << mid;
  const cv::Vec3b left = crop.at<cv::Vec3b>(27, 0);
  EXPECT_TRUE(near(left, 50 - 19, 10 + 19)) << left;
}

TEST(GetRotateCropImage, EmptyRegionOrTargetGivesAnEmptyImage) {
  const cv::Mat picture = position_picture(100, 60);
  const Box cases[] = {
      {200, 200, 240, 200, 240, 220, 200, 220},  // wholly outside
      {-50, 10, -10, 10, -10, 30, -50, 30},      // wholly left: region clamped to one column
      {10, 10, 10, 10, 10, 30, 10, 30},          // no width
      {10, 10, 10, 10, 30, 40, 10, 40},          // corners 0 and 1 coincide: target width 0
  };
  for (const Box& b : cases) EXPECT_TRUE(GetRotateCropImage(picture, b).empty()) << b[0] << " " << b[2];
  EXPECT_TRUE(GetRotateCropImage(cv::Mat(), box_at(0, 0)).empty());
}

// Corners from anywhere: the target is bounded by twice the picture's longer side, its
// proportions kept, instead of a warp onto gigabytes of black.
TEST(GetRotateCropImage, FarCornersGiveATargetThePictureCanFill) {
  const cv::Mat picture = position_picture(100, 100);
  const struct {
    const char* name;
    Box box;
    cv::Size size;  // of the result; empty for none
  } cases[] = {
      {"IntMaxWide", {0, 0, 2147483647, 0, 2147483647, 10, 0, 10}, cv::Size()},
      {"TenTimesThePicture", {0, 0, 1000, 0, 1000, 500, 0, 500}, cv::Size(200, 100)},
      {"TwiceThePicture", {0, 0, 200, 0, 200, 100, 0, 100}, cv::Size(200, 100)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat crop;
    ASSERT_NO_THROW(crop = GetRotateCropImage(picture, c.box));
    EXPECT_EQ(crop.size(), c.size);
  }
}

}  // namespace
