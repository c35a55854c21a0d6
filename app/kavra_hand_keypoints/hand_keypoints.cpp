// Hand keypoints: the mapping out of the letterboxed square input, the dots and the bones.
#include "hand_keypoints.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iostream>

#include <opencv2/imgproc.hpp>

#include "clipped_drawing.hpp"
#include "input_data.hpp"
#include "kavra/saturate.hpp"

using morvane::kavra::saturate_int32;

const cv::Scalar finger_colors[kHandChains] = {
    cv::Scalar(0, 215, 255, 0), cv::Scalar(255, 115, 55, 0), cv::Scalar(5, 255, 55, 0),
    cv::Scalar(25, 15, 255, 0), cv::Scalar(225, 15, 55, 0),
};

namespace {

constexpr size_t kOutputValues = 2 * kHandPoints;

// A whole-number point to pixels, rounded to nearest as lrintf does, held to the int range.
cv::Point pixel(const cv::Point2f& p) {
  return cv::Point(saturate_int32(std::nearbyint(p.x)), saturate_int32(std::nearbyint(p.y)));
}

}  // namespace

std::vector<cv::Point2f> hand_points(const float* values, int rows, int cols) {
  const float m = static_cast<float>(std::max(rows, cols));
  const float pad = static_cast<float>(std::abs(rows - cols) / 2);
  std::vector<cv::Point2f> points(kHandPoints);
  // The bars lie above and below a wide picture, left and right of a tall one.
  for (int j = 0; j < kHandPoints; ++j) {
    const float fx = values[2 * j];
    const float fy = values[2 * j + 1];
    if (rows <= cols) {
      points[j] = cv::Point2f(static_cast<float>(saturate_int32(fx * m)),
                              static_cast<float>(saturate_int32(fy * m - pad)));
    } else {
      points[j] = cv::Point2f(static_cast<float>(saturate_int32(fx * m - pad)),
                              static_cast<float>(saturate_int32(fy * m)));
    }
  }
  return points;
}

void draw_hand(cv::Mat& picture, const std::vector<cv::Point2f>& keypoints) {
  if (keypoints.size() < static_cast<size_t>(kHandPoints)) return;
  for (int j = 0; j < kHandPoints; ++j) {
    cv::circle(picture, pixel(keypoints[j]), 1, cv::Scalar(0, 255, 0, 0), -1, cv::LINE_8, 0);
  }
  // Bones after the dots: from the wrist (point 0) along each chain.
  for (int k = 0; k < kHandChains; ++k) {
    int from = 0;
    for (int to = 4 * k + 1; to <= 4 * k + 4; from = to++) {
      draw_clipped_line(picture, pixel(keypoints[from]), pixel(keypoints[to]), finger_colors[k], 2);
    }
  }
}

void inference(morvane::kavra::Preprocessor* preprocessor, morvane::kavra::Network* network,
               cv::Mat& picture) {
  // No model: nothing to write into or read from.
  if (network->inputs().empty() || network->outputs().empty() || picture.empty()) return;
  cv::Mat rgb;
  cv::cvtColor(picture, rgb, cv::COLOR_BGR2RGB);
  const morvane::kavra::InputData data(rgb.data, rgb.rows, rgb.cols, rgb.channels());
  morvane::kavra::Rect region{};
  // After a failed step the output holds nothing of this picture: nothing is drawn.
  if (!preprocessor->assign(network->inputs(), data, 0, &region)) {
    std::cerr << "Error assigning input to tensor." << std::endl;
    return;
  }
  if (!network->predict()) {
    std::cerr << "Inference failed" << std::endl;
    return;
  }
  // Layout of output 0: | x0 y0 | x1 y1 | ... | x20 y20 |, fractions of the square input's side.
  const morvane::kavra::Tensor& output = network->outputs()[0];
  if (output.item_count() < kOutputValues) {
    std::cerr << "Error: the hand model's output holds " << output.item_count() << " values, "
              << kOutputValues << " needed (21 points x, y)" << std::endl;
    return;
  }
  draw_hand(picture, hand_points(output.as_float(), picture.rows, picture.cols));
}

std::string generateRandomFileName(const std::string& extension) {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  return "./saveimg/image_" + std::to_string(std::rand()) + extension;
}
