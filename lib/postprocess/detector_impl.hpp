// The decoders behind Detector: the abstract decoder with its common initialisation, the YOLO
// decoders, and the selection helpers that process() uses.
#pragma once

#include <cstdint>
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

/// Overlap of two boxes on their float edges: intersection over union, or over the smaller area
/// with `with_min`; 0 when they do not intersect.
float detection_overlap(const Detection& c, const Detection& k, bool with_min);

/// A kept candidate in picture coordinates: edges rounded and clamped to the region, then moved
/// by its origin; landmarks clamped likewise.
Detector::Result::Item map_detection(const Detection& d, const Rect& roi, int32_t class_index_base);

}  // namespace morvane::kavra
