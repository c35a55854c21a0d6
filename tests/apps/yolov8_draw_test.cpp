// drawPred and drawSkeleton probed pixel by pixel on small pictures.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "draw.hpp"

namespace {

const cv::Vec3b kBlack(0, 0, 0);
const cv::Vec3b kRed(0, 0, 255);
const cv::Vec3b kGreen(0, 255, 0);

using morvane::kavra::Landmark;

YOLOv8_Detector::OBJ object(cv::Rect rect, std::string name = "") {
  YOLOv8_Detector::OBJ o;
  o.rect = rect;
  o.name = std::move(name);
  return o;
}

Landmark kp(int x, int y, float visibility) {
  Landmark l;
  l.x = x;
  l.y = y;
  l.visibility = visibility;
  return l;
}

int count(const cv::Mat& image, const cv::Vec3b& colour) {
  int n = 0;
  for (int y = 0; y < image.rows; ++y)
    for (int x = 0; x < image.cols; ++x) n += image.at<cv::Vec3b>(y, x) == colour;
  return n;
}

TEST(DrawPred, BoxIsRedThickAndNameGreenAboveIt) {
  cv::Mat image(120, 200, CV_8UC3, cv::Scalar(0, 0, 0));
  drawPred(image, object(cv::Rect(20, 60, 40, 30), "car"));
  // Edges from (20, 60) to (60, 90); thickness 3 covers two pixels either side of each line.
  for (const cv::Point p : {cv::Point(18, 75), cv::Point(22, 75), cv::Point(58, 75), cv::Point(62, 75),
                            cv::Point(40, 58), cv::Point(40, 62), cv::Point(40, 88), cv::Point(40, 92)}) {
    EXPECT_EQ(image.at<cv::Vec3b>(p), kRed) << p;
  }
  for (const cv::Point p : {cv::Point(17, 75), cv::Point(23, 75), cv::Point(57, 75), cv::Point(63, 75),
                            cv::Point(40, 63), cv::Point(40, 93), cv::Point(40, 75)}) {
    EXPECT_EQ(image.at<cv::Vec3b>(p), kBlack) << p;
  }
  // The name sits on the baseline 5 above the box from its left edge, at scale 2.0; the box
  // was drawn first, so the text is the only green and lies wholly above the box.
  cv::Mat expected(120, 200, CV_8UC3, cv::Scalar(0, 0, 0));
  cv::putText(expected, "car", cv::Point(20, 55), cv::FONT_HERSHEY_SIMPLEX, 2.0, cv::Scalar(0, 255, 0), 2,
              cv::LINE_8, false);
  const int text = count(expected, kGreen);
  EXPECT_GT(text, 100);
  EXPECT_EQ(count(image, kGreen), text);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 200; ++x) {
      if (expected.at<cv::Vec3b>(y, x) == kGreen) {
        ASSERT_EQ(image.at<cv::Vec3b>(y, x), kGreen) << x << "," << y;
      }
    }
  EXPECT_EQ(count(image(cv::Rect(0, 57, 200, 63)), kGreen), 0);
}

TEST(DrawPred, NameAtTheTopEdgeIsClipped) {
  cv::Mat image(60, 60, CV_8UC3, cv::Scalar(0, 0, 0));
  drawPred(image, object(cv::Rect(10, 2, 20, 20), "dog"));
  EXPECT_EQ(image.at<cv::Vec3b>(12, 10), kRed);
  EXPECT_EQ(count(image, kGreen), 0);
}

TEST(DrawPred, BoxesAtTheIntLimitsDrawOnlyWhatLiesInThePicture) {
  // Corners past the int range are held at its limits instead of overflowing.
  cv::Mat image(40, 40, CV_8UC3, cv::Scalar(0, 0, 0));
  drawPred(image, object(cv::Rect(INT32_MAX - 10, INT32_MIN + 2, 100, 100), "far"));
  EXPECT_EQ(count(image, kRed), 0);
  drawPred(image, object(cv::Rect(-5, -5, INT32_MAX, INT32_MAX), "big"));
  EXPECT_EQ(count(image, kGreen), 0);
}

TEST(DrawPred, KeypointVisibilityIsComparedAsDouble) {
  const float at = 0.3f;                         // slightly above 0.3 as a double
  const float below = std::nextafter(at, 0.0f);  // slightly below
  cv::Mat image(60, 100, CV_8UC3, cv::Scalar(0, 0, 0));
  auto o = object(cv::Rect(0, 0, 0, 0));
  o.kpts = {kp(20, 30, at), kp(50, 30, below), kp(80, 30, -1.0f)};
  drawPred(image, o);
  EXPECT_EQ(image.at<cv::Vec3b>(30, 20), kGreen);
  EXPECT_EQ(image.at<cv::Vec3b>(30, 24), kGreen);  // radius 4, filled
  EXPECT_EQ(image.at<cv::Vec3b>(30, 25), kBlack);
  EXPECT_EQ(image.at<cv::Vec3b>(30, 50), kBlack);
  EXPECT_EQ(image.at<cv::Vec3b>(30, 80), kBlack);
}

