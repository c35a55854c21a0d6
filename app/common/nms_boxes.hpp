// Greedy class-agnostic overlap suppression, shared by the segmentation program (cv::Rect boxes)
// and the face program (morvane::kavra::Rect boxes): one algorithm over either box type.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include <opencv2/core/types.hpp>

#include "types.hpp"

/// A box as the suppression reads it: left, top, width, height.
struct NmsBox {
  int64_t x, y, width, height;
};

inline NmsBox nms_box(const cv::Rect& r) { return {r.x, r.y, r.width, r.height}; }
inline NmsBox nms_box(const morvane::kavra::Rect& r) { return {r.origin.x, r.origin.y, r.size.x, r.size.y}; }

namespace nms_detail {

/// Held to the int32 range: for every box a picture can hold the plain int32 value; boxes from
/// absurd model outputs cannot overflow.
inline int32_t clamp32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

/// Intersection over union: the intersection and the area sum are int32 values, the subtraction
/// and the division single precision. Two boxes of zero area give NaN.
inline float overlap_ratio(const NmsBox& b, const NmsBox& g) {
  const int64_t iw = std::max<int64_t>(0, std::min(b.x + b.width, g.x + g.width) - std::max(b.x, g.x));
  const int64_t ih = std::max<int64_t>(0, std::min(b.y + b.height, g.y + g.height) - std::max(b.y, g.y));
  const int32_t inter = clamp32(iw * ih);
  const int32_t sum = clamp32(b.width * b.height + g.width * g.height);
  return static_cast<float>(inter) / (static_cast<float>(sum) - static_cast<float>(inter));
}

}  // namespace nms_detail

/// Appends to `kept` the indices of the boxes that survive, highest score first: repeatedly keeps
/// the best remaining box and drops every remaining box whose overlap ratio with it is above
/// `threshold` (a ratio exactly at the threshold survives; NaN, two empty boxes, is dropped).
/// Classes play no part. Equal scores keep their index order.
template <typename Box>
void nms_boxes(const std::vector<Box>& boxes, const std::vector<float>& scores, float threshold,
               std::vector<int>& kept) {
  const size_t n = std::min(boxes.size(), scores.size());
  if (n == 0) return;
  std::vector<NmsBox> geometry(n);
  for (size_t i = 0; i < n; ++i) geometry[i] = nms_box(boxes[i]);
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return scores[a] > scores[b]; });
  while (!order.empty()) {
    const int best = order.front();
    kept.push_back(best);
    size_t out = 0;
    for (size_t i = 1; i < order.size(); ++i) {
      if (nms_detail::overlap_ratio(geometry[best], geometry[order[i]]) <= threshold) order[out++] = order[i];
    }
    order.resize(out);
  }
}
