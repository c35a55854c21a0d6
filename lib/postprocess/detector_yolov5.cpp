// The YOLOv5 decoder of flattened, row-major outputs.
#include <cmath>
#include <cstdint>
#include <vector>

#include "class_search.hpp"
#include "detector_impl.hpp"
#include "kavra/saturate.hpp"
#include "logger.hpp"

namespace morvane::kavra {

// Walks the rows of every output in turn and gathers those whose objectness and best class score
// together reach the threshold into one list. The record layout comes from output 0's last
// dimension and the landmark count read at init, and the remaining outputs must share that row
// length. Boxes are in model units and scaled through scale_x and scale_y, whereas landmarks are
// fractions multiplied by the region size.
std::vector<Detection> DetectorYolov5::get_detections(float threshold, const Tensors& outputs, Dim2d size) {
  std::vector<Detection> found;
  if (outputs.empty()) {
    KAVRA_LOG(E, "get_detections", 630) << "Error, no tensors";
    return found;
  }
  const float fx = scale_x(size);
  const float fy = scale_y(size);

  const Shape& shape0 = outputs[0].shape();
  if (shape0.size() != 3 || shape0.at(0) != 1) {
    KAVRA_LOG(E, "get_detections", 630) << "Invalid tensor shape: " << shape0;
    return found;
  }
  const int64_t row_size = shape0.at(2);
  const int64_t n_landmarks = landmarks;
  // What is left after 4 box values, objectness and the landmark pairs is classes: a row of 16
  // with 5 landmarks leaves 16 - 5 - 10 = 1, with its score at element 15.
  const int64_t classes = row_size - 5 - 2 * n_landmarks;
  KAVRA_LOG(V, "get_detections", 634) << "Detector classes: " << classes;
  if (classes <= 0 || n_landmarks < 0) {
    KAVRA_LOG(E, "get_detections", 636) << "Invalid tensor shape: " << shape0;
    return found;
  }
  const int64_t first_class = 5 + 2 * n_landmarks;

  for (const Tensor& t : outputs) {
    const Shape& shape = t.shape();
    if (shape.size() != 3 || shape.at(2) != row_size || shape.at(1) < 0 ||
        t.item_count() < static_cast<uint64_t>(shape.at(1) * row_size)) {
      KAVRA_LOG(E, "get_detections", 644) << "Invalid tensor shape: " << shape;
      // A mismatch in a later output also discards the candidates already collected from earlier
      // ones.
      return {};
    }
    const int64_t rows = shape.at(1);
    KAVRA_LOG(V, "get_detections", 651) << "Detector boxes: " << rows;

    // Row r is elements r * D .. r * D + D - 1:
    //   0..3        cx, cy, w, h
    //   4           objectness
    //   5..5+2L-1   landmark x, y pairs, fractions of the region
    //   5+2L..D-1   class scores
    const float* p = t.as_float();
    for (int64_t r = 0; r < rows; ++r, p += row_size) {
      // While class scores stay at or below 1 the product cannot exceed the objectness, so this
      // saves the class search without losing a candidate.
      if (p[4] < threshold) continue;
      int k = -1;
      get_index_max_neon(p + first_class, static_cast<size_t>(classes), &k);
      if (k < 0) continue;
      const float confidence = p[4] * p[first_class + k];
      if (confidence < threshold) continue;

      Detection d;
      d.confidence = confidence;
      d.class_index = k;
      // Half the size is taken off the centre before scaling: cx 100 and w 40 at fx 2 give x1 160
      // and x2 240.
      d.x1 = std::fma(p[2], -0.5f, p[0]) * fx;
      d.y1 = std::fma(p[3], -0.5f, p[1]) * fy;
      d.x2 = std::fma(p[2], 0.5f, p[0]) * fx;
      d.y2 = std::fma(p[3], 0.5f, p[1]) * fy;
      if (n_landmarks > 0) {
        d.landmarks.resize(static_cast<size_t>(n_landmarks));
        for (int64_t j = 0; j < n_landmarks; ++j) {
          Landmark& l = d.landmarks[j];
          l.x = saturate_int32(p[5 + 2 * j] * static_cast<float>(size.x));
          l.y = saturate_int32(p[6 + 2 * j] * static_cast<float>(size.y));
          l.z = 0;
          l.visibility = -1.0f;
        }
      }
      found.push_back(std::move(d));
    }
  }
  return found;
}

}  // namespace morvane::kavra
