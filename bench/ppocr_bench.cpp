// One rendered picture of six printed lines through the OCR pipeline with the real models: end
// to end, and split into detection (letterbox and inference), box extraction, crops and
// recognition. The pipeline's timing lines are discarded.
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>

#include <benchmark/benchmark.h>
#include <opencv2/freetype.hpp>
#include <opencv2/imgproc.hpp>

#include "input_data.hpp"
#include "ppocr.hpp"
#include "quiet_stdout.hpp"

namespace {

const std::string kDet = std::string(KAVRA_SOURCE_DIR) + "/third_party/models/ch_PP-OCRv4_det_infer.kavra";
const std::string kRec = std::string(KAVRA_SOURCE_DIR) + "/third_party/models/ch_PP-OCRv4_rec_infer.kavra";

// Rendered on the first call and kept. Copies of a cv::Mat share their pixels, so a benchmark that
// drew into its copy would change the picture for those that follow.
cv::Mat picture() {
  static const cv::Mat p = [] {
    cv::Mat m(540, 960, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::Ptr<cv::freetype::FreeType2> font = cv::freetype::createFreeType2();
    font->loadFontData("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0);
    const char* lines[] = {"欢迎使用文字识别",  "Hello OCR 2024", "今天天气很好",
                           "Printed text line", "紧急出口 EXIT",  "营业时间 9:00-18:00"};
    for (int i = 0; i < 6; ++i) {
      // Thickness -1 fills the glyphs, and the last argument makes the point the bottom left of
      // the text. Lines start at x = 40 and 100 in turn, with y from 70 to 470 in a picture 540
      // high.
      font->putText(m, lines[i], cv::Point(40 + 60 * (i % 2), 70 + 80 * i), 36, cv::Scalar(0, 0, 0), -1,
                    cv::LINE_AA, true);
    }
    return m;
  }();
  return p;
}

// The pipeline, loaded once.
PPOCR* pipeline() {
  // A missing model is remembered as well: the null pointer stays for the whole run. The cast
  // gives both returns of the lambda one type.
  static PPOCR* ocr = [] {
    if (!std::filesystem::exists(kDet) || !std::filesystem::exists(kRec)) return static_cast<PPOCR*>(nullptr);
    return new PPOCR(kDet, kRec);
  }();
  return ocr;
}

// Needs det_result filled by an earlier detection. The third and fourth corners change places, so
// stored corners A B C D come out as A B D C, the order passed on to SortBoxes and
// GetRotateCropImage.
std::vector<std::array<int, 8>> sorted_boxes(const PPOCR& ocr) {
  std::vector<std::array<int, 8>> boxes;
  for (int i = 0; i < ocr.det_result.count; ++i) {
    const int* p = ocr.det_result.boxes[i].points;
    boxes.push_back({p[0], p[1], p[2], p[3], p[6], p[7], p[4], p[5]});
  }
  SortBoxes(&boxes);
  return boxes;
}

// A macro, since the return has to leave the benchmark itself and quiet has to live until its end.
// Quiet comes before pipeline() so that output during model loading is swallowed too.
#define NEED_PIPELINE(ocr)                                      \
  Quiet quiet;                                                  \
  PPOCR* ocr = pipeline();                                      \
  if (ocr == nullptr) {                                         \
    state.SkipWithError("no .kavra models: run scripts/setup"); \
    return;                                                     \
  }

void BM_EndToEnd(benchmark::State& state) {
  NEED_PIPELINE(ocr);
  cv::Mat p = picture();
  size_t texts = 0;
  for (auto _ : state) {
    texts = ocr->infterence_ppocr_system(p).size();
    // Without this the captured text would grow with every iteration.
    quiet.clear();
  }
  state.counters["texts"] = static_cast<double>(texts);
}

void BM_Detection(benchmark::State& state) {
  NEED_PIPELINE(ocr);
  cv::Mat p = picture();
  for (auto _ : state) {
    const morvane::kavra::InputData data(p.data, p.rows, p.cols, p.channels());
    morvane::kavra::Rect region{};
    benchmark::DoNotOptimize(ocr->det_preprocessor.assign(ocr->det_network.inputs(), data, 0, &region));
    benchmark::DoNotOptimize(ocr->det_network.predict());
  }
}

void BM_BoxExtraction(benchmark::State& state) {
  NEED_PIPELINE(ocr);
  cv::Mat p = picture();
  ocr->infterence_det(p);
  const morvane::kavra::Tensor& map = ocr->det_network.outputs()[0];
  const int side = map.shape()[2];
  // A copy of the map, so the loop depends only on this vector and not on the network's output
  // buffer.
  const std::vector<float> values(map.as_float(), map.as_float() + map.item_count());
  // The longer side of the picture fills the square map: with a side of 640, the scale is 640 /
  // 960, about 0.67.
  const float scale = static_cast<float>(side) / static_cast<float>(std::max(p.rows, p.cols));
  // Padding in picture pixels, before scaling: (960 - 540) / 2 = 210 rows above. This holds for a
  // picture wider than high, whose left padding is the 0 passed below.
  const int pad_top = (p.cols - p.rows) / 2;
  auto result = std::make_unique<PPOCR::ppocr_det_result>();
  for (auto _ : state) {
    // Clears the count and boxes of the previous round, so each extraction starts from the same
    // empty result.
    std::memset(result.get(), 0, sizeof(*result));
    PPOCR::dbnet_postprocess(values.data(), side, side, ocr->det_params, scale, pad_top, 0, result.get());
  }
  state.counters["boxes"] = result->count;
}

void BM_Crops(benchmark::State& state) {
  NEED_PIPELINE(ocr);
  cv::Mat p = picture();
  ocr->infterence_det(p);
  for (auto _ : state) {
    // The boxes are collected and sorted anew in each iteration, so that small cost is timed along
    // with the crops.
    for (const auto& box : sorted_boxes(*ocr)) benchmark::DoNotOptimize(GetRotateCropImage(p, box).data);
  }
}

void BM_Recognition(benchmark::State& state) {
  NEED_PIPELINE(ocr);
  cv::Mat p = picture();
  ocr->infterence_det(p);
  std::vector<cv::Mat> crops;
  // Cropping happens once, ahead of the loop, which leaves only recognition in the timing; one
  // iteration covers all crops, not one.
  for (const auto& box : sorted_boxes(*ocr)) crops.push_back(GetRotateCropImage(p, box));
  for (auto _ : state) {
    for (cv::Mat& crop : crops) benchmark::DoNotOptimize(ocr->infterence_rec(crop));
    quiet.clear();
  }
  state.counters["crops"] = static_cast<double>(crops.size());
}

BENCHMARK(BM_EndToEnd)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Detection)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BoxExtraction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crops)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Recognition)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
