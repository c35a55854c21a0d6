// The segmentation program's head decoding, suppression and masks over heads of fuzzed shapes and
// values (built here, no model), with fuzzed thresholds, prototypes and letterbox matrices.
#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include <opencv2/core.hpp>

#include "fuzz_input.hpp"
#include "fuzz_tensor.hpp"
#include "kavra/tensor.hpp"
#include "yolov11_seg.hpp"

using morvane::kavra::DataType;
using morvane::kavra::Layout;
using morvane::kavra::Shape;
using morvane::kavra::Tensor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = kavra_fuzz::quiet_logs();
  (void)quiet;
  kavra_fuzz::Input in(data, size);
  const float conf = in.number();
  const float nms = in.number();
  // Without a model: only the decoding members are used.
  Yolov11_Seg local("", conf, nms);

  std::vector<cv::Rect> boxes;
  std::vector<float> scores;
  std::vector<int> class_ids;
  std::vector<std::vector<float>> coefficients;
  const int64_t heads = in.range(1, 3);
  for (int64_t h = 0; h < heads; ++h) {
    Tensor head;
    if (!kavra_fuzz::fuzzed_tensor(in, 200, "", head)) return 0;
    const int input_width = static_cast<int>(in.range(-2, 4000));
    local.yolov8_Seg_process(head, input_width, boxes, scores, class_ids, coefficients);
  }
  KAVRA_FUZZ_CHECK(boxes.size() == scores.size() && scores.size() == class_ids.size() &&
                   class_ids.size() == coefficients.size());
  for (size_t i = 0; i < boxes.size(); ++i) {
    KAVRA_FUZZ_CHECK(boxes[i].x >= 0 && boxes[i].y >= 0 && boxes[i].width >= 0 && boxes[i].height >= 0);
    KAVRA_FUZZ_CHECK(scores[i] > conf && scores[i] <= 1.0f);
    KAVRA_FUZZ_CHECK(class_ids[i] >= -1);  // -1: a head without class channels and a negative threshold
    KAVRA_FUZZ_CHECK(coefficients[i].size() == 32);
  }
  std::vector<int> kept;
  local.NMSBoxes(boxes, scores, kept);
  KAVRA_FUZZ_CHECK(kept.size() <= boxes.size());
  KAVRA_FUZZ_CHECK(std::set<int>(kept.begin(), kept.end()).size() == kept.size());
  for (const int k : kept) KAVRA_FUZZ_CHECK(k >= 0 && static_cast<size_t>(k) < boxes.size());

  // Masks of a few candidates from small fuzzed prototypes, warped by a fuzzed letterbox.
  const int B = static_cast<int>(in.range(1, 24));
  std::vector<cv::Mat> planes;
  for (int j = 0; j < 32; ++j) planes.emplace_back(B, B, CV_32F, cv::Scalar(in.number()));
  const cv::Size letterbox(static_cast<int>(in.range(1, 96)), static_cast<int>(in.range(1, 96)));
  const cv::Size picture(static_cast<int>(in.range(1, 96)), static_cast<int>(in.range(1, 96)));
  cv::Mat inverse(2, 3, CV_32F);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) inverse.at<float>(r, c) = in.number();
  for (size_t i = 0; i < std::min<size_t>(kept.size(), 3); ++i) {
    const cv::Mat mask = object_mask(planes, coefficients[static_cast<size_t>(kept[i])], B,
                                     boxes[static_cast<size_t>(kept[i])], letterbox, inverse, picture);
    KAVRA_FUZZ_CHECK(mask.empty() || (mask.size() == picture && mask.type() == CV_8U));
    const cv::Rect mapped = Yolov11_Seg::transformRect(boxes[static_cast<size_t>(kept[i])], inverse);
    KAVRA_FUZZ_CHECK(mapped.width >= 0 && mapped.height >= 0);
  }
  return 0;
}
