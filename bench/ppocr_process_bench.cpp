// kavra_ppocr as a user runs it, one picture per process, model loading left out: each round
// starts a process that loads both PP-OCRv4 models and times PPOCR::infterence_ppocr_system on a
// three-line 1280 x 720 picture, and a process that times bare ONNX Runtime runs (default
// session options, an environment of its own) of the very tensors that picture gave: one
// detection run and one recognition run per text box. The two kinds alternate (A B A B); the
// counters are medians in milliseconds.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include <benchmark/benchmark.h>
#include <onnxruntime_cxx_api.h>
#include <opencv2/freetype.hpp>
#include <opencv2/imgproc.hpp>

#include "ppocr.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kModels = std::string(KAVRA_SOURCE_DIR) + "/third_party/models/";
const std::string kDet = kModels + "ch_PP-OCRv4_det_infer.kavra";
const std::string kRec = kModels + "ch_PP-OCRv4_rec_infer.kavra";

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

cv::Mat picture() {
  cv::Mat m(720, 1280, CV_8UC3, cv::Scalar(250, 250, 250));
  cv::Ptr<cv::freetype::FreeType2> font = cv::freetype::createFreeType2();
  font->loadFontData("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0);
  const char* lines[] = {"欢迎使用文字识别 2024", "Printed text line", "营业时间 9:00-18:00"};
  for (int i = 0; i < 3; ++i)
    font->putText(m, lines[i], cv::Point(80 + 40 * i, 150 + 200 * i), 56, cv::Scalar(20, 20, 20), -1,
                  cv::LINE_AA, true);
  return m;
}

// The engine's float input of one uint8 tensor, normalised as the runtime does: (v - mean) / std
// per channel, nhwc pictures turned planar.
std::vector<float> engine_input(const morvane::kavra::Tensor& t, const float* mean, const float* sd,
                                bool nhwc) {
  const auto* p = static_cast<const uint8_t*>(t.data());
  const morvane::kavra::Dimensions d = t.dimensions();
  const size_t hw = static_cast<size_t>(d.h) * d.w, c = static_cast<size_t>(d.c);
  std::vector<float> v(hw * c);
  for (size_t k = 0; k < c; ++k)
    for (size_t i = 0; i < hw; ++i) {
      const uint8_t b = nhwc ? p[i * c + k] : p[k * hw + i];
      v[k * hw + i] = (static_cast<float>(b) - mean[k]) / sd[k];
    }
  return v;
}

void write_floats(const std::string& path, const std::vector<float>& v) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(float)));
}

std::vector<float> read_floats(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<float> v(static_cast<size_t>(in.tellg()) / sizeof(float));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(float)));
  return v;
}

// Child A: our pipeline on the picture; afterwards (untimed) the engine inputs it produced.
double ours(const std::string& dir) {
  std::ostringstream sink;
  std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
  PPOCR ocr(kDet, kRec);
  cv::Mat p = picture();
  const auto t0 = Clock::now();
  const size_t texts = ocr.infterence_ppocr_system(p).size();
  const double ms = ms_since(t0);
  const float det_mean[3] = {123.675f, 116.28f, 103.53f}, det_sd[3] = {58.395f, 57.12f, 57.375f};
  write_floats(dir + "/det.bin", engine_input(ocr.det_network.inputs()[0], det_mean, det_sd, true));
  std::vector<std::array<int, 8>> boxes;
  for (int i = 0; i < ocr.det_result.count; ++i) {
    const int* q = ocr.det_result.boxes[i].points;
    boxes.push_back({q[0], q[1], q[2], q[3], q[6], q[7], q[4], q[5]});
  }
  SortBoxes(&boxes);
  const float rec_mean[3] = {127.5f, 127.5f, 127.5f}, rec_sd[3] = {127.5f, 127.5f, 127.5f};
  for (size_t i = 0; i < boxes.size(); ++i) {
    cv::Mat crop = GetRotateCropImage(p, boxes[i]);
    ocr.infterence_rec(crop);
    write_floats(dir + "/rec" + std::to_string(i) + ".bin",
                 engine_input(ocr.rec_network.inputs()[0], rec_mean, rec_sd, false));
  }
  std::cout.rdbuf(old);
  std::fprintf(stderr, "%s", texts == 0 ? "no text found\n" : "");
  return ms;
}

