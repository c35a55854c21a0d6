// kavra_yolov8_det on a 60-frame 1280 x 720 video with a YOLOv8n-sized model of random weights
// (untrained class biases: few candidates): the whole video branch of the program per frame,
// the bare inference of the same model (the program's session setup, its own input tensor), both
// in turn in one benchmark, and each stage of a frame timed on its own. Model loading is left
// out: the program's step is built once and lent to every run.
#include <benchmark/benchmark.h>
#include <onnxruntime_cxx_api.h>

#include <stdlib.h>
#include <time.h>
#include <unistd.h>
#include "engine_env.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "det_program.hpp"
#include "detector.hpp"
#include "draw.hpp"
#include "frame.hpp"
#include "input_data.hpp"
#include "kavra/network.hpp"
#include "letterbox_canvas.hpp"
#include "model_file.hpp"
#include "preprocessor.hpp"
#include "quiet_stdout.hpp"
#include "yolov8detector.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kModel = std::string(KAVRA_BINARY_DIR) + "/bench/models/yolov8n_random.kavra";
const std::string kModelOnnx = std::string(KAVRA_BINARY_DIR) + "/bench/models/yolov8n_random.nb";
constexpr int kFrames = 60;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The middle value of the runs (the upper one of an even count).
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// Processor time of the whole process (all threads, the engine's spinning workers included).
double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// An ordinary scene: a smooth background with moving coloured objects and a little noise.
cv::Mat scene(int i) {
  cv::Mat f(720, 1280, CV_8UC3);
  for (int y = 0; y < f.rows; ++y) {
    cv::Vec3b* row = f.ptr<cv::Vec3b>(y);
    for (int x = 0; x < f.cols; ++x)
      row[x] = cv::Vec3b(static_cast<uint8_t>(60 + y / 8), static_cast<uint8_t>(90 + x / 16),
                         static_cast<uint8_t>(120 + (x + y) / 24));
  }
  cv::RNG rng(17);
  for (int k = 0; k < 25; ++k) {
    const cv::Point p(rng.uniform(0, 1200) + 3 * i, rng.uniform(0, 650) + i);
    cv::rectangle(f, cv::Rect(p, cv::Size(rng.uniform(30, 250), rng.uniform(30, 250))),
                  cv::Scalar(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255)), -1);
    cv::circle(f, p + cv::Point(40, 60), rng.uniform(10, 80), cv::Scalar(rng.uniform(0, 255), 30, 200), -1);
  }
  cv::Mat noise(f.size(), CV_8UC3);
  rng.fill(noise, cv::RNG::NORMAL, 0, 6);
  f += noise;
  return f;
}

// The working directory of the runs, with the source video "in.avi", removed at exit.
struct WorkDir {
  std::string path;
  ~WorkDir() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

const std::string& work_dir() {
  static const WorkDir dir{[] {
    char tmpl[] = "/tmp/kavra_det_bench_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return std::string();
    const std::string d = tmpl;
    cv::VideoWriter w(d + "/in.avi", cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30, cv::Size(1280, 720),
                      true);
    for (int i = 0; i < kFrames; ++i) w.write(scene(i));
    return d;
  }()};
  return dir.path;
}

// The program's step, built once; every run borrows it.
PictureStep* det_step() {
  static std::unique_ptr<PictureStep> step = [] {
    ProgramOptions options;
    options.models = {kModel};
    Quiet quiet;
    return make_yolov8_det_step(options);
  }();
  return step.get();
}

class Borrowed : public PictureStep {
 public:
  explicit Borrowed(PictureStep* step) : _step(step) {}
  size_t process(cv::Mat& picture) override { return _step->process(picture); }
  cv::Mat prepare_ahead(const cv::Mat& frame) const override { return _step->prepare_ahead(frame); }
  size_t process_prepared(cv::Mat& picture, const cv::Mat& prepared) override {
    return _step->process_prepared(picture, prepared);
  }

