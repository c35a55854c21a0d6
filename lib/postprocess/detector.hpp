// Detection post-processing: decodes a detection model's output tensors into candidates, keeps
// the best of them with overlap suppression, and maps them into the picture region.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kavra/tensor.hpp"
#include "types.hpp"

namespace morvane::kavra {

/// One candidate of a decoder; edges and landmarks relative to the decoded region.
struct Detection {
  float confidence = 0.0f;
  int32_t class_index = 0;
  float x1 = 0.0f;
  float y1 = 0.0f;
  float x2 = 0.0f;
  float y2 = 0.0f;
  std::vector<Landmark> landmarks;
};

class Detector {
 public:
  struct Result {
    struct Item {
      int32_t class_index = 0;
      float confidence = 0.0f;
      Rect bounding_box;
      std::vector<Landmark> landmarks;
    };
    bool success = false;
    std::vector<Item> items;
  };

  /// The decoder of one output format (detector_impl.hpp).
  struct Impl;

  /// `n_max` 0 or negative keeps every candidate; `iou_with_min` measures overlap as the
  /// intersection over the smaller area instead of over the union.
  Detector(float score_threshold, int n_max, bool nms, float iou_threshold, bool iou_with_min);
  ~Detector();
  Detector(const Detector&) = delete;
  Detector& operator=(const Detector&) = delete;

  /// Creates the decoder named by the type word of output 0's format and initialises it.
  bool init(const Tensors& outputs);
  /// Decodes, selects and maps into `roi`, the part of the picture the network input covered.
  Result process(const Tensors& outputs, const Rect& roi);

 private:
  float score_threshold;
  int32_t n_max;
  bool nms;
  float iou_threshold;
  bool iou_with_min;
  std::unique_ptr<Impl> impl;
};

/// Positions of the kept detections, highest confidence first (equal confidences in the order of
/// an array max-heap), dropping those that overlap a kept one by more than `iou_threshold`.
std::vector<int32_t> select(int n_max, const std::vector<Detection>& detections, bool nms,
                            float iou_threshold, bool iou_with_min);

}  // namespace morvane::kavra
