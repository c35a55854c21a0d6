// Face head decoding on built heads: scores, distance distributions (overflowing and
// underflowing bins and NaN among them), the centred letterbox, the mapping into the picture
// with clamped edges, the landmarks' fused multiply-adds, and the overlap suppression.
#include <limits>
#include <vector>

#include "digest.hpp"
#include "nms_boxes.hpp"
#include "yolov8face.hpp"

namespace {

using namespace morvane::kavra;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One distance bin: mostly ordinary, now and then large enough to overflow e^x, very negative,
// or NaN.
float bin(digest::Random& rng) {
  // Three kinds in 64 are extreme, one each. The float limit is near e^88.7, so e^89 already
  // overflows to infinity, and e^-104 falls below the smallest subnormal and becomes zero.
  const uint64_t kind = rng.next() % 64;
  if (kind == 0) return rng.uniform(89.0f, 300.0f);
  if (kind == 1) return rng.uniform(-300.0f, -104.0f);
  if (kind == 2) return kNaN;
  return rng.uniform(-6.0f, 12.0f);
}

// A head [1, 80, G, Q]: about one cell in eight scores above 0.45 (logits in [-2, 6]).
Tensor face_head(digest::Random& rng, int grid_rows, int grid_cols) {
  // Values are stored channel by channel: channel c of a cell sits at c * plane + cell, so one
  // cell's 80 values lie a whole plane apart.
  const size_t plane = static_cast<size_t>(grid_rows) * grid_cols;
  std::vector<float> v(80 * plane);
  for (size_t cell = 0; cell < plane; ++cell) {
    const bool face = rng.next() % 8 == 0;
    for (int c = 0; c < 64; ++c) v[c * plane + cell] = face ? bin(rng) : 0.0f;
    // A score of 0.45 is a logit of about -0.2 and 0.8 about 1.39, so face cells fall on both
    // sides of either threshold, while the others stay at or below -1 (about 0.27).
    v[64 * plane + cell] = face ? rng.uniform(-2.0f, 6.0f) : rng.uniform(-12.0f, -1.0f);
    for (int c = 65; c < 80; ++c) v[c * plane + cell] = rng.uniform(-1.5f, 2.5f);
  }
  Tensor t(Shape{1, 80, grid_rows, grid_cols}, Layout::none, DataType::float32, "");
  t.assign(static_cast<const void*>(v.data()), v.size() * sizeof(float));
  return t;
}

void add_letterbox(digest::Digest& d, const FaceLetterbox& b) {
  d.value(b.scaled_rows);
  d.value(b.scaled_columns);
  d.value(b.pad_h);
  d.value(b.pad_w);
  d.value(b.ratio_h);
  d.value(b.ratio_w);
}

}  // namespace

KAVRA_DIGEST_AREA(face_letterbox) {
  digest::Random rng(0xface1b);
  const int inputs[][2] = {{640, 640}, {384, 640}, {600, 800}};
  for (const auto& in : inputs) {
    // The one-pixel sides are the extremes: 1 x 1000 into 640 x 640 scales by 0.64, leaving less
    // than one row before rounding.
    for (const auto& p :
         {std::pair<int, int>{720, 1280}, {1280, 720}, {100, 100}, {700, 1000}, {1, 1000}, {3000, 1}})
      add_letterbox(d, face_letterbox(p.first, p.second, in[0], in[1]));
    for (int i = 0; i < 200; ++i) {
      const int rows = 1 + rng.below(4000);
      const int cols = 1 + rng.below(4000);
      add_letterbox(d, face_letterbox(rows, cols, in[0], in[1]));
    }
    for (int g : {80, 40, 20, 48, 12, 7}) d.value(face_stride(in[0], g));
  }
}

KAVRA_DIGEST_AREA(face_decode) {
  digest::Random rng(0xface);
  struct Setting {
    int input_h, input_w;
    int grids[3][2];
  };
  // Grids are the input divided by 8, 16 and 32, rounded up: 600 gives 75, 38 (from 37.5) and 19
  // (from 18.75).
  const Setting settings[] = {{640, 640, {{80, 80}, {40, 40}, {20, 20}}},
                              {384, 640, {{48, 80}, {24, 40}, {12, 20}}},
                              {600, 600, {{75, 75}, {38, 38}, {19, 19}}}};
  const std::pair<int, int> pictures[] = {{720, 1280}, {1280, 720}, {100, 100}, {333, 999}};
  for (const Setting& s : settings) {
    // A braced list is evaluated left to right, so the heads take their draws from rng in a fixed
    // order; as function arguments that order would be unspecified.
    Tensor heads[3] = {face_head(rng, s.grids[0][0], s.grids[0][1]),
                       face_head(rng, s.grids[1][0], s.grids[1][1]),
                       face_head(rng, s.grids[2][0], s.grids[2][1])};
    for (const auto& p : pictures) {
      const FaceLetterbox lb = face_letterbox(p.first, p.second, s.input_h, s.input_w);
      for (float conf : {0.45f, 0.8f}) {
        const FaceHeadDecoding decoding{s.input_h, conf, 1, 16};
        std::vector<Rect> boxes;
        std::vector<float> scores;
        std::vector<std::vector<Dim2d>> points;
        // All three heads go into the same vectors, so the suppression below compares boxes across
        // grids.
        for (const Tensor& head : heads) decode_face_head(decoding, head, boxes, scores, points, lb);
        // The count goes in ahead of the boxes, so an empty result still leaves a mark.
        d.value(static_cast<uint64_t>(boxes.size()));
        for (size_t i = 0; i < boxes.size(); ++i) {
          d.value(scores[i]);
          d.value(boxes[i].origin.x);
          d.value(boxes[i].origin.y);
          d.value(boxes[i].size.x);
          d.value(boxes[i].size.y);
          for (const Dim2d& q : points[i]) {
            d.value(q.x);
            d.value(q.y);
          }
        }
        std::vector<int> kept;
        nms_boxes(boxes, scores, 0.5f, kept);
        d.values(kept);
      }
    }
  }
  // The distributions alone, ordinary and overflowing.
  for (int i = 0; i < 500; ++i) {
    // A row of 16 is all ordinary with chance (61/64)^16, about 0.46, so both kinds are well
    // covered. These draws continue the heads' generator, so changing the heads changes them too.
    float in[16];
    float out[16];
    for (float& x : in) x = bin(rng);
    face_softmax(in, out, 16);
    d.values(out, 16);
  }
}
