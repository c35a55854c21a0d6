// The letterbox canvas built from the BGR picture (resized, then red and blue exchanged) and from
// its RGB copy, against a fresh grey canvas with the resized RGB copy pasted in.
#include "letterbox_canvas.hpp"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace {

// One canvas serves the cases in turn, so every case also starts from the previous one's pixels:
// top-left placements (the object program's) and centred ones (the face program's).
TEST(LetterboxCanvas, ExchangedAfterTheResizeIsTheResizedRgbCopy) {
  const struct {
    cv::Size picture, model;
    cv::Rect inner;
  } cases[] = {
      {{1280, 720}, {640, 640}, {0, 0, 640, 360}},
      {{720, 1280}, {640, 640}, {0, 0, 360, 640}},
      {{1920, 1080}, {640, 640}, {0, 0, 640, 360}},
      {{641, 359}, {640, 640}, {0, 0, 640, 358}},
      {{100, 100}, {640, 640}, {0, 0, 640, 640}},
      {{2000, 1}, {640, 640}, {0, 0, 640, 1}},
      {{3, 17}, {640, 640}, {0, 0, 112, 640}},
      {{640, 640}, {640, 640}, {0, 0, 640, 640}},
      {{1280, 720}, {640, 640}, {0, 140, 640, 360}},
      {{720, 1280}, {640, 640}, {140, 0, 360, 640}},
      {{1000, 700}, {640, 640}, {0, 96, 640, 448}},
      {{1280, 720}, {640, 640}, {0, 0, 640, 360}},
      {{1, 1}, {8, 8}, {0, 0, 8, 8}},
      {{16, 8}, {8, 8}, {0, 0, 8, 4}},
      {{5, 3}, {8, 8}, {1, 2, 5, 3}},
      {{333, 777}, {320, 256}, {105, 0, 109, 256}},
  };
  cv::RNG rng(5);
  cv::Mat from_bgr, from_rgb, scratch;
  for (const auto& c : cases) {
    cv::Mat bgr(c.picture, CV_8UC3), rgb;
    rng.fill(bgr, cv::RNG::UNIFORM, 0, 256);
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    cv::Mat want(c.model, CV_8UC3, cv::Scalar(128, 128, 128)), resized;
    cv::resize(rgb, resized, c.inner.size(), 0, 0, cv::INTER_LINEAR);
    resized.copyTo(want(c.inner));
    letterbox_canvas(bgr, c.model, c.inner, true, from_bgr, scratch);
    letterbox_canvas(rgb, c.model, c.inner, false, from_rgb, scratch);
    EXPECT_EQ(cv::norm(from_bgr, want, cv::NORM_INF), 0.0) << c.picture << " " << c.inner;
    EXPECT_EQ(cv::norm(from_rgb, want, cv::NORM_INF), 0.0) << c.picture << " " << c.inner;
  }
}

}  // namespace
