// Drawing at any coordinates: corners and segments brought within OpenCV's fixed-point range.
#include "clipped_drawing.hpp"

#include <algorithm>
#include <cstdint>

#include <opencv2/imgproc.hpp>

namespace {

// Far beyond any thickness, and with the picture still well inside 2^15 after the shift.
constexpr int kMargin = 1 << 14;

int held(int v, int size) { return std::clamp(v, -kMargin, add_saturated(size, kMargin)); }

bool near(cv::Point p, const cv::Mat& picture) {
  return held(p.x, picture.cols) == p.x && held(p.y, picture.rows) == p.y;
}

}  // namespace

int add_saturated(int a, int b) {
  const int64_t sum = static_cast<int64_t>(a) + b;
  return static_cast<int>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

void draw_clipped_rectangle(cv::Mat& picture, cv::Point a, cv::Point b, const cv::Scalar& colour,
                            int thickness) {
  cv::rectangle(picture, cv::Point(held(a.x, picture.cols), held(a.y, picture.rows)),
                cv::Point(held(b.x, picture.cols), held(b.y, picture.rows)), colour, thickness, cv::LINE_8,
                0);
}

void draw_clipped_line(cv::Mat& picture, cv::Point a, cv::Point b, const cv::Scalar& colour, int thickness) {
  if (!near(a, picture) || !near(b, picture)) {
    // clipLine works in 64 bits; a segment that misses the margin misses the picture too.
    const cv::Rect bounds(-kMargin, -kMargin, picture.cols + 2 * kMargin, picture.rows + 2 * kMargin);
    if (!cv::clipLine(bounds, a, b)) return;
  }
  cv::line(picture, a, b, colour, thickness, cv::LINE_8, 0);
}
