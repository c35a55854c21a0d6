// Detection decoders of anchor-based heads on full-size outputs, with logging off: a 640 x 640
// YOLOv5 pyramid (three levels, 80 classes) in its common element orders, RetinaNet-sized and
// SSD-sized boxes-and-scores pairs, and a TFLite detection output of 100 detections.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "detector.hpp"
#include "detector_impl.hpp"

namespace {

using namespace morvane::kavra;

// The same head in three element orders: nahwd5 and nhwad4 keep the values of one anchor side by
// side, while nadhw4 puts them ahead of the grid, so they lie g * g floats apart.
enum class Form { nahwd5, nhwad4, nadhw4 };

// The three filled lists hold three width and height pairs each, matching the three grids and a =
// 3 in yolov5_pyramid().
const char* kPyramidAnchors =
    "anchors=[[],[],[],[10,13,16,30,33,23],[30,61,62,45,59,119],[116,90,156,198,373,326]]";

// A plausible head of a 640 x 640 picture: low objectness logits everywhere, and a dozen objects,
// each seen by a few dozen neighbouring anchors of one level with high logits.
Tensors yolov5_pyramid(Form form) {
  // 85 values per anchor: four for the box, the objectness at index 4 and 80 class logits from
  // index 5.
  const int a = 3, d = 85;
  // The fixed seed gives the same tensors on each run of one build, which keeps timings
  // comparable.
  std::mt19937 rng(7);
  std::normal_distribution<float> background(-7.0f, 1.5f), raw(0.0f, 1.5f);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::string format = std::string("yolov5 ") + kPyramidAnchors;
  if (form == Form::nadhw4) format += " transposed=1";
  Tensors ts;
  for (const int g : {80, 40, 20}) {
    Shape shape = form == Form::nahwd5   ? Shape{1, a, g, g, d}
                  : form == Form::nhwad4 ? Shape{1, g, g, a * d}
                                         : Shape{1, a * d, g, g};
    Tensor t(shape, Layout::none, DataType::float32, format);
    float* f = static_cast<float*>(t.data());
    // Maps one logical position to the chosen element order. The loops below visit positions in
    // the same order for each form, so all three forms hold the same values and differ only in
    // memory layout. For g = 80, row 2, column 3, anchor 1 and value 4, the index is 557859 in
    // nahwd5, 41654 in nhwad4 and 569763 in nadhw4.
    auto at = [&](int gy, int gx, int an, int k) -> float& {
      size_t i;
      if (form == Form::nahwd5) i = ((static_cast<size_t>(an) * g + gy) * g + gx) * d + k;
      else if (form == Form::nhwad4) i = ((static_cast<size_t>(gy) * g + gx) * a + an) * d + k;
      else i = ((static_cast<size_t>(an) * d + k) * g + gy) * g + gx;
      return f[i];
    };
    for (int gy = 0; gy < g; ++gy)
      for (int gx = 0; gx < g; ++gx)
        for (int an = 0; an < a; ++an) {
          for (int k = 0; k < d; ++k) at(gy, gx, an, k) = raw(rng);
          // Must follow the loop over k, which has also written index 4. A logit of -7 is a
          // sigmoid of about 0.001.
          at(gy, gx, an, 4) = background(rng);
        }
    for (int obj = 0; obj < 4; ++obj) {
      const int cls = static_cast<int>(rng() % 80);
      // The corner is at most g - 5, so the 3 x 3 patch of cells stays inside the grid.
      const int cy = static_cast<int>(rng() % (g - 4)), cx = static_cast<int>(rng() % (g - 4));
      for (int gy = cy; gy < cy + 3; ++gy)
        for (int gx = cx; gx < cx + 3; ++gx)
          for (int an = 0; an < a; ++an) {
            // Objectness logits of 1 to 4 and class logits of 2 to 5 are sigmoids of at least 0.73
            // and 0.88, whose product of about 0.64 is well above the 0.4 threshold used below.
            // Each object covers 3 * 3 * 3 = 27 anchors.
            at(gy, gx, an, 4) = 1.0f + 3.0f * u(rng);
            at(gy, gx, an, 5 + cls) = 2.0f + 3.0f * u(rng);
          }
    }
    ts.push_back(std::move(t));
  }
  return ts;
}

std::string float_list(const std::vector<float>& v) {
  std::string s = "[";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) s += ',';
    // std::to_string writes six decimals, so the anchors in the format string are rounded to that.
    s += std::to_string(v[i]);
  }
  return s + "]";
}

