// Preprocessor::assign of a 1280 x 720 BGR frame into 640 x 640 uint8 tensors (letterboxed), with
// the bare stb resize of the same frame for comparison, and the planar split on its own.
#include <stb/stb_image_resize.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "input_data.hpp"
#include "kavra/tensor.hpp"
#include "preprocessor.hpp"

using namespace morvane::kavra;

namespace {

std::vector<uint8_t> frame(int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
  uint32_t s = 12345;
  for (auto& b : px) b = static_cast<uint8_t>((s = s * 1103515245u + 12345u) >> 24);
  return px;
}

void run_assign(benchmark::State& state, int in_w, int in_h, Shape shape, Layout layout) {
  const std::vector<uint8_t> px = frame(in_w, in_h);
  Tensor t(std::move(shape), layout, DataType::uint8, "keep_proportions=1");
  const Preprocessor p;
  Rect region;
  for (auto _ : state) {
    const InputData data(px.data(), in_h, in_w, 3);
    if (!p.assign(t, data, &region)) state.SkipWithError("assign failed");
    benchmark::DoNotOptimize(t.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(px.size()));
}

void BM_AssignLetterboxNhwc(benchmark::State& state) {
  run_assign(state, 1280, 720, {1, 640, 640, 3}, Layout::nhwc);
}
void BM_AssignLetterboxNchw(benchmark::State& state) {
  run_assign(state, 1280, 720, {1, 3, 640, 640}, Layout::nchw);
}
// Same size: no resize, only the nhwc to nchw split and the copy into the tensor.
void BM_AssignSameSizeNchw(benchmark::State& state) {
  run_assign(state, 640, 640, {1, 3, 640, 640}, Layout::nchw);
}

void BM_StbResizeOnly(benchmark::State& state) {
  const std::vector<uint8_t> px = frame(1280, 720);
  std::vector<uint8_t> out(640 * 360 * 3);
  for (auto _ : state) {
    stbir_resize_uint8(px.data(), 1280, 720, 0, out.data(), 640, 360, 0, 3);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(px.size()));
}

}  // namespace

BENCHMARK(BM_StbResizeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssignLetterboxNhwc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssignLetterboxNchw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssignSameSizeNchw)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
