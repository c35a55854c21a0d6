// Class names are stamped from character stamps when they lie wholly inside the picture:
// every name at positions inside, across the edges and far outside gives exactly the pixels of
// cv::rectangle and cv::putText themselves.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "draw.hpp"
#include "yolov8detector.hpp"

namespace {

// What drawPred draws for an object without keypoints, with OpenCV's calls alone.
void draw_directly(cv::Mat& image, const cv::Rect& r, const std::string& name) {
  const auto add = [](int a, int b) {
    return static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(a) + b, INT_MIN, INT_MAX));
  };
  cv::rectangle(image, cv::Point(r.x, r.y), cv::Point(add(r.x, r.width), add(r.y, r.height)),
                cv::Scalar(0, 0, 255, 0), 3, cv::LINE_8, 0);
  cv::putText(image, name, cv::Point(r.x, add(r.y, -5)), cv::FONT_HERSHEY_SIMPLEX, 2.0,
              cv::Scalar(0, 255, 0, 0), 2, cv::LINE_8, false);
}

cv::Mat noise(int rows, int cols, uint32_t seed) {
  cv::Mat m(rows, cols, CV_8UC3);
  cv::RNG rng(seed);
  rng.fill(m, cv::RNG::UNIFORM, 0, 256);
  return m;
}

size_t differing_pixels(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat diff;
  cv::absdiff(a, b, diff);
  cv::Mat any;
  cv::transform(diff, any, cv::Matx13f(1, 1, 1));
  return static_cast<size_t>(cv::countNonZero(any));
}

TEST(DrawNames, EveryClassNameAnywhereGivesOpenCvsPixels) {
  std::vector<std::string> names = coco_class_names();
  names.insert(names.end(), {"", "a", "Wide W", "~!@#$%^&*()_+{}|:<>?", "person person person"});
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> x(-300, 700), y(-80, 400), size(1, 200);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    for (int k = 0; k < 12; ++k) {
      const cv::Rect r{x(rng), y(rng), size(rng), size(rng)};  // braces: drawn in this order
      cv::Mat got = noise(360, 640, static_cast<uint32_t>(k + 1)), want = got.clone();
      YOLOv8_Detector::OBJ o;
      o.rect = r;
      o.name = name;
      drawPred(got, o);
      draw_directly(want, r, name);
      ASSERT_EQ(differing_pixels(got, want), 0u) << "box " << r;
    }
  }
}

TEST(DrawNames, NamesAtTheEdgesAndTheIntLimits) {
  const cv::Rect boxes[] = {{0, 5, 10, 10},          {0, 0, 10, 10},           {-3, 60, 10, 10},
                            {560, 60, 10, 10},       {600, 359, 10, 10},       {100, 400, 10, 10},
                            {INT_MAX - 5, 50, 3, 3}, {INT_MIN, INT_MIN, 3, 3}, {40, INT_MIN + 2, 3, 3}};
  for (const char* name : {"person", "toothbrush", "dining table"}) {
    for (const cv::Rect& r : boxes) {
      cv::Mat got = noise(360, 640, 5), want = got.clone();
      YOLOv8_Detector::OBJ o;
      o.rect = r;
      o.name = name;
      drawPred(got, o);
      draw_directly(want, r, name);
      EXPECT_EQ(differing_pixels(got, want), 0u) << name << " box " << r;
    }
  }
}

// Hundreds of objects drawn over each other: the same picture as OpenCV's calls in turn.
TEST(DrawNames, ManyObjectsInTurn) {
  const std::vector<std::string>& names = coco_class_names();
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> x(-50, 1290), y(-20, 730), size(4, 300);
  cv::Mat got = noise(720, 1280, 9), want = got.clone();
  for (int i = 0; i < 400; ++i) {
    YOLOv8_Detector::OBJ o;
    o.rect = cv::Rect{x(rng), y(rng), size(rng), size(rng)};  // braces: drawn in this order
    o.name = names[rng() % names.size()];
    drawPred(got, o);
    draw_directly(want, o.rect, o.name);
  }
  EXPECT_EQ(differing_pixels(got, want), 0u);
}

}  // namespace