// Anchors over the pyramid levels of a `size` input, per_cell[l] per cell of level l; sigmoid
// scores, low except for a few hundred boxes round a dozen objects.
Tensors boxes_scores(bool retinanet, int size, const std::vector<int>& strides,
                     const std::vector<int>& per_cell, int classes) {
  std::mt19937 rng(8);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::exponential_distribution<float> background(60.0f);
  std::vector<float> anchors;
  for (size_t l = 0; l < strides.size(); ++l) {
    const int s = strides[l];
    // Rounded up, so a partly covered cell at the edge counts: 300 at stride 16 gives 19 cells.
    const int g = (size + s - 1) / s;
    for (int gy = 0; gy < g; ++gy)
      for (int gx = 0; gx < g; ++gx)
        for (int k = 0; k < per_cell[l]; ++k) {
          // k / 3 is an integer division, so k picks one of three widths (2, 4 or 6 strides) and
          // one of three height factors (0.5, 1.5, 2.5). At stride 8, k = 4 gives a box 32 wide
          // and 48 high.
          const float cx = (gx + 0.5f) * s, cy = (gy + 0.5f) * s, w = 4.0f * s * (1 + k % 3) / 2,
                      h = w * (0.5f + k / 3);
          // The two formats store anchors differently: corners in input pixels for RetinaNet, and
          // centre y, centre x, height and width as fractions of the input for TFLite.
          if (retinanet) {
            anchors.insert(anchors.end(), {cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2});
          } else {
            anchors.insert(anchors.end(), {cy / size, cx / size, h / size, w / size});
          }
        }
  }
  // Four floats make one anchor, so both tensors get exactly one row per anchor.
  const int n = static_cast<int>(anchors.size() / 4);
  const std::string format = std::string(retinanet ? "retinanet_boxes" : "tflite_detection_input") +
                             " w_scale=" + std::to_string(size) + " h_scale=" + std::to_string(size) +
                             " anchors=" + float_list(anchors);
  Tensor boxes(Shape{1, n, 4}, Layout::none, DataType::float32, format);
  Tensor scores(Shape{1, n, classes}, Layout::none, DataType::float32, "");
  float* b = static_cast<float*>(boxes.data());
  float* sc = static_cast<float*>(scores.data());
  for (int i = 0; i < 4 * n; ++i) b[i] = u(rng) - 0.5f;
  // The cap of 0.3 lies below the 0.4 threshold, so only the scores planted below can become
  // detections.
  for (size_t i = 0; i < static_cast<size_t>(n) * classes; ++i) sc[i] = std::min(background(rng), 0.3f);
  for (int obj = 0; obj < 12; ++obj) {
    const int cls = static_cast<int>(rng() % classes);
    // Starting at n - 41 at most, the run of 30 boxes ends inside the tensor; n must be above 40.
    // Neighbouring indices belong to the same or nearby cells, so many of these boxes overlap.
    const int first = static_cast<int>(rng() % (n - 40));
    // Scores run from 0.35 to 0.95, so a few planted boxes fall below the threshold too.
    for (int j = 0; j < 30; ++j) sc[static_cast<size_t>(first + j) * classes + cls] = 0.35f + 0.6f * u(rng);
  }
  Tensors ts;
  ts.push_back(std::move(boxes));
  ts.push_back(std::move(scores));
  return ts;
}

Tensors tflite_output(int n) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  Tensor boxes(Shape{1, n, 4}, Layout::none, DataType::float32, "tflite_detection w_scale=300 h_scale=300");
  Tensor classes(Shape{1, n}, Layout::none, DataType::float32, "");
  Tensor scores(Shape{1, n}, Layout::none, DataType::float32, "");
  Tensor count(Shape{1}, Layout::none, DataType::float32, "");
  float* b = static_cast<float*>(boxes.data());
  for (int i = 0; i < n; ++i) {
    // Near corners stay below 0.8 and sizes below 0.2, which keeps each box within the unit
    // square.
    const float y = u(rng) * 0.8f, x = u(rng) * 0.8f;
    b[4 * i] = y, b[4 * i + 1] = x, b[4 * i + 2] = y + 0.2f * u(rng), b[4 * i + 3] = x + 0.2f * u(rng);
    static_cast<float*>(classes.data())[i] = static_cast<float>(rng() % 90);
    // Sorted scores, as the operator gives them: a few objects, then a long tail.
    static_cast<float*>(scores.data())[i] =
        0.95f * static_cast<float>(n - i) / static_cast<float>(n) * (i < 10 ? 1.0f : 0.4f);
  }
  static_cast<float*>(count.data())[0] = static_cast<float>(n);
  Tensors ts;
  ts.push_back(std::move(boxes));
  ts.push_back(std::move(classes));
  ts.push_back(std::move(scores));
  ts.push_back(std::move(count));
  return ts;
}

