// Detection decoders of anchor-based heads on built tensors: the YOLOv5 pyramid in its five
// element orders, the boxes-and-scores pair with the RetinaNet and TFLite codings, the TFLite
// detection output, and Detector::process on each.
#include <limits>
#include <string>
#include <utility>
#include <vector>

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

Tensors tensors(std::vector<Tensor> list) { return Tensors(std::move(list)); }

// Runs one decoder object through nine passes, three sizes by three thresholds, after a single
// init whose result is digested too. The detections enter in the order the decoder returns them,
// so a mere reordering changes the digest.
void decode(digest::Digest& d, Detector::Impl& dec, const Tensors& outputs) {
  d.value(dec.init(outputs));
  for (const Dim2d size : {Dim2d{1280, 720}, Dim2d{640, 640}, Dim2d{333, 999}}) {
    for (float threshold : {0.0f, 0.25f, 0.6f}) {
      const std::vector<Detection> found = dec.get_detections(threshold, outputs, size);
      d.value(static_cast<uint64_t>(found.size()));
      for (const Detection& det : found) add_detection(d, det);
    }
  }
}

// Builds a new Detector for each region, so nothing carries over from one to the next. The first
// region is a 1280 x 720 picture padded to a square: (1280 - 720) / 2 = 280 rows above it, hence
// the origin at -280.
void process(digest::Digest& d, const Tensors& outputs) {
  for (const Rect& roi : {Rect{{0, -280}, {1280, 1280}}, Rect{{-7, 3}, {333, 999}}}) {
    Detector detector(0.3f, 0, true, 0.45f, false);
    d.value(detector.init(outputs));
    const Detector::Result result = detector.process(outputs, roi);
    d.value(result.success);
    d.value(static_cast<uint64_t>(result.items.size()));
    for (const auto& item : result.items) {
      d.value(item.class_index);
      d.value(item.confidence);
      d.value(item.bounding_box.origin.x);
      d.value(item.bounding_box.origin.y);
      d.value(item.bounding_box.size.x);
      d.value(item.bounding_box.size.y);
      // Unlike add_item, this takes x and y of a landmark but not z or visibility; swapping in the
      // shared helper would change the digest.
      d.value(static_cast<uint64_t>(item.landmarks.size()));
      for (const Landmark& l : item.landmarks) {
        d.value(l.x);
        d.value(l.y);
      }
    }
  }
}

// A raw pyramid value: objectness mostly low with some high, other values spread round 0, now
// and then an infinity or a NaN.
float raw_value(digest::Random& rng, int64_t k) {
  // Three of 64 kinds return a special value without a second draw, so the number of draws per
  // value varies, though it stays fixed for a given seed.
  const uint64_t kind = rng.next() % 64;
  if (kind == 0) return kNaN;
  if (kind == 1) return kInf;
  if (kind == 2) return -kInf;
  if (k == 4) return rng.uniform(-8.0f, 3.0f);
  return rng.uniform(-5.0f, 5.0f);
}

// The letters give the axis order of the shapes built in pyramid, where d is the record length,
// and the digit is the number of dimensions. The forms ending in 4 fold anchors and record values
// into one axis.
enum class Form { nhwad5, nhwad4, nahwd5, nadhw5, nadhw4 };

