// The face drawPred probed pixel by pixel: the red box, the green score label, the landmarks.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "face_draw.hpp"

namespace {

const cv::Vec3b kBlack(0, 0, 0);
const cv::Vec3b kRed(0, 0, 255);
const cv::Vec3b kGreen(0, 255, 0);

YOLOv8_face::Face_obj face(int x, int y, int w, int h, float score = 0.5f,
                           std::vector<morvane::kavra::Dim2d> landmarks = {}) {
  YOLOv8_face::Face_obj f;
  f.score = score;
  f.box = {{x, y}, {w, h}};
  f.landmarks = std::move(landmarks);
  return f;
}

int count(const cv::Mat& image, const cv::Vec3b& colour) {
  int n = 0;
  for (int y = 0; y < image.rows; ++y)
    for (int x = 0; x < image.cols; ++x) n += image.at<cv::Vec3b>(y, x) == colour;
  return n;
}

// The label as it should be drawn, alone on a black picture.
cv::Mat label(const cv::Size& size, const std::string& text, cv::Point origin) {
  cv::Mat m(size, CV_8UC3, cv::Scalar(0, 0, 0));
  cv::putText(m, text, origin, cv::FONT_HERSHEY_SIMPLEX, 1.0, cv::Scalar(0, 255, 0), 1, cv::LINE_8, false);
  return m;
}

TEST(FaceDrawPred, RedBoxAndScoreLabelAboveIt) {
  cv::Mat image(120, 200, CV_8UC3, cv::Scalar(0, 0, 0));
  drawPred(image, face(20, 60, 40, 30, 0.456f));
  for (const cv::Point p : {cv::Point(18, 75), cv::Point(22, 75), cv::Point(58, 75), cv::Point(62, 75),
                            cv::Point(40, 58), cv::Point(40, 62), cv::Point(40, 88), cv::Point(40, 92)}) {
    EXPECT_EQ(image.at<cv::Vec3b>(p), kRed) << p;
  }
  for (const cv::Point p : {cv::Point(17, 75), cv::Point(23, 75), cv::Point(40, 75), cv::Point(40, 93)}) {
    EXPECT_EQ(image.at<cv::Vec3b>(p), kBlack) << p;
  }
  // 0.456 reads "face:0.46", its baseline 5 above the box; it is the only green.
  const cv::Mat expected = label(image.size(), "face:0.46", cv::Point(20, 55));
  EXPECT_GT(count(expected, kGreen), 50);
  cv::Mat green;
  cv::inRange(image, cv::Scalar(0, 255, 0), cv::Scalar(0, 255, 0), green);
  cv::Mat expected_green;
  cv::inRange(expected, cv::Scalar(0, 255, 0), cv::Scalar(0, 255, 0), expected_green);
  EXPECT_EQ(cv::countNonZero(green != expected_green), 0);
}

TEST(FaceDrawPred, ScoresRoundToTwoDecimals) {
  struct Case {
    float score;
    const char* text;
  };
  for (const Case& c : {Case{0.456f, "face:0.46"}, Case{0.454f, "face:0.45"}, Case{1.0f, "face:1.00"},
                        Case{0.5f, "face:0.50"}}) {
    cv::Mat image(60, 200, CV_8UC3, cv::Scalar(0, 0, 0));
    drawPred(image, face(0, 40, 0, 0, c.score));
    cv::Mat expected = label(image.size(), c.text, cv::Point(0, 35));
    cv::rectangle(expected, cv::Point(0, 40), cv::Point(0, 40), cv::Scalar(0, 0, 255), 3, cv::LINE_8, 0);
    EXPECT_EQ(cv::norm(image, expected, cv::NORM_INF), 0.0) << c.text;
  }
}

TEST(FaceDrawPred, LabelAtTheTopEdgeIsCutOff) {
  cv::Mat image(60, 120, CV_8UC3, cv::Scalar(0, 0, 0));
  drawPred(image, face(10, 2, 40, 40, 0.9f));
  EXPECT_EQ(image.at<cv::Vec3b>(20, 10), kRed);
  EXPECT_EQ(count(image, kGreen), 0);  // baseline at y = -3: the whole label lies above the picture
}

TEST(FaceDrawPred, FiveFilledLandmarksAfterTheBox) {
  cv::Mat image(100, 200, CV_8UC3, cv::Scalar(0, 0, 0));
  // The first landmark sits on the box's left edge: the dot covers the box.
  drawPred(image, face(10, 60, 100, 30, 0.5f, {{10, 75}, {40, 20}, {80, 20}, {120, 20}, {160, 20}}));
  EXPECT_EQ(image.at<cv::Vec3b>(75, 10), kGreen);
  EXPECT_EQ(image.at<cv::Vec3b>(85, 10), kRed);
  for (int x : {40, 80, 120, 160}) {
    EXPECT_EQ(image.at<cv::Vec3b>(20, x), kGreen) << x;
    EXPECT_EQ(image.at<cv::Vec3b>(20, x + 4), kGreen) << x;  // radius 4, filled
    EXPECT_EQ(image.at<cv::Vec3b>(20, x + 5), kBlack) << x;
    EXPECT_EQ(image.at<cv::Vec3b>(16, x), kGreen) << x;
  }
}

TEST(FaceDrawPred, PointsAndBoxesOutsideThePictureAreClipped) {
  cv::Mat image(40, 40, CV_8UC3, cv::Scalar(0, 0, 0));
  drawPred(image,
           face(0, 0, 0, 0, 0.5f, {{-2, 20}, {-100, -100}, {41, 20}, {INT32_MAX, INT32_MIN}, {20, 20}}));
  EXPECT_EQ(image.at<cv::Vec3b>(20, 1), kGreen);   // a dot centred left of the picture, partly in it
  EXPECT_EQ(image.at<cv::Vec3b>(20, 38), kGreen);  // and right of it
  EXPECT_EQ(image.at<cv::Vec3b>(20, 20), kGreen);
  cv::Mat big(40, 40, CV_8UC3, cv::Scalar(0, 0, 0));
  drawPred(big, face(INT32_MAX - 10, INT32_MIN + 2, 100, 100));
  drawPred(big, face(-5, -5, INT32_MAX, INT32_MAX));
  EXPECT_EQ(count(big, kGreen), 0);
}

}  // namespace