// Times get_detections() alone: the tensors are built by the caller, and init() runs ahead of the
// loop.
template <typename Decoder>
void run_decoder(benchmark::State& state, const Tensors& ts) {
  Decoder dec;
  // After SkipWithError the loop below runs no iteration, so a decoder that was not set up is
  // never called.
  if (!dec.init(ts)) state.SkipWithError("init failed");
  size_t found = 0;
  for (auto _ : state) {
    const std::vector<Detection> d = dec.get_detections(0.4f, ts, {1280, 720});
    found = d.size();
    // Keeps the compiler from dropping the decoding as unused work.
    benchmark::DoNotOptimize(d.data());
  }
  // The count of the last iteration; it shows whether two runs really decoded the same amount.
  state.counters["candidates"] = static_cast<double>(found);
}

void BM_PyramidNAHWD(benchmark::State& state) {
  run_decoder<DetectorYolov5Pyramid>(state, yolov5_pyramid(Form::nahwd5));
}
BENCHMARK(BM_PyramidNAHWD)->Name("Yolov5PyramidDecode/640x640x3levels/NAHWD")->Unit(benchmark::kMicrosecond);

void BM_PyramidNHWAD(benchmark::State& state) {
  run_decoder<DetectorYolov5Pyramid>(state, yolov5_pyramid(Form::nhwad4));
}
BENCHMARK(BM_PyramidNHWAD)->Name("Yolov5PyramidDecode/640x640x3levels/NHWAD")->Unit(benchmark::kMicrosecond);

void BM_PyramidNADHW(benchmark::State& state) {
  run_decoder<DetectorYolov5Pyramid>(state, yolov5_pyramid(Form::nadhw4));
}
BENCHMARK(BM_PyramidNADHW)->Name("Yolov5PyramidDecode/640x640x3levels/NADHW")->Unit(benchmark::kMicrosecond);

// RetinaNet at 640 x 640: 9 anchors per cell over P3..P7, 76725 boxes of 80 classes.
void BM_Retinanet(benchmark::State& state) {
  // These strides give grids of 80, 40, 20, 10 and 5 cells a side, 8525 cells in all, times 9
  // anchors.
  run_decoder<DetectorRetinanet>(state, boxes_scores(true, 640, {8, 16, 32, 64, 128}, {9, 9, 9, 9, 9}, 80));
}
BENCHMARK(BM_Retinanet)->Name("BoxesScoresDecode/retinanet_76725x80")->Unit(benchmark::kMicrosecond);

// SSD MobileNet at 300 x 300, the TFLite operator's inputs: 1917 boxes of 91 classes.
void BM_TfliteIn(benchmark::State& state) {
  // The grids are 19, 10, 5, 3, 2 and 1 cells a side: 1083 + 600 + 150 + 54 + 24 + 6 = 1917 boxes.
  run_decoder<DetectorTfliteODPostprocessIn>(
      state, boxes_scores(false, 300, {16, 30, 60, 100, 150, 300}, {3, 6, 6, 6, 6, 6}, 91));
}
BENCHMARK(BM_TfliteIn)->Name("BoxesScoresDecode/tflite_ssd_1917x91")->Unit(benchmark::kMicrosecond);

void BM_TfliteOut(benchmark::State& state) {
  run_decoder<DetectorTfliteODPostprocessOut>(state, tflite_output(100));
}
BENCHMARK(BM_TfliteOut)->Name("TfliteOutputDecode/100")->Unit(benchmark::kMicrosecond);

// Decoding, selection and mapping together.
template <Tensors (*Make)()>
void BM_Process(benchmark::State& state) {
  const Tensors ts = Make();
  Detector det(0.4f, 0, true, 0.5f, false);
  if (!det.init(ts)) state.SkipWithError("init failed");
  // A square round a 1280 x 720 picture: 280 rows above it and 280 below make 1280.
  const Rect roi{{0, -280}, {1280, 1280}};
  size_t items = 0;
  for (auto _ : state) {
    const Detector::Result r = det.process(ts, roi);
    items = r.items.size();
    benchmark::DoNotOptimize(r.items.data());
  }
  state.counters["items"] = static_cast<double>(items);
}
// BM_Process takes a function without parameters as its template argument, so these wrappers fix
// the arguments.
Tensors pyramid_nahwd() { return yolov5_pyramid(Form::nahwd5); }
Tensors retinanet_640() { return boxes_scores(true, 640, {8, 16, 32, 64, 128}, {9, 9, 9, 9, 9}, 80); }
BENCHMARK_TEMPLATE(BM_Process, pyramid_nahwd)
    ->Name("DetectorProcess/yolov5_pyramid_640")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Process, retinanet_640)
    ->Name("DetectorProcess/retinanet_640")
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("KAVRA_NB_LOG_LEVEL", "-1", 1);  // logging off, before the logger's first decision
  benchmark::Initialize(&argc, argv);
  // Initialize() has already removed the flags it knows, so whatever is left is an error and
  // nothing is run.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
