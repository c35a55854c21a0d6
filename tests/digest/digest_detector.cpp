// Detection post-processing on built tensors: the YOLOv8 and YOLOv5 decoders, the selection by
// confidence with overlap suppression, the mapping into regions (negative origins included) and
// Detector::process end to end.
#include <climits>
#include <limits>
#include <string>
#include <utility>

#include "detector.hpp"
#include "detector_impl.hpp"
#include "digest.hpp"
#include "digest_detection.hpp"

namespace {

using namespace morvane::kavra;
using digest::add_detection;
using digest::add_item;
using digest::float_tensor;
using digest::kInf;
using digest::kNaN;

// A class score row or column: background below 0.2, or one peak, or two equal peaks, or a
// score exactly at the threshold 0.25, or a NaN / infinity among them.
void fill_scores(digest::Random& rng, float* scores, int64_t classes, int64_t stride) {
  for (int64_t k = 0; k < classes; ++k) scores[k * stride] = rng.uniform(0.0f, 0.2f);
  const uint64_t kind = rng.next() % 10;
  const int64_t a = rng.below(static_cast<int32_t>(classes));
  const int64_t b = rng.below(static_cast<int32_t>(classes));
  if (kind < 4) return;
  if (kind < 7) {
    scores[a * stride] = rng.uniform(0.2f, 1.0f);
  } else if (kind == 7) {
    const float peak = rng.uniform(0.2f, 1.0f);
    scores[a * stride] = peak;
    scores[b * stride] = peak;
  } else if (kind == 8) {
    scores[a * stride] = 0.25f;
  } else {
    scores[a * stride] = (rng.next() & 1) ? kNaN : kInf;
    scores[b * stride] = rng.uniform(0.2f, 1.0f);
  }
}

// A box in network pixels (640 x 640 input), partly outside and sometimes empty.
void fill_box(digest::Random& rng, float* box, int64_t stride) {
  box[0] = rng.uniform(-20.0f, 660.0f);
  box[stride] = rng.uniform(-20.0f, 660.0f);
  box[2 * stride] = (rng.next() % 16 == 0) ? 0.0f : rng.uniform(0.5f, 300.0f);
  box[3 * stride] = rng.uniform(0.5f, 300.0f);
}

// A landmark coordinate: mostly inside the input, now and then far outside or NaN.
float landmark_coordinate(digest::Random& rng) {
  const uint64_t kind = rng.next() % 32;
  if (kind == 0) return 3e9f;
  if (kind == 1) return -3e9f;
  if (kind == 2) return kNaN;
  return rng.uniform(-40.0f, 680.0f);
}

// Channel-major [1, C, N]: channel c of column i at c * N + i (box, K class scores, then L
// landmarks of 2 + vis values).
Tensor yolov8_output(digest::Random& rng, int64_t classes, int64_t landmarks, int64_t vis, int64_t n,
                     const std::string& format) {
  const int64_t channels = 4 + classes + landmarks * (2 + vis);
  std::vector<float> v(static_cast<size_t>(channels * n));
  for (int64_t i = 0; i < n; ++i) {
    float* col = v.data() + i;
    fill_box(rng, col, n);
    fill_scores(rng, col + 4 * n, classes, n);
    float* r = col + (4 + classes) * n;
    for (int64_t j = 0; j < landmarks; ++j, r += (2 + vis) * n) {
      r[0] = landmark_coordinate(rng);
      r[n] = landmark_coordinate(rng);
      if (vis != 0) r[2 * n] = rng.uniform(0.0f, 1.0f);
    }
  }
  return float_tensor(Shape{1, static_cast<int32_t>(channels), static_cast<int32_t>(n)}, format, v);
}

// Row-major [1, R, D]: row r at r * D (box, objectness, L landmark pairs as fractions, K scores).
Tensor yolov5_output(digest::Random& rng, int64_t classes, int64_t landmarks, int64_t rows,
                     const std::string& format) {
  const int64_t row_size = 5 + 2 * landmarks + classes;
  std::vector<float> v(static_cast<size_t>(row_size * rows));
  for (int64_t r = 0; r < rows; ++r) {
    float* p = v.data() + r * row_size;
    fill_box(rng, p, 1);
    const uint64_t kind = rng.next() % 8;
    p[4] = kind == 0 ? 0.25f : kind == 1 ? 1.0f : rng.uniform(0.0f, 1.0f);
    for (int64_t j = 0; j < 2 * landmarks; ++j)
      p[5 + j] = (rng.next() % 32 == 0) ? 5e6f : rng.uniform(-0.1f, 1.1f);
    fill_scores(rng, p + 5 + 2 * landmarks, classes, 1);
  }
  return float_tensor(Shape{1, static_cast<int32_t>(rows), static_cast<int32_t>(row_size)}, format, v);
}

Tensors one(Tensor t) {
  std::vector<Tensor> list;
  list.push_back(std::move(t));
  return Tensors(std::move(list));
}

void decode(digest::Digest& d, Detector::Impl& dec, const Tensors& outputs) {
  d.value(dec.init(outputs));
  for (const Dim2d size : {Dim2d{1280, 720}, Dim2d{640, 640}, Dim2d{333, 999}}) {
    for (float threshold : {0.25f, 0.6f}) {
      const std::vector<Detection> found = dec.get_detections(threshold, outputs, size);
      d.value(static_cast<uint64_t>(found.size()));
      for (const Detection& det : found) add_detection(d, det);
    }
  }
}

// Boxes gathered round a few centres, so that many overlap; confidences from a short list
// (ties) or drawn; some boxes empty, inverted or with NaN edges.
std::vector<Detection> candidates(digest::Random& rng, int count) {
  const float levels[] = {0.3f, 0.5f, 0.5f, 0.7f, 0.9f, 0.9f};
  std::vector<Detection> list(static_cast<size_t>(count));
  for (Detection& det : list) {
    const uint64_t kind = rng.next() % 16;
    det.confidence = (rng.next() & 1) ? levels[rng.below(6)] : rng.uniform(0.0f, 1.0f);
    det.class_index = rng.below(3);
    // One draw per statement: the order of evaluation of operands differs between targets.
    const float cx0 = 100.0f * static_cast<float>(rng.below(3));
    const float cx = cx0 + rng.uniform(-10.0f, 10.0f);
    const float cy0 = 100.0f * static_cast<float>(rng.below(2));
    const float cy = cy0 + rng.uniform(-10.0f, 10.0f);
    const float w = rng.uniform(5.0f, 80.0f);
    const float h = rng.uniform(5.0f, 80.0f);
    det.x1 = cx - w;
    det.y1 = cy - h;
    det.x2 = cx + w;
    det.y2 = cy + h;
    if (kind == 0) det.x2 = det.x1;
    if (kind == 1) std::swap(det.y1, det.y2);
    if (kind == 2) det.x1 = kNaN;
  }
  return list;
}

}  // namespace

