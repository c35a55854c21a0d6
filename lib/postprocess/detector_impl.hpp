// The decoders behind Detector: the abstract decoder with its common initialisation, the YOLO,
// pyramid, boxes-and-scores and TFLite decoders, and the selection helpers that process() uses.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "detector.hpp"
#include "kavra/tensor.hpp"
#include "types.hpp"

namespace morvane::kavra {

struct Detector::Impl {
  int32_t class_index_base = 0;
  int32_t landmarks = 0;
  bool initialized = false;
  int32_t visibility = 0;

  /// Reads "class_index_base" (every output, the last one naming it wins), "landmarks" and
  /// "visibility" (output 0).
  virtual bool init(const Tensors& outputs);
  /// Candidates of at least `threshold` confidence, relative to a region of `size` pixels.
  virtual std::vector<Detection> get_detections(float threshold, const Tensors& outputs, Dim2d size) = 0;
  virtual ~Impl() = default;
};

/// Box scaling settings shared by the YOLO decoders, from output 0's format.
struct DetectorYoloBase : Detector::Impl {
  int32_t w_scale = 0;
  int32_t h_scale = 0;
  bool bb_normalized = false;

  bool init(const Tensors& outputs) override;

  /// Region pixels per model unit along x and y: size / scale, or 1 where a scale is 0.
  float scale_x(Dim2d size) const {
    return w_scale != 0 ? static_cast<float>(size.x) / static_cast<float>(w_scale) : 1.0f;
  }
  float scale_y(Dim2d size) const {
    return h_scale != 0 ? static_cast<float>(size.y) / static_cast<float>(h_scale) : 1.0f;
  }
};

/// Channel-major [1, C, N] outputs: box, class scores, landmarks per column.
struct DetectorYolov8 : DetectorYoloBase {
  std::vector<Detection> get_detections(float threshold, const Tensors& outputs, Dim2d size) override;
};

/// Row-major [1, R, D] outputs: box, objectness, landmark pairs, class scores per row.
struct DetectorYolov5 : DetectorYoloBase {
  std::vector<Detection> get_detections(float threshold, const Tensors& outputs, Dim2d size) override;
};

/// Raw heads of an anchor-based YOLOv5 detector, one output per pyramid level.
struct DetectorYolov5Pyramid : Detector::Impl {
  /// Element orders of the outputs.
  enum Order : int32_t { nhwad = 0, nahwd = 1, nadhw = 2 };

  /// One list of (width, height) pairs per level from level 0; levels without an output empty.
  std::vector<std::vector<int32_t>> anchors;
  size_t num_anchors = 0;
  int32_t classes = 0;
  int32_t first_level = 0;
  size_t x_axis = 0;
  size_t y_axis = 0;
  int32_t layout = nhwad;
  /// Rank of every output, 4 or 5, from output 0 at init.
  size_t rank = 0;

  bool init(const Tensors& outputs) override;
  std::vector<Detection> get_detections(float threshold, const Tensors& outputs, Dim2d size) override;

  // Position of the axis holding D (rank 5) or A * D (rank 4).
  size_t d_axis() const;
  // Empty when output `i` has output 0's rank and element order, the anchor count and the record
  // length D, and holds every record it is read for; else what was expected of it.
  std::string output_error(const Tensors& outputs, size_t i) const;
};

/// Two outputs, raw box values and class scores, decoded against per-box anchors from the format.
struct DetectorBoxesScores : Detector::Impl {
  float y_scale = 0.0f;
  float x_scale = 0.0f;
  float h_scale = 0.0f;
  float w_scale = 0.0f;
  /// Four values per box, box i at 4i.
  std::vector<float> anchors;

  bool init(const Tensors& outputs) override;
  std::vector<Detection> get_detections(float threshold, const Tensors& outputs, Dim2d size) override;
  /// x1, y1, x2, y2 relative to a region of `size`, from one box's four values and its anchor.
  virtual std::array<float, 4> get_box(const float* box, const float* anchor, const Dim2d& size) = 0;

  // Empty when the boxes, the scores and the anchors hold every value that decoding reads; else
  // what was expected of them.
  std::string layout_error(const Tensors& outputs) const;
};

/// Anchors as corners (x1, y1, x2, y2); each box value moves one corner by 0.2 of the anchor's
/// extent along that corner's axis.
struct DetectorRetinanet : DetectorBoxesScores {
  std::array<float, 4> get_box(const float* box, const float* anchor, const Dim2d& size) override;
};

/// The centre-size box coding of the TFLite detection post-processing operator: anchors
/// (centre y, centre x, height, width), box values (ty, tx, th, tw), both fractions of the input.
struct DetectorTfliteODPostprocessIn : DetectorBoxesScores {
  DetectorTfliteODPostprocessIn() {
    y_scale = 10.0f;
    x_scale = 10.0f;
    h_scale = 5.0f;
    w_scale = 5.0f;
  }
  /// The common reading, then every scale must be non-zero: the coding divides by them.
  bool init(const Tensors& outputs) override;
  std::array<float, 4> get_box(const float* box, const float* anchor, const Dim2d& size) override;
};

/// The four outputs of the TFLite detection post-processing operator: final boxes, classes,
/// scores and the number of valid detections.
struct DetectorTfliteODPostprocessOut : Detector::Impl {
  /// The outputs by role; non-owning, valid as long as the output collection.
  struct Outputs {
    const Tensor* boxes = nullptr;
    const Tensor* classes = nullptr;
    const Tensor* scores = nullptr;
    const Tensor* count = nullptr;
  };

  int32_t w_scale = 0;
  int32_t h_scale = 0;

  /// Binds outputs 0..3 into `out` (as soon as there are four) and checks their shapes.
  static bool get_outputs(const Tensors& outputs, Outputs& out);
  bool init(const Tensors& outputs) override;
  std::vector<Detection> get_detections(float threshold, const Tensors& outputs, Dim2d size) override;
};

/// Overlap of two boxes on their float edges: intersection over union, or over the smaller area
/// with `with_min`; 0 when they do not intersect.
float detection_overlap(const Detection& c, const Detection& k, bool with_min);

/// A kept candidate in picture coordinates: edges rounded and clamped to the region, then moved
/// by its origin; landmarks clamped likewise.
Detector::Result::Item map_detection(const Detection& d, const Rect& roi, int32_t class_index_base);

}  // namespace morvane::kavra