// Child B: the same tensors through plain sessions.
double bare(const std::string& dir) {
  Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "bench");
  Ort::SessionOptions options;
  Ort::Session det(env, (kModels + "ch_PP-OCRv4_det_infer.onnx").c_str(), options);
  Ort::Session rec(env, (kModels + "ch_PP-OCRv4_rec_infer.onnx").c_str(), options);
  const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  std::vector<float> det_in = read_floats(dir + "/det.bin"), det_out(640 * 640);
  std::vector<std::vector<float>> rec_in;
  for (size_t i = 0; fs::exists(dir + "/rec" + std::to_string(i) + ".bin"); ++i)
    rec_in.push_back(read_floats(dir + "/rec" + std::to_string(i) + ".bin"));
  std::vector<float> rec_out(40 * 6625);
  const int64_t det_shape[4] = {1, 3, 640, 640}, det_out_shape[4] = {1, 1, 640, 640};
  const int64_t rec_shape[4] = {1, 3, 48, 320}, rec_out_shape[3] = {1, 40, 6625};
  const char* in_name = "x";
  const char* det_out_name = "sigmoid_0.tmp_0";
  const char* rec_out_name = "softmax_11.tmp_0";
  const auto t0 = Clock::now();
  {
    Ort::Value in = Ort::Value::CreateTensor<float>(memory, det_in.data(), det_in.size(), det_shape, 4);
    Ort::Value out =
        Ort::Value::CreateTensor<float>(memory, det_out.data(), det_out.size(), det_out_shape, 4);
    det.Run(Ort::RunOptions{nullptr}, &in_name, &in, 1, &det_out_name, &out, 1);
  }
  for (std::vector<float>& r : rec_in) {
    Ort::Value in = Ort::Value::CreateTensor<float>(memory, r.data(), r.size(), rec_shape, 4);
    Ort::Value out =
        Ort::Value::CreateTensor<float>(memory, rec_out.data(), rec_out.size(), rec_out_shape, 3);
    rec.Run(Ort::RunOptions{nullptr}, &in_name, &in, 1, &rec_out_name, &out, 1);
  }
  return ms_since(t0);
}

// Runs `fn` in a new process and returns the milliseconds it reports; negative on failure.
template <typename Fn>
double in_child(Fn fn) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const double ms = fn();
    if (write(fds[1], &ms, sizeof ms) != sizeof ms) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  double ms = -1;
  if (pid < 0 || read(fds[0], &ms, sizeof ms) != sizeof ms) ms = -1;
  close(fds[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  return ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_OnePicturePerProcess(benchmark::State& state) {
  if (!fs::exists(kDet) || !fs::exists(kRec))
    return state.SkipWithError("no .kavra models: run scripts/setup");
  char tmpl[] = "/tmp/kavra_ocr_bench_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return state.SkipWithError("no temporary directory");
  const std::string dir = tmpl;
  std::vector<double> a, b;
  for (auto _ : state) {
    const double ms_ours = in_child([&] { return ours(dir); });
    const double ms_bare = in_child([&] { return bare(dir); });
    if (ms_ours < 0 || ms_bare < 0) {
      state.SkipWithError("a child process failed");
      break;
    }
    a.push_back(ms_ours);
    b.push_back(ms_bare);
  }
  fs::remove_all(dir);
  state.counters["ours_ms"] = median(a);
  state.counters["bare_ms"] = median(b);
  state.counters["ratio"] = median(a) / median(b);
}

}  // namespace

BENCHMARK(BM_OnePicturePerProcess)->Unit(benchmark::kMillisecond)->Iterations(15);

BENCHMARK_MAIN();