KAVRA_DIGEST_AREA(detect_yolov8) {
  digest::Random rng(0x7010e8);
  // Column counts below one group of four, off the groups, and across the 1024-column blocks.
  for (int64_t n : {3, 97, 1100}) {
    DetectorYolov8 dec;
    decode(d, dec, one(yolov8_output(rng, 80, 0, 0, n, "yolov8 w_scale=640 h_scale=640")));
  }
  DetectorYolov8 normalized;
  decode(d, normalized, one(yolov8_output(rng, 80, 0, 0, 64, "yolov8 bb_normalized=1")));
  // Two outputs of the same column count are decoded one after the other.
  std::vector<Tensor> pair;
  pair.push_back(yolov8_output(rng, 80, 0, 0, 50, "yolov8 w_scale=640 h_scale=320"));
  pair.push_back(yolov8_output(rng, 80, 0, 0, 50, "yolov8"));
  DetectorYolov8 both;
  decode(d, both, Tensors(std::move(pair)));
}

KAVRA_DIGEST_AREA(detect_yolov8_pose) {
  digest::Random rng(0x7010e856);
  DetectorYolov8 pose;
  decode(d, pose,
         one(yolov8_output(rng, 1, 17, 1, 200, "yolov8 w_scale=640 h_scale=640 landmarks=17 visibility=1")));
  // The same [1, 56, N] read as 17 landmarks without visibility: 18 classes.
  DetectorYolov8 plain;
  decode(d, plain, one(yolov8_output(rng, 18, 17, 0, 120, "yolov8 w_scale=640 h_scale=640 landmarks=17")));
}

