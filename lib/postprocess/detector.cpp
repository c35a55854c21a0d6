// Detector: decoder choice from the output format, common decoder settings, the selection by
// confidence with overlap suppression, and the mapping of kept candidates into the region.
#include "detector.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iomanip>
#include <limits>
#include <string>

#include "detector_impl.hpp"
#include "kavra/format_parse.hpp"
#include "kavra/saturate.hpp"
#include "logger.hpp"

namespace morvane::kavra {

// Turns raw output tensors into boxes in picture coordinates. Detector::init builds the decoder,
// process has it produce candidates, select picks positions among them by confidence, and
// map_detection converts the picked ones. The decoder and its settings persist between calls:
// process builds one only when there is none, so outputs of another format need a new init.
// Candidates are passed on by position, so their vector must stay unchanged until mapping ends.
bool Detector::Impl::init(const Tensors& outputs) {
  if (outputs.empty()) {
    KAVRA_LOG(E, "init", 357) << "Error, no tensors";
    return false;
  }
  // The current value is the fallback, so a tensor without the key keeps the earlier setting and
  // the last tensor that has it wins. The two settings below come from the first tensor alone.
  for (const Tensor& t : outputs) {
    class_index_base = format_parse::get_int(t.format(), "class_index_base", class_index_base);
  }
  const std::string& format = outputs[0].format();
  landmarks = format_parse::get_int(format, "landmarks", 0);
  visibility = format_parse::get_int(format, "visibility", 0);
  KAVRA_LOG(I, "init", 374) << "Detector class_index_base = " << class_index_base;
  KAVRA_LOG(I, "init", 375) << "Detector landmarks = " << landmarks;
  KAVRA_LOG(I, "init", 376) << "Detector visibility = " << visibility;
  return true;
}

Detector::Detector(float score_threshold, int n_max, bool nms, float iou_threshold, bool iou_with_min)
    : score_threshold(score_threshold),
      n_max(n_max),
      nms(nms),
      iou_threshold(iou_threshold),
      iou_with_min(iou_with_min) {}

Detector::~Detector() = default;

bool Detector::init(const Tensors& outputs) {
  // A program whose model did not load hands over no outputs; keep whatever decoder exists.
  if (outputs.empty()) {
    KAVRA_LOG(E, "init", 357) << "Error, no tensors";
    return false;
  }
  const std::string type = format_parse::get_type(outputs[0].format());
  const size_t dims = outputs[0].shape().size();
  KAVRA_LOG(I, "init", 1008) << "Detector format: " << type;

  // The type word decides the decoder; for "yolov5" the rank tells the raw pyramid heads from
  // the flattened rows.
  std::unique_ptr<Impl> made;
  if (type == "retinanet_boxes") {
    made = std::make_unique<DetectorRetinanet>();
  } else if (type == "tflite_detection_input" || type == "tflite_detection_boxes") {
    made = std::make_unique<DetectorTfliteODPostprocessIn>();
  } else if (type == "tflite_detection") {
    made = std::make_unique<DetectorTfliteODPostprocessOut>();
  } else if (type == "yolov5") {
    // Rows shaped {1, 25200, 85} have rank 3 and take the flat decoder; a head shaped {1, 3, 80,
    // 80, 85} has rank 5 and takes the pyramid one.
    if (dims >= 4) {
      made = std::make_unique<DetectorYolov5Pyramid>();
    } else {
      made = std::make_unique<DetectorYolov5>();
    }
  } else if (type == "yolov8") {
    made = std::make_unique<DetectorYolov8>();
  }
  if (!made) {
    KAVRA_LOG(E, "init", 1030) << "Unknown object detection format: " << type;
    return false;
  }
  // An unknown format has already returned, leaving the previous decoder usable. From here on the
  // old one is gone, even if the new one fails to initialize.
  impl.reset();
  impl = std::move(made);
  const bool ok = impl->init(outputs);
  // A decoder that failed stays in place without this flag, so process refuses it and does not
  // retry by itself.
  if (ok) impl->initialized = true;
  return ok;
}

namespace {

// Adds in 64 bits because int32 overflow is undefined: 2147483647 + 1 stays 2147483647.
int32_t clamp_add(int32_t a, int32_t b) {
  const int64_t s = static_cast<int64_t>(a) + b;
  return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(s, std::numeric_limits<int32_t>::min()),
                                                std::numeric_limits<int32_t>::max()));
}