// Three levels of 3 anchors (grids 8, 4, 2, from level 3) with the same records in `form`.
Tensors pyramid(uint64_t seed, Form form, int64_t classes, int64_t landmarks) {
  // The generator is seeded here and the loops below draw in the same order whatever the form, so
  // just the position of a value changes between forms. Drawing in memory order instead would give
  // each layout different records.
  digest::Random rng(seed);
  const int32_t a = 3;
  // Record length: box and objectness take 5, then landmark pairs and classes. 80 classes without
  // landmarks give 85; 1 class with 5 landmarks gives 5 + 10 + 1 = 16.
  const int32_t d = static_cast<int32_t>(5 + 2 * landmarks + classes);
  // The anchor lists are indexed by level: the three empty ones stand for levels 0 to 2, so that
  // grids 8, 4 and 2 meet the lists at 3, 4 and 5.
  std::string format =
      "yolov5 anchors=[[],[],[],[10,13,16,30,33,23],[30,61,62,45,59,119],"
      "[116,90,156,198,373,326]] landmarks=" +
      std::to_string(landmarks);
  if (form == Form::nadhw5 || form == Form::nadhw4) format += " transposed=1";
  std::vector<Tensor> list;
  for (const int32_t g : {8, 4, 2}) {
    std::vector<float> v(static_cast<size_t>(g * g * a * d));
    for (int32_t gy = 0; gy < g; ++gy)
      for (int32_t gx = 0; gx < g; ++gx)
        for (int32_t an = 0; an < a; ++an)
          for (int32_t k = 0; k < d; ++k) {
            // Flat index for each memory order. With g = 8, a = 3, d = 85 and gy = 1, gx = 2, an =
            // 1, k = 4: values last gives ((8 + 2) * 3 + 1) * 85 + 4 = 2639, anchors first gives
            // ((8 + 1) * 8 + 2) * 85 + 4 = 6294, and grid last gives ((85 + 4) * 8 + 1) * 8 + 2 =
            // 5706. The 5 and 4 variants share a formula because merging neighbouring axes moves
            // nothing in memory.
            size_t i = 0;
            if (form == Form::nhwad5 || form == Form::nhwad4) i = ((gy * g + gx) * a + an) * d + k;
            else if (form == Form::nahwd5) i = ((an * g + gy) * g + gx) * d + k;
            else i = ((an * d + k) * g + gy) * g + gx;
            v[i] = raw_value(rng, k);
          }
    Shape shape;
    switch (form) {
      case Form::nhwad5:
        shape = {1, g, g, a, d};
        break;
      case Form::nhwad4:
        shape = {1, g, g, a * d};
        break;
      case Form::nahwd5:
        shape = {1, a, g, g, d};
        break;
      case Form::nadhw5:
        shape = {1, a, d, g, g};
        break;
      case Form::nadhw4:
        shape = {1, a * d, g, g};
        break;
    }
    list.push_back(float_tensor(shape, format, v));
  }
  return tensors(std::move(list));
}

// A score row: background below 0.2, one or two equal peaks, a score exactly at 0.25, or NaN.
void fill_scores(digest::Random& rng, float* row, int64_t classes) {
  for (int64_t k = 0; k < classes; ++k) row[k] = rng.uniform(0.0f, 0.2f);
  const uint64_t kind = rng.next() % 10;
  const int64_t a = rng.below(static_cast<int32_t>(classes));
  // a and b may coincide: the tie then becomes a single peak, and in the last case the finite
  // score overwrites the NaN.
  const int64_t b = rng.below(static_cast<int32_t>(classes));
  if (kind < 4) return;
  if (kind < 7) {
    row[a] = rng.uniform(0.2f, 1.0f);
  } else if (kind == 7) {
    const float peak = rng.uniform(0.2f, 1.0f);
    row[a] = peak;
    row[b] = peak;
  } else if (kind == 8) {
    row[a] = 0.25f;
  } else {
    row[a] = kNaN;
    row[b] = rng.uniform(0.2f, 1.0f);
  }
}