 private:
  PictureStep* _step;
};

// The whole video branch of kavra_yolov8_det: reading, steps, lines and "output.avi".
int run_video() {
  std::vector<std::string> args = {"kavra_yolov8_det", "--model", kModel, "--fm", "file", "--sp", "in.avi"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const StepFactory lend = [](const ProgramOptions&) -> std::unique_ptr<PictureStep> {
    return std::make_unique<Borrowed>(det_step());
  };
  return run_program(static_cast<int>(args.size()), argv.data(), program_values(Program::yolov8_det), lend);
}

// The model in a session of its own with the program's setup (the runtime's session options
// with the program's spin after a run, or another), on the input tensor the program writes for
// the first frame, normalised as the runtime does.
struct Bare {
  Ort::Env env{ORT_LOGGING_LEVEL_WARNING, "bench"};
  Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  std::unique_ptr<Ort::Session> session;
  std::vector<float> input = std::vector<float>(3 * 640 * 640), output = std::vector<float>(84 * 8400);
  std::vector<Ort::Value> in, out;

  explicit Bare(int spin_after_run_us = kShortGapSpinUs) {
    session = std::make_unique<Ort::Session>(env, kModelOnnx.c_str(),
                                             morvane::kavra::engine_session_options(spin_after_run_us));
    cv::Mat rgb, resized;
    cv::cvtColor(scene(0), rgb, cv::COLOR_BGR2RGB);
    cv::resize(rgb, resized, cv::Size(640, 360), 0, 0, cv::INTER_LINEAR);
    cv::Mat canvas(640, 640, CV_8UC3, cv::Scalar(128, 128, 128, 0));
    resized.copyTo(canvas(cv::Rect(0, 0, 640, 360)));
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 640 * 640; ++i)
        input[c * 640 * 640 + i] = static_cast<float>(canvas.data[i * 3 + c]) / 255.0f;
    const int64_t in_shape[4] = {1, 3, 640, 640}, out_shape[3] = {1, 84, 8400};
    in.push_back(Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), in_shape, 4));
    out.push_back(Ort::Value::CreateTensor<float>(memory, output.data(), output.size(), out_shape, 3));
  }
  void run() {
    const char* in_name = "images";
    const char* out_name = "output0";
    session->Run(Ort::RunOptions{nullptr}, &in_name, in.data(), 1, &out_name, out.data(), 1);
  }
};

#define NEED_MODEL()                                                                      \
  if (!fs::exists(kModel) || work_dir().empty()) {                                        \
    state.SkipWithError("no benchmark model (build the target bench_models) or no /tmp"); \
    return;                                                                               \
  }

// Changes into the working directory for the runs and back.
class InWorkDir {
 public:
  InWorkDir() : _old(fs::current_path()) { fs::current_path(work_dir()); }
  ~InWorkDir() { fs::current_path(_old); }

 private:
  fs::path _old;
};

void BM_ProgramPerFrame(benchmark::State& state) {
  NEED_MODEL();
  det_step();
  InWorkDir in_dir;
  Quiet quiet;
  double ms = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(run_video());
    ms += ms_since(t0);
    quiet.clear();
  }
  state.counters["ms_per_frame"] = ms / static_cast<double>(state.iterations()) / kFrames;
}

void BM_BareInference(benchmark::State& state) {
  NEED_MODEL();
  det_step();  // the network first: the environment is then the runtime's
  Bare bare;
  for (auto _ : state) bare.run();
}

// The bare inference with a pause of busy waiting after every run (arguments: microseconds, and
// the spin after a run, 0 or the program's): the time of the runs alone, against back-to-back
// runs. Workers that sleep in the pause make a run after it slower, the cost a program pays for
// any work between two inferences; workers that spin through it do not.
void BM_BareWithPause(benchmark::State& state) {
  NEED_MODEL();
  det_step();
  Bare bare(static_cast<int>(state.range(1)));
  const double pause = static_cast<double>(state.range(0)) / 1000.0;
  double run_ms = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    bare.run();
    run_ms += ms_since(t0);
    const auto t1 = Clock::now();
    while (ms_since(t1) < pause) {
    }
  }
  state.counters["run_ms"] = run_ms / static_cast<double>(state.iterations());
}