// Rounds, then limits to 0..limit: with limit 640, 700 becomes 640 and -3 becomes 0. Zero is
// applied last, so a negative limit also gives 0.
int32_t edge(float v, int32_t limit) { return std::max(std::min(saturate_round_int32(v), limit), 0); }

// Array max-heap of candidate positions ordered by confidence (strict less-than), in the
// make-heap / pop-heap discipline, so that equal confidences always leave in the same order.
class ConfidenceHeap {
 public:
  explicit ConfidenceHeap(const std::vector<Detection>& d) : det(d), heap(d.size()) {
    const ptrdiff_t n = static_cast<ptrdiff_t>(heap.size());
    for (ptrdiff_t i = 0; i < n; ++i) heap[i] = static_cast<int32_t>(i);
    len = n;
    if (n < 2) return;
    // Starts at the last position that has a child and works back to the root, so both subtrees
    // are already heaps when their parent is sifted. For n = 5 that is position 1, then 0.
    for (ptrdiff_t p = (n - 2) / 2; p >= 0; --p) sift_down(p, len, heap[p]);
  }

  bool empty() const { return len == 0; }
  int32_t top() const { return heap[0]; }

  void pop() {
    --len;
    if (len == 0) return;
    // The last live value is saved before the old top is parked in its slot, then sifted in from
    // the root. Only the first len entries still belong to the heap.
    const int32_t v = heap[len];
    heap[len] = heap[0];
    sift_down(0, len, v);
  }

 private:
  bool less(int32_t a, int32_t b) const { return det[a].confidence < det[b].confidence; }

  // Moves the hole from `hole` down to a leaf along the larger children (the right one on a
  // tie), then lets `v` rise from there.
  void sift_down(ptrdiff_t hole, ptrdiff_t n, int32_t v) {
    const ptrdiff_t top_hole = hole;
    ptrdiff_t child = hole;
    // Runs while the hole has two children. With n = 6 that covers positions 0 and 1; position 2
    // has only the left child 5, which the even-size case below handles.
    while (child < (n - 1) / 2) {
      child = 2 * (child + 1);
      if (less(heap[child], heap[child - 1])) --child;
      heap[hole] = heap[child];
      hole = child;
    }
    if ((n & 1) == 0 && child == (n - 2) / 2) {
      child = 2 * (child + 1);
      heap[hole] = heap[child - 1];
      hole = child - 1;
    }
    ptrdiff_t parent = (hole - 1) / 2;
    // Stopping at the starting hole keeps a sift during construction from touching ancestors that
    // are not ordered yet.
    while (hole > top_hole && less(heap[parent], v)) {
      heap[hole] = heap[parent];
      hole = parent;
      parent = (hole - 1) / 2;
    }
    heap[hole] = v;
  }

  const std::vector<Detection>& det;
  std::vector<int32_t> heap;
  ptrdiff_t len = 0;
};

}  // namespace

// Both sides must be strictly positive, so touching boxes give 0 and never reach the division. Two
// 10x10 boxes shifted by 5 along x share 50: the result is 50 / 150, or 50 / 100 with with_min.
float detection_overlap(const Detection& c, const Detection& k, bool with_min) {
  const float h = std::min(c.y2, k.y2) - std::max(c.y1, k.y1);
  if (!(h > 0.0f)) return 0.0f;
  const float w = std::min(c.x2, k.x2) - std::max(c.x1, k.x1);
  if (!(w > 0.0f)) return 0.0f;
  const float inter = w * h;
  const float area_c = (c.x2 - c.x1) * (c.y2 - c.y1);
  if (with_min) {
    const float area_k = (k.x2 - k.x1) * (k.y2 - k.y1);
    return inter / std::min(area_c, area_k);
  }
  // The fused step adds both areas with a single rounding; separate operations could change the
  // last bit and flip a comparison with the threshold.
  return inter / (std::fma(k.x2 - k.x1, k.y2 - k.y1, area_c) - inter);
}

