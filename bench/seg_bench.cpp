// One picture's post-processing in kavra_yolov11_seg for a 640 x 640 model of 80 classes: the
// three heads (80, 40, 20) with 20 objects, each seen by the cells round its centre on two levels
// (about 300 candidates), the 160 x 160 prototypes, a 1280 x 720 picture. Compared with the
// inference of a model of YOLO11n-seg's architecture and size, random weights
// (tests/models/bench_yolo11n_seg.py); the post-processing should stay well under a tenth of it.
// SEG_BENCH_SYSTEM_ALLOCATOR=1 leaves out the allocator setting of the program (keep_mask_memory).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "draw.hpp"
#include "kavra/network.hpp"
#include "mask_warp.hpp"
#include "seg_program.hpp"
#include "yolov11_seg.hpp"

namespace {

using morvane::kavra::Layout;
using morvane::kavra::Shape;
using morvane::kavra::Tensor;

constexpr int kInput = 640;
constexpr int kChannels = 176;
constexpr int kProto = 160;
constexpr int kObjects = 20;
const cv::Size kPicture(1280, 720);
const std::string kModel = std::string(KAVRA_BINARY_DIR) + "/bench/models/yolo11n_seg_random.kavra";

struct Outputs {
  std::vector<Tensor> heads;
  Tensor protos;
};

// One-hot bins: the distance of a side, in cells, is the bin that stands out.
void set_distance(std::vector<float>& v, size_t plane, size_t cell, int side, float cells) {
  const int bin = std::min(15, std::max(0, static_cast<int>(std::lround(cells))));
  v[(16 * side + bin) * plane + cell] = 8.0f;
}

Outputs outputs() {
  Outputs out;
  std::vector<std::vector<float>> heads;
  for (const int g : {80, 40, 20}) {
    std::vector<float> v(static_cast<size_t>(kChannels) * g * g, 0.0f);
    for (int c = 64; c < 144; ++c)
      std::fill(v.begin() + static_cast<size_t>(c) * g * g, v.begin() + static_cast<size_t>(c + 1) * g * g,
                -9.0f);
    heads.push_back(std::move(v));
  }
  const int grids[3] = {80, 40, 20};
  for (int o = 0; o < kObjects; ++o) {
    // Objects on a 5 x 4 grid of the letterbox, 40 to 230 pixels wide, one class each.
    const float cx = 64.0f + 128.0f * static_cast<float>(o % 5);
    const float cy = 180.0f + 90.0f * static_cast<float>(o / 5);
    const float half = 20.0f + 5.0f * static_cast<float>(o);
    const int level = half < 50 ? 0 : half < 90 ? 1 : 2;
    for (int l = std::max(0, level - 1); l <= level; ++l) {
      const int g = grids[l];
      const float st = static_cast<float>(kInput / g);
      const size_t plane = static_cast<size_t>(g) * g;
      const int q0 = static_cast<int>(cx / st);
      const int r0 = static_cast<int>(cy / st);
      for (int dr = -1; dr <= 1; ++dr) {
        for (int dq = -1; dq <= 1; ++dq) {
          const int r = r0 + dr;
          const int q = q0 + dq;
          if (r < 0 || q < 0 || r >= g || q >= g) continue;
          const size_t cell = static_cast<size_t>(r) * g + q;
          std::vector<float>& v = heads[l];
          v[(64 + (o * 7) % 80) * plane + cell] = 2.0f - std::abs(dr) - std::abs(dq) - 0.5f * (level - l);
          const float px = (static_cast<float>(q) + 0.5f) * st;
          const float py = (static_cast<float>(r) + 0.5f) * st;
          set_distance(v, plane, cell, 0, (px - (cx - half)) / st);
          set_distance(v, plane, cell, 1, (py - (cy - half)) / st);
          set_distance(v, plane, cell, 2, (cx + half - px) / st);
          set_distance(v, plane, cell, 3, (cy + half - py) / st);
          for (int j = 0; j < 32; ++j)
            v[(144 + j) * plane + cell] = std::sin(0.7f * static_cast<float>(o + j));
        }
      }
    }
  }
  for (size_t l = 0; l < 3; ++l) {
    const int g = grids[l];
    Tensor t(Shape{1, kChannels, g, g}, Layout::none, morvane::kavra::DataType::float32, "");
    t.assign(static_cast<const void*>(heads[l].data()), heads[l].size() * sizeof(float));
    out.heads.push_back(std::move(t));
  }
  // Smooth prototype planes.
  std::vector<float> p(static_cast<size_t>(32) * kProto * kProto);
  for (int j = 0; j < 32; ++j)
    for (int r = 0; r < kProto; ++r)
      for (int c = 0; c < kProto; ++c)
        p[(static_cast<size_t>(j) * kProto + r) * kProto + c] =
            std::sin(0.05f * static_cast<float>((j + 1) * r) + 0.03f * static_cast<float>(c * (j % 5 + 1)));
  out.protos = Tensor(Shape{1, 32, kProto, kProto}, Layout::none, morvane::kavra::DataType::float32, "");
  out.protos.assign(static_cast<const void*>(p.data()), p.size() * sizeof(float));
  return out;
}

Yolov11_Seg& no_model() {
  static std::unique_ptr<Yolov11_Seg> seg = [] {
    std::cerr.setstate(std::ios::failbit);  // "model file is error!!!": no model is the point
    auto s = std::make_unique<Yolov11_Seg>("", 0.25f, 0.5f);
    std::cerr.clear();
    return s;
  }();
  return *seg;
}

cv::Mat inverse_for(cv::Size picture) {
  cv::Mat source(picture, CV_8UC3, cv::Scalar(0, 0, 0));
  cv::Mat letterbox;
  cv::Mat inverse;
  Yolov11_Seg::preprocess_warpAffine(source, letterbox, inverse, kInput, kInput);
  return inverse;
}

struct Candidates {
  std::vector<cv::Rect> boxes;
  std::vector<float> scores;
  std::vector<int> ids;
  std::vector<std::vector<float>> coefficients;
};

Candidates decode(Outputs& o) {
  Candidates c;
  std::vector<Tensor*> heads;
  for (Tensor& head : o.heads) heads.push_back(&head);
  no_model().decode_heads(heads, kInput, c.boxes, c.scores, c.ids, c.coefficients);
  return c;
}

std::vector<cv::Mat> planes(const Tensor& protos) { return prototype_planes(protos.as_float(), kProto); }

// Decoding, suppression, masks and box mapping (what the timing line calls "post time"), then
// the drawing, as detect does them.
// Milliseconds per stage, summed over calls.
struct StageTimes {
  double decode = 0;  // with the suppression
  double masks = 0;   // with the box mapping
  double draw = 0;
};

size_t postprocess(Outputs& o, const cv::Mat& inverse, cv::Mat& picture, bool draw,
                   StageTimes* times = nullptr) {
  using clock = std::chrono::steady_clock;
  const auto t0 = clock::now();
  Candidates c = decode(o);
  std::vector<int> kept;
  no_model().NMSBoxes(c.boxes, c.scores, kept);
  const auto t1 = clock::now();
  std::vector<Yolov11_Seg::YOLO_OUT_SEG> objects;
  const std::vector<cv::Mat> p = planes(o.protos);
  for (const int i : kept) {
    Yolov11_Seg::YOLO_OUT_SEG object;
    object.box = c.boxes[i];
    object.class_id = c.ids[i];
    object.score = c.scores[i];
    object.mask_coefficients = c.coefficients[i];
    objects.push_back(std::move(object));
  }
  for_each_object(objects.size(), [&](size_t i) {
    Yolov11_Seg::YOLO_OUT_SEG& object = objects[i];
    object.mask = object_mask_part(p, object.mask_coefficients, kProto, object.box, cv::Size(kInput, kInput),
                                   inverse, kPicture, object.mask_area);
    object.box = Yolov11_Seg::transformRect(object.box, inverse);
  });
  const auto t2 = clock::now();
  if (draw) no_model().draw_Seg(picture, objects);
  const auto t3 = clock::now();
  if (times != nullptr) {
    times->decode += std::chrono::duration<double, std::milli>(t1 - t0).count();
    times->masks += std::chrono::duration<double, std::milli>(t2 - t1).count();
    times->draw += std::chrono::duration<double, std::milli>(t3 - t2).count();
  }
  return objects.size();
}

void BM_SegDecode(benchmark::State& state) {
  Outputs o = outputs();
  size_t n = 0;
  for (auto _ : state) n = decode(o).boxes.size();
  state.counters["candidates"] = static_cast<double>(n);
}

void BM_SegSuppress(benchmark::State& state) {
  Outputs o = outputs();
  const Candidates c = decode(o);
  std::vector<cv::Rect> boxes = c.boxes;
  std::vector<float> scores = c.scores;
  size_t n = 0;
  for (auto _ : state) {
    std::vector<int> kept;
    no_model().NMSBoxes(boxes, scores, kept);
    n = kept.size();
  }
  state.counters["objects"] = static_cast<double>(n);
}

void BM_SegMasks(benchmark::State& state) {
  Outputs o = outputs();
  const Candidates c = decode(o);
  std::vector<cv::Rect> boxes = c.boxes;
  std::vector<float> scores = c.scores;
  std::vector<int> kept;
  no_model().NMSBoxes(boxes, scores, kept);
  const std::vector<cv::Mat> p = planes(o.protos);
  const cv::Mat inverse = inverse_for(kPicture);
  std::vector<cv::Mat> masks(kept.size());
  std::vector<cv::Rect> areas(kept.size());
  for (auto _ : state) {
    for_each_object(kept.size(), [&](size_t k) {
      const size_t i = static_cast<size_t>(kept[k]);
      masks[k] = object_mask_part(p, c.coefficients[i], kProto, c.boxes[i], cv::Size(kInput, kInput), inverse,
                                  kPicture, areas[k]);
    });
    benchmark::DoNotOptimize(masks.data());
  }
  state.counters["objects"] = static_cast<double>(kept.size());
}

void BM_SegDraw(benchmark::State& state) {
  Outputs o = outputs();
  const cv::Mat inverse = inverse_for(kPicture);
  cv::Mat scratch(kPicture, CV_8UC3, cv::Scalar(90, 120, 150));
  // The objects once, then only their drawing.
  Candidates c = decode(o);
  std::vector<int> kept;
  no_model().NMSBoxes(c.boxes, c.scores, kept);
  const std::vector<cv::Mat> p = planes(o.protos);
  std::vector<Yolov11_Seg::YOLO_OUT_SEG> objects;
  for (const int i : kept) {
    Yolov11_Seg::YOLO_OUT_SEG object;
    object.box = Yolov11_Seg::transformRect(c.boxes[i], inverse);
    object.class_id = c.ids[i];
    object.score = c.scores[i];
    object.mask = object_mask_part(p, c.coefficients[i], kProto, c.boxes[i], cv::Size(kInput, kInput),
                                   inverse, kPicture, object.mask_area);
    objects.push_back(std::move(object));
  }
  double set = 0;
  double area = 0;
  for (const auto& object : objects) {
    set += object.mask.empty() ? 0 : cv::countNonZero(object.mask);
    area += object.mask_area.area();
  }
  state.counters["mask_pixels"] = set;
  state.counters["area_pixels"] = area;
  cv::Mat picture;
  for (auto _ : state) {
    state.PauseTiming();
    scratch.copyTo(picture);
    state.ResumeTiming();
    no_model().draw_Seg(picture, objects);
    benchmark::DoNotOptimize(picture.data);
  }
}

// The overlays alone (no boxes or labels), on one picture: the vector blend, and with range(0)
// the double-precision table for every pixel.
void BM_SegBlend(benchmark::State& state) {
  Outputs o = outputs();
  const cv::Mat inverse = inverse_for(kPicture);
  Candidates c = decode(o);
  std::vector<int> kept;
  no_model().NMSBoxes(c.boxes, c.scores, kept);
  const std::vector<cv::Mat> p = planes(o.protos);
  std::vector<cv::Mat> masks;
  std::vector<cv::Rect> areas;
  std::vector<cv::Scalar> colours;
  for (const int i : kept) {
    cv::Rect area;
    masks.push_back(object_mask_part(p, c.coefficients[i], kProto, c.boxes[i], cv::Size(kInput, kInput),
                                     inverse, kPicture, area));
    areas.push_back(area);
    colours.push_back(random_color(c.ids[i]));
  }
  cv::Mat picture(kPicture, CV_8UC3, cv::Scalar(90, 120, 150));
  const bool reference = state.range(0) != 0;
  for (auto _ : state) {
    for (size_t k = 0; k < masks.size(); ++k) {
      cv::Mat part = picture(areas[k]);
      if (reference) draw_segment_reference(part, masks[k], colours[k]);
      else draw_segment(part, masks[k], colours[k]);
    }
    benchmark::DoNotOptimize(picture.data);
  }
}

// Boxes and labels of 20 objects whose scores change from one picture to the next (a video's
// scores rarely repeat), so that texts are seldom seen whole twice.
void BM_SegLabels(benchmark::State& state) {
  std::vector<Yolov11_Seg::YOLO_OUT_SEG> objects(kObjects);
  for (int o = 0; o < kObjects; ++o) {
    objects[o].box = cv::Rect(40 + 250 * (o % 5), 60 + 170 * (o / 5), 60 + 7 * o, 50 + 5 * o);
    objects[o].class_id = (o * 7) % 80;
    objects[o].mask = cv::Mat(0, 0, CV_8U);  // no overlay
  }
  const cv::Mat scratch(kPicture, CV_8UC3, cv::Scalar(90, 120, 150));
  cv::Mat picture;
  int frame = 0;
  for (auto _ : state) {
    state.PauseTiming();
    scratch.copyTo(picture);
    std::vector<Yolov11_Seg::YOLO_OUT_SEG> drawn = objects;
    for (int o = 0; o < kObjects; ++o)
      drawn[o].score = 0.25f + 0.0101f * static_cast<float>((frame * 13 + o * 29) % 74);
    ++frame;
    state.ResumeTiming();
    no_model().draw_Seg(picture, drawn);
    benchmark::DoNotOptimize(picture.data);
  }
}

void BM_SegPostprocess(benchmark::State& state) {
  Outputs o = outputs();
  const cv::Mat inverse = inverse_for(kPicture);
  const cv::Mat scratch(kPicture, CV_8UC3, cv::Scalar(90, 120, 150));
  size_t n = 0;
  cv::Mat picture;
  for (auto _ : state) {
    state.PauseTiming();
    scratch.copyTo(picture);
    state.ResumeTiming();
    n = postprocess(o, inverse, picture, true);
  }
  state.counters["objects"] = static_cast<double>(n);
}

// Network::predict on the generated model of YOLO11n-seg's architecture.
void BM_SegInference(benchmark::State& state) {
  morvane::kavra::Network net;
  if (!net.load_model(kModel, "")) return state.SkipWithError("no benchmark model (build the target bench_models)");
  const cv::Mat picture(kInput, kInput, CV_8UC3, cv::Scalar(90, 120, 150));
  net.inputs()[0].assign(picture.data, picture.total() * picture.channels());
  for (auto _ : state) benchmark::DoNotOptimize(net.predict());
}

// Both in turn, so that load changes on the machine hit both alike; counters in milliseconds.
void BM_SegPostOverInference(benchmark::State& state) {
  morvane::kavra::Network net;
  if (!net.load_model(kModel, "")) return state.SkipWithError("no benchmark model (build the target bench_models)");
  const cv::Mat input(kInput, kInput, CV_8UC3, cv::Scalar(90, 120, 150));
  net.inputs()[0].assign(input.data, input.total() * input.channels());
  Outputs o = outputs();
  const cv::Mat inverse = inverse_for(kPicture);
  const cv::Mat scratch(kPicture, CV_8UC3, cv::Scalar(90, 120, 150));
  using clock = std::chrono::steady_clock;
  double post = 0;
  double inference = 0;
  StageTimes stages;
  for (auto _ : state) {
    cv::Mat picture = scratch.clone();
    const auto t0 = clock::now();
    benchmark::DoNotOptimize(net.predict());
    const auto t1 = clock::now();
    benchmark::DoNotOptimize(postprocess(o, inverse, picture, true, &stages));
    const auto t2 = clock::now();
    inference += std::chrono::duration<double, std::milli>(t1 - t0).count();
    post += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["inference_ms"] = inference / n;
  state.counters["post_ms"] = post / n;
  state.counters["post_pct"] = 100.0 * post / inference;
  state.counters["decode_ms"] = stages.decode / n;
  state.counters["masks_ms"] = stages.masks / n;
  state.counters["draw_ms"] = stages.draw / n;
}

// The post-processing after a pause of busy waiting on the calling thread in place of the
// inference (argument: microseconds), the other processors idle: how much of its time after an
// inference is the processors' waking from idleness rather than the work.
void BM_SegPostAfterPause(benchmark::State& state) {
  Outputs o = outputs();
  const cv::Mat inverse = inverse_for(kPicture);
  const cv::Mat scratch(kPicture, CV_8UC3, cv::Scalar(90, 120, 150));
  using clock = std::chrono::steady_clock;
  const double pause_us = static_cast<double>(state.range(0));
  double post = 0;
  for (auto _ : state) {
    cv::Mat picture = scratch.clone();
    const auto t0 = clock::now();
    while (std::chrono::duration<double, std::micro>(clock::now() - t0).count() < pause_us) {
    }
    const auto t1 = clock::now();
    benchmark::DoNotOptimize(postprocess(o, inverse, picture, true));
    post += std::chrono::duration<double, std::milli>(clock::now() - t1).count();
  }
  state.counters["post_ms"] = post / static_cast<double>(state.iterations());
}

// The warp of one object's mask back into the picture: a 242 x 242 crop (240 x 240 and its
// border, 0 or 255) to its part of a 1280 x 720 picture (scale 2) or of a 1920 x 1080 one (scale
// 3, offsets not whole), by warp_mask (one thread) and by cv::warpAffine itself, on one thread
// (second argument 1) or on as many as OpenCV takes (0).
struct WarpInput {
  cv::Mat crop;
  cv::Mat matrix;
  cv::Size size;
};

WarpInput warp_input(cv::Size picture) {
  WarpInput in;
  in.crop = cv::Mat::zeros(242, 242, CV_8U);
  cv::ellipse(in.crop, cv::Point(121, 121), cv::Size(110, 80), 30, 0, 360, cv::Scalar(255), cv::FILLED);
  cv::circle(in.crop, cv::Point(90, 110), 20, cv::Scalar(0), cv::FILLED);
  inverse_for(picture).convertTo(in.matrix, CV_64F);
  // The crop's origin in the letterbox at (199, 199), as the masks move the matrix there.
  const cv::Mat& m = in.matrix;
  const double x = m.at<double>(0, 0) * 199 + m.at<double>(0, 2);
  const double y = m.at<double>(1, 1) * 199 + m.at<double>(1, 2);
  in.matrix.at<double>(0, 2) = x - std::floor(x) + 2;
  in.matrix.at<double>(1, 2) = y - std::floor(y) + 2;
  in.size = cv::Size(static_cast<int>(std::ceil(242 * m.at<double>(0, 0))) + 5,
                     static_cast<int>(std::ceil(242 * m.at<double>(1, 1))) + 5);
  return in;
}

void BM_WarpMask(benchmark::State& state) {
  const WarpInput in = warp_input(state.range(0) == 1080 ? cv::Size(1920, 1080) : kPicture);
  cv::Mat out;
  bool ours = false;
  for (auto _ : state) {
    ours = warp_mask(in.crop, out, in.matrix, in.size);
    benchmark::DoNotOptimize(out.data);
  }
  if (!ours) state.SkipWithError("handed to cv::warpAffine");
  state.SetItemsProcessed(state.iterations() * in.size.area());
}

void BM_WarpMaskOpenCv(benchmark::State& state) {
  const WarpInput in = warp_input(state.range(0) == 1080 ? cv::Size(1920, 1080) : kPicture);
  const int threads = cv::getNumThreads();
  if (state.range(1) == 1) cv::setNumThreads(1);
  cv::Mat out;
  for (auto _ : state) {
    cv::warpAffine(in.crop, out, in.matrix, in.size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    benchmark::DoNotOptimize(out.data);
  }
  cv::setNumThreads(threads);
  state.SetItemsProcessed(state.iterations() * in.size.area());
}

BENCHMARK(BM_SegDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SegSuppress)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SegMasks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SegDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SegBlend)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SegLabels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WarpMask)->Arg(720)->Arg(1080)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WarpMaskOpenCv)->ArgsProduct({{720, 1080}, {1, 0}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SegPostprocess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SegInference)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_SegPostOverInference)->Unit(benchmark::kMillisecond)->MinTime(6.0);
BENCHMARK(BM_SegPostAfterPause)->Unit(benchmark::kMillisecond)->Arg(100)->Arg(1000)->Arg(10000)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  // As the program does before its first picture.
  if (std::getenv("SEG_BENCH_SYSTEM_ALLOCATOR") == nullptr) keep_mask_memory();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
