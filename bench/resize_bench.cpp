// stb resize of camera frames: Debian's prebuilt libstb (stbir_resize_uint8), the same header
// compiled into the support library (one call), and that compile in bands of output rows on
// 1, 4 and 8 threads. Sizes: 1280 x 720 to 640 x 360 and 1920 x 1080 to 640 x 640.
#include <stb/stb_image_resize.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "band_workers.hpp"
#include "image_resize.hpp"

namespace {

using namespace morvane::kavra;

std::vector<uint8_t> frame(int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
  uint32_t s = 12345;
  for (size_t i = 0; i < px.size(); ++i) {
    s = s * 1103515245u + 12345u;
    px[i] = static_cast<uint8_t>((i / 3 % 1280) / 5 + ((s >> 24) & 15));
  }
  return px;
}

struct Size {
  int in_w, in_h, out_w, out_h;
};
const Size kSizes[] = {{1280, 720, 640, 360}, {1920, 1080, 640, 640}};

template <typename Resize>
void run(benchmark::State& state, Resize resize) {
  const Size& s = kSizes[state.range(0)];
  const std::vector<uint8_t> px = frame(s.in_w, s.in_h);
  std::vector<uint8_t> out(static_cast<size_t>(s.out_w) * s.out_h * 3);
  for (auto _ : state) {
    if (!resize(s, px.data(), out.data())) state.SkipWithError("resize failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::to_string(s.in_w) + "x" + std::to_string(s.in_h) + "->" + std::to_string(s.out_w) +
                 "x" + std::to_string(s.out_h));
}

void BM_DebianLibstb(benchmark::State& state) {
  run(state, [](const Size& s, const uint8_t* in, uint8_t* out) {
    return stbir_resize_uint8(in, s.in_w, s.in_h, 0, out, s.out_w, s.out_h, 0, 3) != 0;
  });
}

void BM_OwnCompileSingleCall(benchmark::State& state) {
  run(state, [](const Size& s, const uint8_t* in, uint8_t* out) {
    return resize_uint8(in, s.in_w, s.in_h, out, s.out_w, s.out_h, 3);
  });
}

// range(1) threads, one band per thread.
void BM_Banded(benchmark::State& state) {
  const size_t threads = static_cast<size_t>(state.range(1));
  const BandWorkers workers(threads);
  run(state, [&](const Size& s, const uint8_t* in, uint8_t* out) {
    return resize_uint8_bands(in, s.in_w, s.in_h, out, s.out_w, s.out_h, 3, threads, &workers);
  });
}

}  // namespace

BENCHMARK(BM_DebianLibstb)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnCompileSingleCall)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Banded)->ArgsProduct({{0, 1}, {1, 4, 8}})->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
