// DB post-processing over a fuzzed probability map and settings, then the box order and the
// crops of the boxes found (and of fuzzed boxes) from a picture of fuzzed size.
#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "fuzz_input.hpp"
#include "ppocr.hpp"

// Draws a small map, the settings and a few extra boxes from one input cursor, then runs
// dbnet_postprocess, SortBoxes and GetRotateCropImage in turn. Detected and drawn boxes share one
// list, so the later steps meet both. The order of the draws gives each input byte its meaning, so
// moving one changes what a saved input reproduces.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kavra_fuzz::Input in(data, size);
  const int width = static_cast<int>(in.range(-1, 96));
  const int height = static_cast<int>(in.range(-1, 96));
  // Sizes are clamped before the cast, as -1 turned into size_t would ask for a huge vector. An
  // empty map goes to the post-processing as a null pointer, with the unclamped sizes.
  std::vector<float> map(static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0)),
                         in.number());
  // Rectangles of fuzzed values, and single fuzzed pixels.
  const int64_t regions = in.range(0, 12);
  // An empty map must skip the draws: for width 0, range(0, -1) has a span of 0 and returns any
  // 64-bit value. The far edges are exclusive, so x0 = 95 and x1 = 96 fill the last column of a
  // 96-wide map.
  for (int64_t r = 0; r < regions && !map.empty(); ++r) {
    const int x0 = static_cast<int>(in.range(0, width - 1)), y0 = static_cast<int>(in.range(0, height - 1));
    const int x1 = static_cast<int>(in.range(x0, width)), y1 = static_cast<int>(in.range(y0, height));
    const float v = in.number();
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) map[static_cast<size_t>(y) * static_cast<size_t>(width) + x] = v;
  }
  const int64_t pixels = in.range(0, 32);
  for (int64_t k = 0; k < pixels && !map.empty(); ++k) {
    map[static_cast<size_t>(in.range(0, static_cast<int64_t>(map.size()) - 1))] = in.number();
  }

  PPOCR::ppocr_det_postprocess_params params;
  // A used-up input gives byte 0, so short inputs run with the fixed values here.
  params.binarize_threshold = in.byte() < 128 ? 0.3f : in.number();
  params.box_score_threshold = in.byte() < 128 ? 0.6f : in.number();
  params.dilate_mask = in.byte() & 1;
  params.score_mode = in.byte() & 1 ? "slow" : " ";
  params.box_shape = in.byte() & 1 ? "poly" : " ";
  params.unclip_ratio = in.byte() < 128 ? 1.5f : in.number();
  const float scale = in.byte() < 128 ? 1.0f : in.number();
  const int pad_top = static_cast<int>(in.raw<int16_t>());
  const int pad_left = static_cast<int>(in.raw<int16_t>());

  auto result = std::make_unique<PPOCR::ppocr_det_result>();
  PPOCR::dbnet_postprocess(map.empty() ? nullptr : map.data(), width, height, params, scale, pad_top,
                           pad_left, result.get());
  // Has to come before the loop below, which indexes the boxes up to count.
  KAVRA_FUZZ_CHECK(result->count >= 0 && result->count <= 1000);

  // The pipeline's box list, plus fuzzed boxes with corners from anywhere.
  std::vector<std::array<int, 8>> boxes;
  for (int i = 0; i < result->count; ++i) {
    const int* p = result->boxes[i].points;
    // The last two corners trade places: corners 0, 1, 2, 3 are stored as 0, 1, 3, 2.
    boxes.push_back({p[0], p[1], p[2], p[3], p[6], p[7], p[4], p[5]});
  }
  const int64_t extra = in.range(0, 4);
  for (int64_t k = 0; k < extra; ++k) {
    std::array<int, 8> b;
    for (int& v : b) v = in.byte() < 192 ? static_cast<int>(in.range(-200, 300)) : in.raw<int32_t>();
    boxes.push_back(b);
  }
  const size_t before = boxes.size();
  SortBoxes(&boxes);
  KAVRA_FUZZ_CHECK(boxes.size() == before);

  const int rows = static_cast<int>(in.range(0, 128)), cols = static_cast<int>(in.range(0, 128));
  const int channels = in.byte() & 1 ? 3 : 1;
  cv::Mat picture(rows, cols, CV_8UC(channels), cv::Scalar::all(90));
  // For 100 rows and 40 columns the limit is 200: a crop side of 201 passes, 202 aborts.
  const double limit = 2.0 * std::max(rows, cols);
  for (size_t i = 0; i < boxes.size() && i < 24; ++i) {
    const cv::Mat crop = GetRotateCropImage(picture, boxes[i]);
    if (crop.empty()) continue;
    KAVRA_FUZZ_CHECK(crop.type() == picture.type());
    KAVRA_FUZZ_CHECK(crop.cols <= limit + 1 && crop.rows <= limit + 1);
  }
  return 0;
}