// Greedy selection, returned in descending confidence. A candidate is compared only with those
// already kept, so a dropped box suppresses nothing. Classes are not consulted: overlapping boxes
// of different classes compete too.
std::vector<int32_t> select(int n_max, const std::vector<Detection>& detections, bool nms,
                            float iou_threshold, bool iou_with_min) {
  std::vector<int32_t> kept;
  // A negative limit becomes a huge unsigned one: no limit.
  const uint64_t limit = static_cast<uint64_t>(static_cast<int64_t>(n_max));
  ConfidenceHeap heap(detections);
  while (!heap.empty()) {
    // Zero also means no limit.
    if (n_max != 0 && static_cast<uint64_t>(kept.size()) >= limit) break;
    const int32_t c = heap.top();
    bool dropped = false;
    if (nms) {
      for (int32_t k : kept) {
        // Strict, so an overlap exactly equal to the threshold is kept.
        if (detection_overlap(detections[c], detections[k], iou_with_min) > iou_threshold) {
          dropped = true;
          break;
        }
      }
    }
    if (!dropped) kept.push_back(c);
    heap.pop();
  }
  return kept;
}

// Corners are clamped relative to the region before its origin is added, and the size comes from
// the clamped corners. With origin 100 and width 200, x from -5 to 250 becomes 0 to 200, giving
// origin 100 and width 200.
Detector::Result::Item map_detection(const Detection& d, const Rect& roi, int32_t class_index_base) {
  const int32_t w = roi.size.x, h = roi.size.y;
  const int32_t x1 = edge(d.x1, w), x2 = edge(d.x2, w);
  const int32_t y1 = edge(d.y1, h), y2 = edge(d.y2, h);
  Detector::Result::Item item;
  item.class_index = clamp_add(d.class_index, class_index_base);
  item.confidence = d.confidence;
  item.bounding_box.origin = {clamp_add(roi.origin.x, x1), clamp_add(roi.origin.y, y1)};
  item.bounding_box.size = {x2 - x1, y2 - y1};
  item.landmarks.reserve(d.landmarks.size());
  for (const Landmark& l : d.landmarks) {
    // Copying the whole landmark carries over its other fields; only the position changes.
    Landmark m = l;
    m.x = clamp_add(roi.origin.x, std::max(std::min(l.x, w), 0));
    m.y = clamp_add(roi.origin.y, std::max(std::min(l.y, h), 0));
    item.landmarks.push_back(m);
  }
  return item;
}

Detector::Result Detector::process(const Tensors& outputs, const Rect& roi) {
  Result result;
  if (!impl) init(outputs);
  if (!impl || !impl->initialized) {
    KAVRA_LOG(E, "process", 1045) << "Detector not correctly intialized";
    return result;
  }
  const auto start = std::chrono::steady_clock::now();
  const std::vector<Detection> candidates = impl->get_detections(score_threshold, outputs, roi.size);
  const std::vector<int32_t> kept = select(n_max, candidates, nms, iou_threshold, iou_with_min);
  result.items.reserve(kept.size());
  for (int32_t k : kept) result.items.push_back(map_detection(candidates[k], roi, impl->class_index_base));
  // Set even when nothing was kept, so callers can tell an empty picture from a decoder that was
  // not ready.
  result.success = true;
  KAVRA_LOG(V, "process", 1082) << "Post-processing time: " << std::fixed << std::setprecision(2)
                                << static_cast<float>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                          std::chrono::steady_clock::now() - start)
                                                          .count() /
                                                      1000.0)
                                << " ms";
  KAVRA_LOG(V, "process", 1083) << "Objects detected: " << result.items.size();
  return result;
}

}  // namespace morvane::kavra
