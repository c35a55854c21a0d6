// The real PP-OCRv4 text detection model through Network with its committed metafile: a BGR
// picture with drawn text gives a probability map that is high on the text and low elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "kavra/file_utils.hpp"
#include "kavra/network.hpp"

namespace morvane::kavra {
namespace {

const std::string kModel = std::string(KAVRA_SOURCE_DIR) + "/third_party/models/ch_PP-OCRv4_det_infer.onnx";
const std::string kMeta = std::string(KAVRA_SOURCE_DIR) + "/meta/ch_PP-OCRv4_det_infer.json";

// Mean and maximum of the map [1, 1, 640, 640] over a rectangle of the picture.
void stats(const float* map, const cv::Rect& r, float& mean, float& max) {
  double sum = 0;
  max = 0;
  for (int y = r.y; y < r.y + r.height; ++y) {
    for (int x = r.x; x < r.x + r.width; ++x) {
      sum += map[y * 640 + x];
      max = std::max(max, map[y * 640 + x]);
    }
  }
  mean = static_cast<float>(sum / r.area());
}

TEST(PpOcrDet, ProbabilityMapFindsDrawnText) {
  if (!file_exists(kModel)) GTEST_SKIP() << "scripts/setup has not fetched " << kModel;
  Network net;
  ASSERT_TRUE(net.load_model(kModel, kMeta));
  ASSERT_EQ(net.inputs().size(), 1u);
  Tensor& in = net.inputs()[0];
  ASSERT_EQ(in.shape(), (Shape{1, 640, 640, 3}));
  ASSERT_EQ(in.layout(), Layout::nhwc);
  ASSERT_EQ(net.outputs()[0].shape(), (Shape{1, 1, 640, 640}));

  cv::Mat picture(640, 640, CV_8UC3, cv::Scalar(235, 240, 245));
  const std::string lines[2] = {"KAVRA 2024", "text here"};
  const cv::Point origins[2] = {{40, 150}, {60, 420}};
  cv::Rect boxes[2];
  for (int i = 0; i < 2; ++i) {
    int base = 0;
    const cv::Size size = cv::getTextSize(lines[i], cv::FONT_HERSHEY_SIMPLEX, 2.2, 5, &base);
    cv::putText(picture, lines[i], origins[i], cv::FONT_HERSHEY_SIMPLEX, 2.2, cv::Scalar(20, 20, 20), 5,
                cv::LINE_AA);
    boxes[i] = cv::Rect(origins[i].x, origins[i].y - size.height, size.width, size.height);
  }
  ASSERT_TRUE(in.assign(picture.data, picture.total() * picture.channels()));
  ASSERT_TRUE(net.predict());
  const float* map = net.outputs()[0].as_float();

  for (const cv::Rect& b : boxes) {
    float mean, max;
    stats(map, b, mean, max);
    EXPECT_GT(max, 0.9f) << b;
    EXPECT_GT(mean, 0.25f) << b;  // the map shrinks text regions inside their boxes
  }
  // Blank bands: above the first line, between the lines, below the second.
  for (const cv::Rect& r :
       {cv::Rect(0, 0, 640, 60), cv::Rect(0, 230, 640, 110), cv::Rect(0, 500, 640, 140)}) {
    float mean, max;
    stats(map, r, mean, max);
    EXPECT_LT(max, 0.3f) << r;
    EXPECT_LT(mean, 0.02f) << r;
  }
}

}  // namespace
}  // namespace morvane::kavra
