// Detection post-processing: the class search against its scalar reference, the YOLO decoders on
// full-size heads, and Detector::process end to end, with logging off.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "class_search.hpp"
#include "detector.hpp"
#include "detector_impl.hpp"

namespace {

using namespace morvane::kavra;

// Score rows cycled through, so that the scalar search's branches cannot be learned.
constexpr size_t score_rows = 512;

// Seeding with the length gives both searches the same rows for the same n. The rows lie end to
// end: n = 80 makes 512 * 80 = 40960 floats, and row r starts at r * 80.
std::vector<float> random_scores(size_t n) {
  std::mt19937 rng(static_cast<uint32_t>(n));
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<float> v(n * score_rows);
  for (float& x : v) x = u(rng);
  return v;
}

template <void (*Search)(const float*, size_t, int*)>
void BM_ClassSearch(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::vector<float> v = random_scores(n);
  size_t row = 0;
  for (auto _ : state) {
    int k;
    Search(v.data() + row * n, n, &k);
    benchmark::DoNotOptimize(k);
    // Wrapping at 512 keeps the last read, 511 * n to 512 * n, inside the buffer however many
    // iterations run.
    row = (row + 1) % score_rows;
  }
}
BENCHMARK_TEMPLATE(BM_ClassSearch, get_index_max_neon)
    ->Name("ClassSearch/vector")
    ->Arg(1)
    ->Arg(11)
    ->Arg(12)
    ->Arg(13)
    ->Arg(80)
    ->Arg(1000);
BENCHMARK_TEMPLATE(BM_ClassSearch, get_index_max_scalar)
    ->Name("ClassSearch/scalar")
    ->Arg(1)
    ->Arg(11)
    ->Arg(12)
    ->Arg(13)
    ->Arg(80)
    ->Arg(1000);

// A plausible YOLOv8 head of a 640 x 640 picture: low background scores everywhere, and a
// dozen objects, each seen by a few dozen neighbouring columns with high scores and near boxes.
Tensors yolov8_head(int channels, int landmarks, const char* format) {
  const int n = 8400;
  // What is neither box nor landmark is a class: 84 - 4 - 0 = 80, and 56 - 4 - 3 * 17 = 1. The
  // landmark count in the format string has to agree with the landmarks argument.
  const int classes = channels - 4 - 3 * landmarks;
  Tensor t(Shape{1, channels, n}, Layout::none, DataType::float32, format);
  float* f = static_cast<float*>(t.data());
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> pos(0.0f, 640.0f), size(8.0f, 200.0f), u(0.0f, 1.0f);
  std::exponential_distribution<float> background(200.0f);
  for (int i = 0; i < n; ++i) {
    // The head is planar: value c of column i sits at f[c * n + i], so the values of one candidate
    // are 8400 floats apart.
    f[0 * n + i] = pos(rng), f[1 * n + i] = pos(rng), f[2 * n + i] = size(rng), f[3 * n + i] = size(rng);
    // The background averages 1 / 200 = 0.005, and the cap of 0.3 keeps it below the 0.4 threshold
    // the benchmarks use, so columns outside the objects yield no candidates.
    for (int c = 0; c < classes; ++c) f[(4 + c) * n + i] = std::min(background(rng), 0.3f);
    for (int c = 4 + classes; c < channels; ++c) f[c * n + i] = pos(rng);
  }
  for (int obj = 0; obj < 12; ++obj) {
    const float cx = pos(rng), cy = pos(rng), w = size(rng), h = size(rng);
    const int cls = static_cast<int>(rng() % classes);
    // The start is at most 8359, so the 30 columns of an object end at 8388 or earlier, inside the
    // 8400.
    const int first = static_cast<int>(rng() % (n - 40));
    for (int j = 0; j < 30; ++j) {
      const int i = first + j;
      // Centres move by at most 2 pixels each way and sides by at most a tenth, so the 30 boxes of
      // one object overlap heavily.
      f[0 * n + i] = cx + 4 * (u(rng) - 0.5f), f[1 * n + i] = cy + 4 * (u(rng) - 0.5f);
      f[2 * n + i] = w * (0.9f + 0.2f * u(rng)), f[3 * n + i] = h * (0.9f + 0.2f * u(rng));
      // Scores run from 0.35 to 0.95, so about one column in twelve (0.05 / 0.6) falls short of
      // 0.4, and the candidates stay somewhat below 12 * 30 = 360.
      f[(4 + cls) * n + i] = 0.35f + 0.6f * u(rng);
    }
  }
  Tensors ts;
  ts.push_back(std::move(t));
  return ts;
}

// Unlike the planar head above, this one is stored row by row: 85 consecutive floats hold four box
// values, one objectness and 80 class scores.
Tensors yolov5_head() {
  const int rows = 25200, d = 85;
  Tensor t(Shape{1, rows, d}, Layout::none, DataType::float32, "yolov5 w_scale=640 h_scale=640");
  float* f = static_cast<float*>(t.data());
  std::mt19937 rng(6);
  std::uniform_real_distribution<float> pos(0.0f, 640.0f), size(8.0f, 200.0f), u(0.0f, 1.0f);
  std::exponential_distribution<float> background(100.0f);
  for (int r = 0; r < rows; ++r) {
    float* p = f + static_cast<size_t>(r) * d;
    p[0] = pos(rng), p[1] = pos(rng), p[2] = size(rng), p[3] = size(rng);
    p[4] = std::min(background(rng), 0.3f);
    for (int c = 5; c < d; ++c) p[c] = u(rng) * 0.1f;
    // Rows 0, 97, 194 and so on to 25123 become objects, 260 in all. Their objectness times class
    // score lies between 0.3 and about 0.9, on both sides of the 0.4 threshold.
    if (r % 97 == 0) {
      p[4] = 0.5f + 0.45f * u(rng);
      p[5 + rng() % 80] = 0.6f + 0.35f * u(rng);
    }
  }
  Tensors ts;
  ts.push_back(std::move(t));
  return ts;
}

// Construction and init happen once, ahead of the loop, so only get_detections is timed. The input
// is the same in each pass, which is why the count of the last one can stand for all.
template <typename Decoder>
void run_decoder(benchmark::State& state, const Tensors& ts) {
  Decoder dec;
  dec.init(ts);
  size_t found = 0;
  for (auto _ : state) {
    // The vector is created and destroyed inside the loop, so its allocation is part of the
    // measured time.
    const std::vector<Detection> d = dec.get_detections(0.4f, ts, {1280, 720});
    found = d.size();
    benchmark::DoNotOptimize(d.data());
  }
  state.counters["candidates"] = static_cast<double>(found);
}

void BM_Yolov8Decode84(benchmark::State& state) {
  run_decoder<DetectorYolov8>(state, yolov8_head(84, 0, "yolov8 w_scale=640 h_scale=640"));
}
BENCHMARK(BM_Yolov8Decode84)->Name("Yolov8Decode/1x84x8400")->Unit(benchmark::kMicrosecond);

void BM_Yolov8Decode56(benchmark::State& state) {
  run_decoder<DetectorYolov8>(
      state, yolov8_head(56, 17, "yolov8 w_scale=640 h_scale=640 landmarks=17 visibility=1"));
}
BENCHMARK(BM_Yolov8Decode56)->Name("Yolov8Decode/1x56x8400")->Unit(benchmark::kMicrosecond);

// For comparison: every column gathered from the strided layout and searched.
void BM_Yolov8ColumnByColumn(benchmark::State& state) {
  const Tensors ts = yolov8_head(84, 0, "yolov8");
  const float* f = ts[0].as_float();
  const int n = 8400, channels = 84;
  std::vector<float> col(channels);
  for (auto _ : state) {
    int kept = 0;
    for (int i = 0; i < n; ++i) {
      // Neighbouring values of a column are 8400 * 4 = 33600 bytes apart, so this gather jumps
      // through memory 84 times per column; that cost is what the comparison shows.
      for (int c = 0; c < channels; ++c) col[c] = f[c * n + i];
      int k;
      get_index_max_neon(col.data() + 4, 80, &k);
      // The index is tested first: a k of -1 would otherwise read col[3], a box side, as a score.
      kept += k >= 0 && col[4 + k] >= 0.4f;
    }
    benchmark::DoNotOptimize(kept);
  }
}
BENCHMARK(BM_Yolov8ColumnByColumn)
    ->Name("Yolov8Decode/1x84x8400/column_by_column")
    ->Unit(benchmark::kMicrosecond);

void BM_Yolov5Decode(benchmark::State& state) { run_decoder<DetectorYolov5>(state, yolov5_head()); }
BENCHMARK(BM_Yolov5Decode)->Name("Yolov5Decode/1x25200x85")->Unit(benchmark::kMicrosecond);

void BM_DetectorProcess(benchmark::State& state) {
  const Tensors ts = yolov8_head(84, 0, "yolov8 w_scale=640 h_scale=640");
  Detector det(0.4f, 0, true, 0.5f, false);
  det.init(ts);
  // The square round a 1280 x 720 picture: (1280 - 720) / 2 = 280 rows above it, and as many
  // below, since -280 + 1280 = 1000 = 720 + 280.
  const Rect roi{{0, -280}, {1280, 1280}};
  size_t items = 0;
  for (auto _ : state) {
    const Detector::Result r = det.process(ts, roi);
    items = r.items.size();
    benchmark::DoNotOptimize(r.items.data());
  }
  state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_DetectorProcess)->Name("DetectorProcess/1x84x8400")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The final 1 overwrites a level already set in the caller's environment.
  setenv("KAVRA_NB_LOG_LEVEL", "-1", 1);  // logging off, before the logger's first decision
  benchmark::Initialize(&argc, argv);
  // Initialize has taken out the flags it knows, so whatever is left in argv is a mistake and ends
  // the run with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
