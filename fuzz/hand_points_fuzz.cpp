// The hand program's point mapping and drawing over fuzzed outputs and picture sizes.
#include <vector>

#include <opencv2/core.hpp>

#include "fuzz_input.hpp"
#include "hand_keypoints.hpp"

// Cuts the input bytes into a picture size from 1 to 256 per side and a flat array of raw floats,
// then checks that mapping yields one point per keypoint and that drawing leaves the picture's
// dimensions unchanged.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kavra_fuzz::Input in(data, size);
  const int rows = static_cast<int>(in.range(1, 256)), cols = static_cast<int>(in.range(1, 256));
  std::vector<float> values(2 * kHandPoints);
  for (float& v : values) v = in.number();
  const std::vector<cv::Point2f> points = hand_points(values.data(), rows, cols);
  KAVRA_FUZZ_CHECK(points.size() == static_cast<size_t>(kHandPoints));
  cv::Mat picture(rows, cols, CV_8UC3, cv::Scalar(0, 0, 0));
  draw_hand(picture, points);
  KAVRA_FUZZ_CHECK(picture.rows == rows && picture.cols == cols);
  return 0;
}
