// Drawing of many objects on a 1280 x 720 frame (drawPred: box, name stamped per character)
// against the same drawing with cv::rectangle and cv::putText alone, and against the decoding
// and selection of a YOLOv8 head whose 8400 columns are all above the threshold (plain random
// weights), which keeps a few hundred objects.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "detector.hpp"
#include "draw.hpp"
#include "logger.hpp"
#include "yolov8detector.hpp"

namespace {

using namespace morvane::kavra;

std::vector<YOLOv8_Detector::OBJ> objects(size_t n) {
  const std::vector<std::string>& names = coco_class_names();
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> x(0, 1200), y(0, 680), size(10, 300);
  std::vector<YOLOv8_Detector::OBJ> v(n);
  for (auto& o : v) {
    o.rect = cv::Rect{x(rng), y(rng), size(rng), size(rng)};  // braces: drawn in this order
    o.label = static_cast<int>(rng() % names.size());
    o.name = names[o.label];
  }
  return v;
}

void BM_DrawPred(benchmark::State& state) {
  const auto objs = objects(static_cast<size_t>(state.range(0)));
  cv::Mat frame(720, 1280, CV_8UC3, cv::Scalar(90, 120, 150));
  for (auto _ : state) {
    for (const auto& o : objs) drawPred(frame, o);
    benchmark::DoNotOptimize(frame.data);
  }
  state.counters["per_box"] =
      benchmark::Counter(static_cast<double>(objs.size()),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The drawing as OpenCV's calls make it, object by object.
void BM_DrawOpenCvCalls(benchmark::State& state) {
  const auto objs = objects(static_cast<size_t>(state.range(0)));
  cv::Mat frame(720, 1280, CV_8UC3, cv::Scalar(90, 120, 150));
  for (auto _ : state) {
    for (const auto& o : objs) {
      const cv::Rect& r = o.rect;
      cv::rectangle(frame, cv::Point(r.x, r.y), cv::Point(r.x + r.width, r.y + r.height),
                    cv::Scalar(0, 0, 255, 0), 3, cv::LINE_8, 0);
      cv::putText(frame, o.name, cv::Point(r.x, r.y - 5), cv::FONT_HERSHEY_SIMPLEX, 2.0,
                  cv::Scalar(0, 255, 0, 0), 2, cv::LINE_8, false);
    }
    benchmark::DoNotOptimize(frame.data);
  }
  state.counters["per_box"] =
      benchmark::Counter(static_cast<double>(objs.size()),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A [1, 84, 8400] head as a YOLOv8 model with plain random weights gives it: every box about
// 7.5 strides from its anchor on each side (the mean of random distance bins), and every column
// scoring above 0.4 in some class.
Tensors random_head() {
  const int n = 8400, channels = 84;
  Tensor t(Shape{1, channels, n}, Layout::none, DataType::float32, "yolov8 w_scale=640 h_scale=640");
  float* f = static_cast<float*>(t.data());
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  int i = 0;
  for (int stride : {8, 16, 32}) {
    for (int gy = 0; gy < 640 / stride; ++gy) {
      for (int gx = 0; gx < 640 / stride; ++gx, ++i) {
        const float side = 7.5f * static_cast<float>(stride);
        const float l = side * (0.8f + 0.4f * u(rng)), r = side * (0.8f + 0.4f * u(rng));
        const float top = side * (0.8f + 0.4f * u(rng)), bottom = side * (0.8f + 0.4f * u(rng));
        const float ax = (static_cast<float>(gx) + 0.5f) * static_cast<float>(stride);
        const float ay = (static_cast<float>(gy) + 0.5f) * static_cast<float>(stride);
        f[0 * n + i] = ax + (r - l) / 2, f[1 * n + i] = ay + (bottom - top) / 2;
        f[2 * n + i] = l + r, f[3 * n + i] = top + bottom;
        for (int c = 4; c < channels; ++c) f[c * n + i] = 0.3f * u(rng);
        f[(4 + static_cast<int>(rng() % 80)) * n + i] = 0.41f + 0.2f * u(rng);
      }
    }
  }
  Tensors out;
  out.push_back(std::move(t));
  return out;
}

void BM_DecodeRandomHead(benchmark::State& state) {
  const Tensors head = random_head();
  Detector detector(0.4f, 0, true, 0.5f, false);
  detector.init(head);
  const Rect roi{{0, 0}, {1280, 1280}};
  size_t kept = 0;
  for (auto _ : state) {
    const Detector::Result r = detector.process(head, roi);
    kept = r.items.size();
    benchmark::DoNotOptimize(r.items.data());
  }
  state.counters["kept"] = static_cast<double>(kept);
}

}  // namespace

BENCHMARK(BM_DrawPred)->Arg(363)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawOpenCvCalls)->Arg(363)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeRandomHead)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