// std::to_string writes six decimals, so the anchors in the format are rounded copies of the drawn
// ones: 0.1234567 becomes 0.123457.
std::string list_text(const std::vector<float>& v) {
  std::string s = "[";
  for (size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

// N boxes of raw values, N score rows of C classes, and the anchors in the format: corners for
// RetinaNet, centre and size for TFLite.
Tensors boxes_scores(digest::Random& rng, bool retinanet, int64_t n, int64_t classes,
                     const std::string& keys) {
  std::vector<float> boxes(static_cast<size_t>(4 * n)), scores(static_cast<size_t>(n * classes)), anchors;
  for (int64_t i = 0; i < n; ++i) {
    for (int k = 0; k < 4; ++k) boxes[4 * i + k] = rng.uniform(-3.0f, 3.0f);
    fill_scores(rng, scores.data() + i * classes, classes);
    // The initialisers in one declaration run left to right, so these draws keep their order on
    // every compiler; as function arguments they would not.
    const float x = rng.uniform(0.0f, 1.0f), y = rng.uniform(0.0f, 1.0f);
    const float w = rng.uniform(0.02f, 0.6f), h = rng.uniform(0.02f, 0.6f);
    if (retinanet) {
      // Corners are in pixels of a 640 input and may pass its edge: x = 0.9 with w = 0.3 gives a
      // right edge of 768.
      anchors.insert(anchors.end(), {x * 640.0f, y * 640.0f, (x + w) * 640.0f, (y + h) * 640.0f});
    } else {
      anchors.insert(anchors.end(), {y, x, h, w});
    }
  }
  // keys is appended as it stands, so a non-empty one must begin with a space to stay apart from
  // the anchor list.
  const std::string format = std::string(retinanet ? "retinanet_boxes" : "tflite_detection_input") +
                             " anchors=" + list_text(anchors) + keys;
  std::vector<Tensor> list;
  list.push_back(float_tensor(Shape{1, static_cast<int32_t>(n), 4}, format, boxes));
  list.push_back(float_tensor(Shape{1, static_cast<int32_t>(n), static_cast<int32_t>(classes)}, "", scores));
  return tensors(std::move(list));
}

// The four outputs of the TFLite detection operator, N slots of which `count` are valid.
Tensors tflite_output(digest::Random& rng, int32_t n, float count) {
  std::vector<float> boxes(static_cast<size_t>(4 * n)), classes(n), scores(n);
  for (int32_t i = 0; i < n; ++i) {
    const float y = rng.uniform(-0.1f, 1.0f), x = rng.uniform(-0.1f, 1.0f);
    boxes[4 * i] = y;
    boxes[4 * i + 1] = x;
    // The second corner is the first plus a non-negative extent, so boxes are never inverted, but
    // they can reach 1.5, beyond the picture.
    boxes[4 * i + 2] = y + rng.uniform(0.0f, 0.5f);
    boxes[4 * i + 3] = x + rng.uniform(0.0f, 0.5f);
    classes[i] = (rng.next() % 16 == 0) ? -3.5f : rng.uniform(0.0f, 90.0f);
    // 0.3 is the score threshold that process passes to Detector, so some slots land exactly on
    // it.
    scores[i] = (rng.next() % 16 == 0) ? 0.3f : rng.uniform(0.0f, 1.0f);
  }
  std::vector<Tensor> list;
  list.push_back(float_tensor(Shape{1, n, 4}, "tflite_detection", boxes));
  list.push_back(float_tensor(Shape{1, n}, "", classes));
  list.push_back(float_tensor(Shape{1, n}, "", scores));
  list.push_back(float_tensor(Shape{1}, "", {count}));
  return tensors(std::move(list));
}

}  // namespace

KAVRA_DIGEST_AREA(detect_yolov5_pyramid) {
  struct Head {
    int64_t classes, landmarks;
  };
  for (const Head h : {Head{80, 0}, Head{5, 0}, Head{1, 5}}) {
    for (const Form form : {Form::nhwad5, Form::nhwad4, Form::nahwd5, Form::nadhw5, Form::nadhw4}) {
      DetectorYolov5Pyramid dec;
      // The seed depends on the class count alone, so the five forms of one head hold the same
      // records and their results can be compared in a trace.
      const Tensors outputs = pyramid(0x9a5 + static_cast<uint64_t>(h.classes), form, h.classes, h.landmarks);
      decode(d, dec, outputs);
      process(d, outputs);
    }
  }
}

KAVRA_DIGEST_AREA(detect_boxes_scores) {
  digest::Random rng(0xb0c5);
  for (const std::string keys : {"", " w_scale=640 h_scale=480", " w_scale=320"}) {
    DetectorRetinanet retinanet;
    // The generator runs on across the key settings, so each has its own boxes, scores and
    // anchors.
    const Tensors outputs = boxes_scores(rng, true, 300, 80, keys);
    decode(d, retinanet, outputs);
    process(d, outputs);
  }
  for (const std::string keys : {"", " y_scale=8 x_scale=12 h_scale=4.5 w_scale=6"}) {
    DetectorTfliteODPostprocessIn tflite;
    const Tensors outputs = boxes_scores(rng, false, 300, 91, keys);
    decode(d, tflite, outputs);
    process(d, outputs);
  }
  DetectorTfliteODPostprocessIn few;
  decode(d, few, boxes_scores(rng, false, 50, 3, ""));
}

KAVRA_DIGEST_AREA(detect_tflite_output) {
  digest::Random rng(0x7f1e);
  // The tensors hold 100 slots whatever the count says: the cases are all slots, a fractional
  // count, a negative one, and one more than there are slots.
  for (const float count : {100.0f, 37.9f, -0.5f, 101.0f}) {
    DetectorTfliteODPostprocessOut dec;
    const Tensors outputs = tflite_output(rng, 100, count);
    decode(d, dec, outputs);
    process(d, outputs);
  }
}