KAVRA_DIGEST_AREA(detect_yolov5) {
  digest::Random rng(0x7010e5);
  for (int64_t rows : {1, 300}) {
    DetectorYolov5 dec;
    decode(d, dec, one(yolov5_output(rng, 80, 0, rows, "yolov5 w_scale=640 h_scale=640")));
  }
  DetectorYolov5 faces;
  decode(d, faces, one(yolov5_output(rng, 1, 5, 200, "yolov5 w_scale=640 h_scale=480 landmarks=5")));
}

KAVRA_DIGEST_AREA(detect_select) {
  digest::Random rng(0x5e1ec7);
  for (int round = 0; round < 40; ++round) {
    const std::vector<Detection> list = candidates(rng, 1 + rng.below(40));
    for (size_t i = 0; i < list.size() && i < 12; ++i)
      for (size_t j = 0; j < list.size(); ++j) {
        d.value(detection_overlap(list[i], list[j], false));
        d.value(detection_overlap(list[i], list[j], true));
      }
    for (int n_max : {0, 1, 5, -1}) {
      d.values(select(n_max, list, false, 0.5f, false));
      for (float iou : {0.0f, 0.3f, 0.5f, 0.7f})
        for (bool with_min : {false, true}) d.values(select(n_max, list, true, iou, with_min));
    }
  }
}

KAVRA_DIGEST_AREA(detect_mapping) {
  digest::Random rng(0x3a9);
  const Rect rois[] = {{{-40, -12}, {640, 480}},
                       {{0, -80}, {1280, 560}},
                       {{-333, 17}, {333, 999}},
                       {{INT_MAX - 100, INT_MIN + 50}, {300, 200}},
                       {{-5, -5}, {0, 0}}};
  const float specials[] = {kNaN, kInf, -kInf, 3e9f, -3e9f, 0.5f, 1.5f, -0.5f, 639.5f, 2.5f};
  const int32_t bases[] = {0, 1, -1, INT_MAX};
  for (int i = 0; i < 300; ++i) {
    Detection det;
    det.confidence = rng.uniform(0.0f, 1.0f);
    det.class_index = (i % 17 == 0) ? INT_MAX : rng.below(80);
    float* edges[] = {&det.x1, &det.y1, &det.x2, &det.y2};
    for (float* e : edges)
      *e = (rng.next() % 6 == 0) ? specials[rng.below(10)] : rng.uniform(-100.0f, 1400.0f);
    det.landmarks.resize(static_cast<size_t>(rng.below(4)));
    for (Landmark& l : det.landmarks) {
      l.x = (rng.next() % 8 == 0) ? INT_MIN : rng.below(1600) - 200;
      l.y = (rng.next() % 8 == 0) ? INT_MAX : rng.below(1200) - 200;
      l.z = rng.below(3);
      l.visibility = rng.uniform(0.0f, 1.0f);
    }
    for (const Rect& roi : rois) add_item(d, map_detection(det, roi, bases[rng.below(4)]));
  }
}

KAVRA_DIGEST_AREA(detect_process) {
  digest::Random rng(0x9e0c);
  struct Setting {
    float score;
    int n_max;
    bool nms;
    float iou;
    bool with_min;
  };
  const Setting settings[] = {{0.25f, 0, true, 0.45f, false},
                              {0.25f, 5, true, 0.45f, true},
                              {0.5f, -1, false, 0.45f, false},
                              {0.3f, 100, true, 0.1f, false}};
  const Rect rois[] = {{{-40, -12}, {640, 480}}, {{0, -140}, {1280, 1000}}};
  for (const Setting& s : settings) {
    Tensors outputs[3];
    outputs[0] = one(yolov8_output(rng, 80, 0, 0, 150, "yolov8 w_scale=640 h_scale=640 class_index_base=1"));
    outputs[1] =
        one(yolov8_output(rng, 1, 17, 1, 150, "yolov8 w_scale=640 h_scale=640 landmarks=17 visibility=1"));
    outputs[2] = one(yolov5_output(rng, 80, 0, 150, "yolov5 w_scale=640 h_scale=640"));
    for (const Tensors& out : outputs) {
      Detector detector(s.score, s.n_max, s.nms, s.iou, s.with_min);
      d.value(detector.init(out));
      for (const Rect& roi : rois) {
        const Detector::Result result = detector.process(out, roi);
        d.value(result.success);
        d.value(static_cast<uint64_t>(result.items.size()));
        for (const auto& item : result.items) add_item(d, item);
      }
    }
  }
}
