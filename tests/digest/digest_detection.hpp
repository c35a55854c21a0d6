// Digests of the detection records and of float tensors built from values, shared by the
// detection areas.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "detector.hpp"
#include "detector_impl.hpp"
#include "digest.hpp"

namespace morvane::kavra::digest {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

inline void add_landmarks(Digest& d, const std::vector<Landmark>& landmarks) {
  // The count goes first, so that landmark values cannot pass for the fields of the next record.
  d.value(static_cast<uint64_t>(landmarks.size()));
  for (const Landmark& l : landmarks) {
    d.value(l.x);
    d.value(l.y);
    d.value(l.z);
    d.value(l.visibility);
  }
}

// Fields enter one by one, because the raw struct would bring in padding and the landmark vector's
// pointers. Their order is part of the digest.
inline void add_detection(Digest& d, const Detection& det) {
  d.value(det.confidence);
  d.value(det.class_index);
  d.value(det.x1);
  d.value(det.y1);
  d.value(det.x2);
  d.value(det.y2);
  add_landmarks(d, det.landmarks);
}

inline void add_item(Digest& d, const Detector::Result::Item& item) {
  d.value(item.class_index);
  d.value(item.confidence);
  d.value(item.bounding_box.origin.x);
  d.value(item.bounding_box.origin.y);
  d.value(item.bounding_box.size.x);
  d.value(item.bounding_box.size.y);
  add_landmarks(d, item.landmarks);
}

// The byte count comes from values, not from shape, so the caller must build both from the same
// dimensions: Shape{1, 50, 4} needs 200 floats, 800 bytes.
inline Tensor float_tensor(Shape shape, const std::string& format, const std::vector<float>& values) {
  Tensor t(std::move(shape), Layout::none, DataType::float32, format);
  t.assign(static_cast<const void*>(values.data()), values.size() * sizeof(float));
  return t;
}

}  // namespace morvane::kavra::digest