// 17 keypoints spread on a grid far apart, so lines are told from dots.
std::vector<Landmark> person(float visibility) {
  std::vector<Landmark> k;
  for (int j = 0; j < 17; ++j) k.push_back(kp(20 + (j % 5) * 60, 20 + (j / 5) * 60, visibility));
  return k;
}

cv::Point at(const std::vector<Landmark>& k, int j) { return cv::Point(k[j].x, k[j].y); }

TEST(DrawSkeleton, JoinsTheTablePairsOfVisiblePoints) {
  cv::Mat image(260, 300, CV_8UC3, cv::Scalar(0, 0, 0));
  auto o = object(cv::Rect(0, 0, 0, 0));
  o.kpts = person(0.9f);
  o.kpts[9].visibility = 0.2f;  // the left wrist is hidden: pair 7-9 is not drawn
  drawPred(image, o);
  EXPECT_EQ(image.at<cv::Vec3b>((at(o.kpts, 5) + at(o.kpts, 6)) / 2), kGreen);
  EXPECT_EQ(image.at<cv::Vec3b>(at(o.kpts, 9)), kBlack);

  // The same as drawing the dots and the lines of the table by hand.
  cv::Mat expected(260, 300, CV_8UC3, cv::Scalar(0, 0, 0));
  const int pairs[18][2] = {{0, 1},  {0, 2},   {1, 3},   {2, 4},   {4, 6},   {3, 5},
                            {5, 6},  {5, 7},   {6, 8},   {7, 9},   {8, 10},  {5, 11},
                            {6, 12}, {11, 13}, {12, 14}, {11, 12}, {13, 15}, {14, 16}};
  cv::rectangle(expected, cv::Point(0, 0), cv::Point(0, 0), cv::Scalar(0, 0, 255), 3, cv::LINE_8, 0);
  for (int j = 0; j < 17; ++j)
    if (j != 9) cv::circle(expected, at(o.kpts, j), 4, cv::Scalar(0, 255, 0), -1, cv::LINE_8, 0);
  for (const auto& p : pairs)
    if (p[0] != 9 && p[1] != 9)
      cv::line(expected, at(o.kpts, p[0]), at(o.kpts, p[1]), cv::Scalar(0, 255, 0), 2, cv::LINE_8, 0);
  EXPECT_EQ(cv::norm(image, expected, cv::NORM_INF), 0.0);
}

TEST(DrawSkeleton, OnlyPairsOfTheTableAreJoined) {
  struct Case {
    int a;
    int b;
    bool joined;
  };
  for (const Case& c : {Case{1, 2, false}, Case{0, 1, true}, Case{7, 9, true}, Case{9, 10, false},
                        Case{15, 16, false}, Case{14, 16, true}}) {
    cv::Mat image(260, 300, CV_8UC3, cv::Scalar(0, 0, 0));
    auto o = object(cv::Rect(0, 0, 0, 0));
    o.kpts = person(0.0f);
    o.kpts[c.a] = kp(40, 130, 1.0f);
    o.kpts[c.b] = kp(240, 130, 1.0f);
    drawPred(image, o);
    EXPECT_EQ(image.at<cv::Vec3b>(130, 140) == kGreen, c.joined) << c.a << "-" << c.b;
    EXPECT_EQ(image.at<cv::Vec3b>(130, 40), kGreen);
  }
}

TEST(DrawSkeleton, FewerThanSeventeenPointsGetDotsButNoLines) {
  cv::Mat image(260, 300, CV_8UC3, cv::Scalar(0, 0, 0));
  auto o = object(cv::Rect(0, 0, 0, 0));
  o.kpts = person(0.9f);
  o.kpts.resize(16);
  drawPred(image, o);
  EXPECT_EQ(image.at<cv::Vec3b>(at(o.kpts, 5)), kGreen);
  EXPECT_EQ(image.at<cv::Vec3b>((at(o.kpts, 5) + at(o.kpts, 6)) / 2), kBlack);
}

TEST(DrawPred, LaterObjectsCoverEarlierOnes) {
  cv::Mat image(100, 100, CV_8UC3, cv::Scalar(0, 0, 0));
  auto first = object(cv::Rect(10, 50, 30, 30));
  auto second = object(cv::Rect(0, 0, 0, 0));
  second.kpts = {kp(10, 65, 1.0f)};  // a dot on the first box's left edge
  drawPred(image, first);
  drawPred(image, second);
  EXPECT_EQ(image.at<cv::Vec3b>(65, 10), kGreen);
  EXPECT_EQ(image.at<cv::Vec3b>(75, 10), kRed);
}

}  // namespace
