// kavra_yolov8_face's post-processing for a 640 x 640 model and a 1280 x 720 picture: the three
// heads decoded, the candidates suppressed, the faces drawn; each step alone and all together.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include <opencv2/core.hpp>

#include "face_draw.hpp"
#include "nms_boxes.hpp"
#include "yolov8face.hpp"

namespace {

using namespace morvane::kavra;

// A plausible head: low face logits everywhere, and `faces` faces, each seen by a 3 x 3 patch of
// cells with high logits and peaked distance bins that point at the same box.
Tensor face_head(int grid, int faces, uint32_t seed) {
  // Values are stored channel by channel: channel c of a cell is at c * plane + cell, so for grid
  // 80 neighbouring channels are 6400 floats apart.
  const size_t plane = static_cast<size_t>(grid) * grid;
  Tensor t(Shape{1, 80, grid, grid}, Layout::none, DataType::float32, "");
  float* f = static_cast<float*>(t.data());
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (size_t cell = 0; cell < plane; ++cell) {
    for (int c = 0; c < 64; ++c) f[c * plane + cell] = 4.0f * u(rng) - 2.0f;
    // Background logits stay in -9 to -5, below 0.007 after a sigmoid, while patch cells get 0.5
    // to 3.5, or about 0.62 to 0.97.
    f[64 * plane + cell] = -9.0f + 4.0f * u(rng);
    for (int c = 65; c < 80; ++c) f[c * plane + cell] = u(rng);
  }
  for (int k = 0; k < faces; ++k) {
    // The centre stays within 1 to grid - 2, so the 3 x 3 patch never leaves the grid; the modulo
    // needs a grid of at least 3.
    const int r0 = 1 + static_cast<int>(rng() % (grid - 2));
    const int c0 = 1 + static_cast<int>(rng() % (grid - 2));
    // base is 4 to 7, so base - 1 to base + 1 stays within bins 3 to 8 of the 16 each side has.
    const int base = 4 + static_cast<int>(rng() % 4);
    for (int dr = -1; dr <= 1; ++dr)
      for (int dc = -1; dc <= 1; ++dc) {
        const size_t cell = static_cast<size_t>(r0 + dr) * grid + (c0 + dc);
        f[64 * plane + cell] = 0.5f + 3.0f * u(rng);
        // Left, top, right, bottom: every cell of the patch points at the same box.
        const int peak[4] = {base + dc, base + dr, base - dc, base - dr};
        // With base 5 and dc 1, left is 6 and right 4, which gives the same edges, c0 - 5 and c0 +
        // 5, as the centre cell. The 8 stands against at most 2 in the other bins, so a softmax
        // puts over 96% on the peak, unless patches of two faces overlap.
        for (int side = 0; side < 4; ++side) f[(16 * side + peak[side]) * plane + cell] = 8.0f;
      }
  }
  return t;
}

struct Heads {
  // Twelve faces raise at most 12 * 9 = 108 cells; fixed seeds repeat the same heads in every run.
  Tensor heads[3] = {face_head(80, 6, 1), face_head(40, 4, 2), face_head(20, 2, 3)};
  FaceLetterbox letterbox = face_letterbox(720, 1280, 640, 640);
  FaceHeadDecoding decoding{640, 0.45f, 1, 16};

  void decode(std::vector<Rect>& boxes, std::vector<float>& scores,
              std::vector<std::vector<Dim2d>>& points) const {
    for (const Tensor& h : heads) decode_face_head(decoding, h, boxes, scores, points, letterbox);
  }
};

// Built on the first call, then shared read-only by the benchmarks, so they all work on the same
// input.
const Heads& heads() {
  static const Heads h;
  return h;
}

void BM_FaceDecode(benchmark::State& state) {
  size_t found = 0;
  for (auto _ : state) {
    // New vectors in each iteration keep earlier candidates out of the count; their allocation is
    // part of the measured time.
    std::vector<Rect> boxes;
    std::vector<float> scores;
    std::vector<std::vector<Dim2d>> points;
    heads().decode(boxes, scores, points);
    found = boxes.size();
    benchmark::DoNotOptimize(boxes.data());
  }
  state.counters["candidates"] = static_cast<double>(found);
}
BENCHMARK(BM_FaceDecode)->Name("FaceDecode/3heads_640")->Unit(benchmark::kMicrosecond);

void BM_FaceNms(benchmark::State& state) {
  std::vector<Rect> boxes;
  std::vector<float> scores;
  std::vector<std::vector<Dim2d>> points;
  // Decoded before the loop, so that only the suppression is timed.
  heads().decode(boxes, scores, points);
  size_t kept_count = 0;
  for (auto _ : state) {
    std::vector<int> kept;
    nms_boxes(boxes, scores, 0.5f, kept);
    kept_count = kept.size();
    benchmark::DoNotOptimize(kept.data());
  }
  state.counters["candidates"] = static_cast<double>(boxes.size());
  state.counters["kept"] = static_cast<double>(kept_count);
}
BENCHMARK(BM_FaceNms)->Name("FaceNms/3heads_640")->Unit(benchmark::kMicrosecond);

void BM_FacePostprocess(benchmark::State& state) {
  // The picture is not reset between iterations: the same faces are drawn over the earlier ones.
  cv::Mat picture(720, 1280, CV_8UC3, cv::Scalar(90, 60, 30));
  size_t kept_count = 0;
  for (auto _ : state) {
    std::vector<Rect> boxes;
    std::vector<float> scores;
    std::vector<std::vector<Dim2d>> points;
    heads().decode(boxes, scores, points);
    std::vector<int> kept;
    nms_boxes(boxes, scores, 0.5f, kept);
    // kept holds indices into boxes, scores and points, so the three must stay parallel.
    for (const int i : kept) drawPred(picture, YOLOv8_face::Face_obj{scores[i], boxes[i], points[i]});
    kept_count = kept.size();
    benchmark::DoNotOptimize(picture.data);
  }
  state.counters["kept"] = static_cast<double>(kept_count);
}
BENCHMARK(BM_FacePostprocess)->Name("FacePostprocess/decode_nms_draw_640")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
