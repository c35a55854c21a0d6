// Network::predict (uint8 nhwc picture: normalisation, layout conversion, engine run, outputs in
// place) against a bare ONNX Runtime session run on the same model with the same picture already
// normalised into a float nchw tensor. The runtime's own work should stay within 5%.
#include <benchmark/benchmark.h>
#include <onnxruntime_cxx_api.h>

#include <chrono>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "kavra/file_utils.hpp"
#include "kavra/network.hpp"
#include "kavra/telemetry.hpp"

namespace {

using morvane::kavra::Network;

const std::string kModel = std::string(KAVRA_SOURCE_DIR) + "/third_party/models/ch_PP-OCRv4_det_infer.onnx";
const std::string kMeta = std::string(KAVRA_SOURCE_DIR) + "/meta/ch_PP-OCRv4_det_infer.json";
constexpr int kSide = 640;

// A BGR picture with some text on it, the same for both sides.
cv::Mat picture() {
  cv::Mat p(kSide, kSide, CV_8UC3, cv::Scalar(235, 240, 245));
  cv::putText(p, "KAVRA 2024", {40, 150}, cv::FONT_HERSHEY_SIMPLEX, 2.2, cv::Scalar(20, 20, 20), 5);
  cv::putText(p, "bench text", {60, 420}, cv::FONT_HERSHEY_SIMPLEX, 2.2, cv::Scalar(20, 20, 20), 5);
  return p;
}

// An environment of our own, with the engine's telemetry off as in libkavranb.
Ort::Env quiet_env() {
  morvane::kavra::disable_engine_telemetry();
  Ort::Env env{ORT_LOGGING_LEVEL_WARNING, "bench"};
  env.DisableTelemetryEvents();
  return env;
}

struct Bare {
  Ort::Env env = quiet_env();
  Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  std::unique_ptr<Ort::Session> session;
  std::vector<float> input = std::vector<float>(3 * kSide * kSide);
  std::vector<float> output = std::vector<float>(kSide * kSide);
  std::vector<Ort::Value> in, out;

  Bare() {
    Ort::SessionOptions options;
    session = std::make_unique<Ort::Session>(env, kModel.c_str(), options);
    // The same normalisation Network does, done once here.
    const cv::Mat p = picture();
    const float mean[3] = {123.675f, 116.28f, 103.53f}, sd[3] = {58.395f, 57.12f, 57.375f};
    for (int c = 0; c < 3; ++c) {
      for (int i = 0; i < kSide * kSide; ++i)
        input[c * kSide * kSide + i] = (p.data[i * 3 + c] - mean[c]) / sd[c];
    }
    const int64_t in_shape[4] = {1, 3, kSide, kSide}, out_shape[4] = {1, 1, kSide, kSide};
    in.push_back(Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), in_shape, 4));
    out.push_back(Ort::Value::CreateTensor<float>(memory, output.data(), output.size(), out_shape, 4));
  }
  void run() {
    const char* in_name = "x";
    const char* out_name = "sigmoid_0.tmp_0";
    session->Run(Ort::RunOptions{nullptr}, &in_name, in.data(), 1, &out_name, out.data(), 1);
  }
};

bool load(Network& net) {
  if (!morvane::kavra::file_exists(kModel) || !net.load_model(kModel, kMeta)) return false;
  const cv::Mat p = picture();
  return net.inputs()[0].assign(p.data, p.total() * p.channels());
}

void BM_NetworkPredict(benchmark::State& state) {
  Network net;
  if (!load(net)) return state.SkipWithError("model not available (scripts/setup)");
  for (auto _ : state) benchmark::DoNotOptimize(net.predict());
}

void BM_BareSessionRun(benchmark::State& state) {
  if (!morvane::kavra::file_exists(kModel)) return state.SkipWithError("model not available (scripts/setup)");
  Bare bare;
  for (auto _ : state) bare.run();
}

// Both in turn, so that load changes on the machine hit both alike; counters in milliseconds.
void BM_Overhead(benchmark::State& state) {
  Network net;
  if (!load(net)) return state.SkipWithError("model not available (scripts/setup)");
  Bare bare;
  using clock = std::chrono::steady_clock;
  double t_net = 0, t_bare = 0;
  bool net_first = true;
  for (auto _ : state) {
    // Alternate the order so that neither side always runs on warm caches.
    for (int k = 0; k < 2; ++k) {
      const bool run_net = (k == 0) == net_first;
      const auto t0 = clock::now();
      if (run_net) benchmark::DoNotOptimize(net.predict());
      else bare.run();
      const double ms = std::chrono::duration<double, std::milli>(clock::now() - t0).count();
      (run_net ? t_net : t_bare) += ms;
    }
    net_first = !net_first;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["network_ms"] = t_net / n;
  state.counters["bare_ms"] = t_bare / n;
  state.counters["overhead_pct"] = 100.0 * (t_net - t_bare) / t_bare;
}

BENCHMARK(BM_NetworkPredict)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_BareSessionRun)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Overhead)->Unit(benchmark::kMillisecond)->MinTime(6.0);

}  // namespace

BENCHMARK_MAIN();
