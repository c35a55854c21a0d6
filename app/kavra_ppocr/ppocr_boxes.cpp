// Reading order of the text boxes of a picture, and the upright cut-out of one box.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "kavra/saturate.hpp"
#include "ppocr.hpp"

using morvane::kavra::saturate_int32;

bool CompareBox(const std::array<int, 8>& a, const std::array<int, 8>& b) {
  if (a[1] != b[1]) return a[1] < b[1];
  return a[0] < b[0];
}

void SortBoxes(std::vector<std::array<int, 8>>* boxes) {
  if (boxes == nullptr || boxes->empty()) return;
  std::vector<std::array<int, 8>>& list = *boxes;
  std::sort(list.begin(), list.end(), CompareBox);

  // Boxes whose first corners lie within 9 rows count as one line and go left to right.
  for (size_t i = 0; i + 1 < list.size(); ++i) {
    for (size_t j = i + 1; j-- > 0;) {
      const int64_t dy = static_cast<int64_t>(list[j + 1][1]) - static_cast<int64_t>(list[j][1]);
      if (std::llabs(dy) <= 9 && list[j + 1][0] < list[j][0]) std::swap(list[j], list[j + 1]);
    }
  }
}

cv::Mat GetRotateCropImage(const cv::Mat& picture, const std::array<int, 8>& box) {
  const int xs[4] = {box[0], box[2], box[4], box[6]};
  const int ys[4] = {box[1], box[3], box[5], box[7]};
  const auto bound = [](int v, int last) { return std::max(std::min(v, last), 0); };
  const int left = bound(*std::min_element(xs, xs + 4), picture.cols - 1);
  const int right = bound(*std::max_element(xs, xs + 4), picture.cols - 1);
  const int top = bound(*std::min_element(ys, ys + 4), picture.rows - 1);
  const int bottom = bound(*std::max_element(ys, ys + 4), picture.rows - 1);
  const cv::Mat empty(0, 0, picture.type());
  if (right - left <= 0 || bottom - top <= 0) return empty;

  const cv::Mat cut = picture(cv::Rect(left, top, right - left, bottom - top)).clone();

  // Corner offsets from (left, top), as doubles so that distant corners cannot overflow.
  double px[4], py[4];
  for (int k = 0; k < 4; ++k) {
    px[k] = static_cast<double>(xs[k]) - left;
    py[k] = static_cast<double>(ys[k]) - top;
  }
  double side_x = std::sqrt((px[0] - px[1]) * (px[0] - px[1]) + (py[0] - py[1]) * (py[0] - py[1]));
  double side_y = std::sqrt((px[0] - px[3]) * (px[0] - px[3]) + (py[0] - py[3]) * (py[0] - py[3]));
  // Every box of the detection lies in the letterboxed square around the picture, whose
  // diagonal is below twice the picture's longer side; a box reaching further (corners from
  // anywhere) is warped onto a target of at most that size, its proportions kept, rather than
  // onto one of gigabytes that is black but for the picture's own pixels.
  const double limit = 2.0 * static_cast<double>(std::max(picture.rows, picture.cols));
  const double longer = std::max(side_x, side_y);
  if (longer > limit) {
    side_x *= limit / longer;
    side_y *= limit / longer;
  }
  const int width = saturate_int32(side_x);
  const int height = saturate_int32(side_y);
  if (width <= 0 || height <= 0) return empty;

  cv::Point2f src[4];
  for (int k = 0; k < 4; ++k) src[k] = cv::Point2f(static_cast<float>(px[k]), static_cast<float>(py[k]));
  const cv::Point2f dst[4] = {cv::Point2f(0.0f, 0.0f), cv::Point2f(static_cast<float>(width), 0.0f),
                              cv::Point2f(static_cast<float>(width), static_cast<float>(height)),
                              cv::Point2f(0.0f, static_cast<float>(height))};
  const cv::Mat transform = cv::getPerspectiveTransform(src, dst);

  cv::Mat warped;
  cv::warpPerspective(cut, warped, transform, cv::Size(width, height), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                      cv::Scalar::all(0));

  const double rows = static_cast<float>(warped.rows);
  const double cols = static_cast<float>(warped.cols);
  if (rows >= cols * 1.5) {
    cv::Mat turned;
    cv::transpose(warped, turned);
    cv::flip(turned, warped, 0);
  }
  return warped;
}