// The bare inference alone and with the video branch's helper work beside it (reading the source
// and encoding MJPG frames on another thread, as the program does), in turn: what the helper
// thread's work costs the inference that runs beside it.
void BM_BareBesideVideoWork(benchmark::State& state) {
  NEED_MODEL();
  det_step();
  Bare bare;
  std::vector<double> alone_ms, beside_ms;
  for (auto _ : state) {
    for (const bool beside : {false, true}) {
      std::atomic<bool> stop{false};
      std::thread helper;
      if (beside) {
        helper = std::thread([&stop] {
          cv::VideoCapture capture(work_dir() + "/in.avi", cv::CAP_ANY);
          cv::VideoWriter writer(work_dir() + "/beside.avi", cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                                 cv::Size(1280, 720), true);
          cv::Mat frame;
          while (!stop && capture.read(frame) && !frame.empty()) writer.write(frame);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      const auto t0 = Clock::now();
      for (int i = 0; i < 30; ++i) bare.run();
      (beside ? beside_ms : alone_ms).push_back(ms_since(t0) / 30);
      stop = true;
      if (helper.joinable()) helper.join();
    }
  }
  state.counters["alone_ms"] = median(alone_ms);
  state.counters["beside_ms"] = median(beside_ms);
  state.counters["ratio"] = median(beside_ms) / median(alone_ms);
}

// A B A B: the program's video, then as many bare runs as it has frames, order alternating.
void BM_ProgramVsBare(benchmark::State& state) {
  NEED_MODEL();
  det_step();
  Bare bare;
  InWorkDir in_dir;
  Quiet quiet;
  std::vector<double> program_ms, bare_ms, program_cpu, bare_cpu;
  bool program_first = true;
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      const bool program = (k == 0) == program_first;
      const auto t0 = Clock::now();
      const double c0 = process_cpu_ms();
      if (program) {
        benchmark::DoNotOptimize(run_video());
      } else {
        for (int i = 0; i < kFrames; ++i) bare.run();
      }
      (program ? program_ms : bare_ms).push_back(ms_since(t0) / kFrames);
      (program ? program_cpu : bare_cpu).push_back((process_cpu_ms() - c0) / kFrames);
    }
    quiet.clear();
    program_first = !program_first;
  }
  state.counters["program_ms"] = median(program_ms);
  state.counters["bare_ms"] = median(bare_ms);
  state.counters["ratio"] = median(program_ms) / median(bare_ms);
  state.counters["program_cpu_ms"] = median(program_cpu);
  state.counters["bare_cpu_ms"] = median(bare_cpu);
}

// Each stage of a frame on one thread, in the program's order, in ms per frame. In the program the
// reading, the letterbox and the encoding are done on the video helper, beside the inference.
void BM_Stages(benchmark::State& state) {
  NEED_MODEL();
  Quiet quiet;
  morvane::kavra::Network network;
  if (!network.load_model(kModel, "")) return state.SkipWithError("model did not load");
  morvane::kavra::Detector detector(0.4f, 0, true, 0.5f, false);
  detector.init(network.outputs());
  const morvane::kavra::Preprocessor preprocessor{};
  enum { read, letterbox, assign, infer, decode, draw, encode, stages };
  const char* names[stages] = {"read", "letterbox", "assign", "inference", "decode", "draw", "encode"};
  double total[stages] = {};
  size_t frames = 0, objects = 0;
  cv::Mat canvas, scratch;
  for (auto _ : state) {
    cv::VideoCapture capture(work_dir() + "/in.avi", cv::CAP_ANY);
    cv::VideoWriter writer(work_dir() + "/stages.avi", cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                           cv::Size(1280, 720), true);
    cv::Mat frame;
    for (;;) {
      auto t = Clock::now();
      if (!capture.read(frame) || frame.empty()) break;
      total[read] += ms_since(t);
      t = Clock::now();
      letterbox_canvas(frame, cv::Size(640, 640), cv::Rect(0, 0, 640, 360), true, canvas, scratch);
      total[letterbox] += ms_since(t);
      t = Clock::now();
      morvane::kavra::Rect rect{};
      const morvane::kavra::InputData data(canvas.data, 640, 640, 3);
      preprocessor.assign(network.inputs(), data, 0, &rect);
      total[assign] += ms_since(t);
      t = Clock::now();
      network.predict();
      total[infer] += ms_since(t);
      t = Clock::now();
      const auto result = detector.process(network.outputs(), rect);
      total[decode] += ms_since(t);
      t = Clock::now();
      for (const auto& item : result.items) {
        YOLOv8_Detector::OBJ o;
        o.rect = cv::Rect(item.bounding_box.origin.x * 2, item.bounding_box.origin.y * 2,
                          item.bounding_box.size.x * 2, item.bounding_box.size.y * 2);
        o.name = coco_class_names()[static_cast<size_t>(item.class_index) % 80];
        drawPred(frame, o);
      }
      objects += result.items.size();
      total[draw] += ms_since(t);
      t = Clock::now();
      writer.write(frame);
      total[encode] += ms_since(t);
      ++frames;
    }
  }
  double sum = 0;
  for (double v : total) sum += v;
  for (int s = 0; s < stages; ++s) state.counters[names[s]] = total[s] / static_cast<double>(frames);
  state.counters["sum_ms"] = sum / static_cast<double>(frames);
  state.counters["objects_per_frame"] = static_cast<double>(objects) / static_cast<double>(frames);
}

}  // namespace

BENCHMARK(BM_ProgramPerFrame)->Unit(benchmark::kMillisecond)->MinTime(5.0);
BENCHMARK(BM_BareInference)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ProgramVsBare)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BareBesideVideoWork)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BareWithPause)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->ArgsProduct({{0, 300, 1000}, {0, kShortGapSpinUs}});
BENCHMARK(BM_Stages)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
