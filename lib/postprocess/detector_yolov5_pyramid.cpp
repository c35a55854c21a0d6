// The YOLOv5 pyramid decoder: the raw heads of an anchor-based detector, one output per pyramid
// level, in the element orders NHWAD, NAHWD and NADHW (rank 5, or rank 4 with the anchors and
// their records merged into one axis).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "class_search.hpp"
#include "detector_impl.hpp"
#include "kavra/format_parse.hpp"
#include "kavra/saturate.hpp"
#include "logger.hpp"

namespace morvane::kavra {

namespace {

// The deepest level whose stride, 2^30, still fits int32.
constexpr int64_t max_level = 30;

const char* order_name(int32_t layout) {
  switch (layout) {
    case DetectorYolov5Pyramid::nahwd:
      return "NAHWD";
    case DetectorYolov5Pyramid::nadhw:
      return "NADHW";
    default:
      return "NHWAD";
  }
}

// Where the values of one output lie: value k of anchor a in cell (gx, gy) is element
//   a * anchor + gy * row + gx * cell + k * value
// with, for A anchors of D values on an H x W grid,
//   NHWAD  [N, H, W, A, D] or [N, H, W, A*D]   value 1,     anchor D,         cell A*D, row W*A*D
//   NAHWD  [N, A, H, W, D]                     value 1,     anchor H*W*D,     cell D,   row W*D
//   NADHW  [N, A, D, H, W] or [N, A*D, H, W]   value H*W,   anchor D*H*W,     cell 1,   row W
struct Grid {
  int64_t w = 0;
  int64_t h = 0;
  int64_t anchor = 0;
  int64_t row = 0;
  int64_t cell = 0;
  int64_t value = 0;
};

// Only for outputs that output_error() accepted: their element counts bound every product here.
Grid grid_of(const DetectorYolov5Pyramid& dec, const Shape& shape, int64_t d) {
  Grid g;
  g.w = shape[dec.x_axis];
  g.h = shape[dec.y_axis];
  const int64_t a = static_cast<int64_t>(dec.num_anchors);
  if (g.w <= 0 || g.h <= 0) return g;
  switch (dec.layout) {
    case DetectorYolov5Pyramid::nahwd:
      g.value = 1, g.cell = d, g.row = g.w * d, g.anchor = g.h * g.w * d;
      break;
    case DetectorYolov5Pyramid::nadhw:
      g.value = g.h * g.w, g.cell = 1, g.row = g.w, g.anchor = d * g.h * g.w;
      break;
    default:
      g.value = 1, g.anchor = d, g.cell = a * d, g.row = g.w * a * d;
      break;
  }
  return g;
}

float sigmoid(float t) { return 1.0f / (1.0f + std::exp(-t)); }

}  // namespace

size_t DetectorYolov5Pyramid::d_axis() const {
  if (layout == nadhw) return rank == 5 ? 2 : 1;
  if (layout == nahwd) return 4;
  return rank - 1;
}

std::string DetectorYolov5Pyramid::output_error(const Tensors& outputs, size_t i) const {
  const Shape& shape = outputs[i].shape();
  const int64_t a = static_cast<int64_t>(num_anchors);
  const int64_t d = static_cast<int64_t>(classes) + 5 + 2 * static_cast<int64_t>(landmarks);
  bool fits = shape.size() == rank;
  if (fits && rank == 5) {
    const size_t anchor_axis = layout == nhwad ? 3 : 1;
    fits = shape[anchor_axis] == a && shape[d_axis()] == d;
  } else if (fits) {
    fits = shape[d_axis()] == a * d;
  }
  // Every record of the first batch entry must be there (this also rejects a batch of none).
  if (fits && shape[x_axis] > 0 && shape[y_axis] > 0) {
    uint64_t need = 0;
    fits =
        !__builtin_mul_overflow(static_cast<uint64_t>(a * d), static_cast<uint64_t>(shape[x_axis]), &need) &&
        !__builtin_mul_overflow(need, static_cast<uint64_t>(shape[y_axis]), &need) &&
        need <= outputs[i].item_count();
  }
  std::ostringstream msg;
  if (!fits) {
    msg << "Invalid tensor shape for outputs[" << i << "]: " << shape << ", expected ";
    const std::string ad = std::to_string(a * d), as = std::to_string(a), ds = std::to_string(d);
    if (layout == nadhw) {
      msg << (rank == 5 ? "[N, " + as + ", " + ds + ", H, W]" : "[N, " + ad + ", H, W]");
    } else if (layout == nahwd) {
      msg << "[N, " << as << ", H, W, " << ds << "]";
    } else {
      msg << (rank == 5 ? "[N, H, W, " + as + ", " + ds + "]" : "[N, H, W, " + ad + "]");
    }
    msg << " with N at least 1 (" << order_name(layout) << ", " << a << " anchors of " << d << " values)";
    return msg.str();
  }
  // Output 0's grid times its stride is the network input size, formed in int32.
  if (i == 0) {
    const int64_t stride = int64_t{1} << first_level;
    const int64_t w = shape[x_axis] * stride, h = shape[y_axis] * stride;
    if (w > INT32_MAX || w < INT32_MIN || h > INT32_MAX || h < INT32_MIN) {
      msg << "Invalid tensor shape for outputs[0]: " << shape
          << ", expected a grid whose size times the stride " << stride << " fits 32 bits";
    }
  }
  return msg.str();
}

bool DetectorYolov5Pyramid::init(const Tensors& outputs) {
  if (!Detector::Impl::init(outputs)) return false;
  const Shape& shape0 = outputs[0].shape();
  const size_t r = shape0.size();
  if (r != 4 && r != 5) {
    KAVRA_LOG(E, "init", 777) << "Error, expected tensor rank: 4 or 5, got: " << r;
    return false;
  }
  rank = r;
  const std::string& format = outputs[0].format();
  const bool transposed = format_parse::get_bool(format, "transposed", false);
  anchors = format_parse::get_ints2(format, "anchors");
  if (anchors.empty()) {
    KAVRA_LOG(E, "init", 785) << "Error parsing anchor information";
    return false;
  }
  const size_t n = anchors.back().size();
  if (n < 2 || n % 2 != 0) {
    KAVRA_LOG(E, "init", 801) << "Anchors must contain x,y pairs, got: " << n << " items";
    return false;
  }
  num_anchors = n / 2;
  // Every level from the first with anchors on has an output, and so needs all its anchors.
  size_t first = 0;
  while (anchors[first].empty()) ++first;
  for (size_t l = first; l < anchors.size(); ++l) {
    if (anchors[l].size() != n) {
      KAVRA_LOG(E, "init", 807) << "Anchor count mismatch, expected " << n << ", got: " << anchors[l].size();
      return false;
    }
  }
  first_level = static_cast<int32_t>(first);
  if (anchors.size() - first != outputs.size()) {
    KAVRA_LOG(E, "init", 820) << "Anchor lists specified: " << anchors.size() - first
                              << ", expected: " << outputs.size();
    return false;
  }
  const int64_t last_level = static_cast<int64_t>(anchors.size()) - 1;
  if (last_level > max_level) {
    KAVRA_LOG(E, "init", 822) << "Pyramid level too deep: P" << last_level << ", expected at most P"
                              << max_level << " (stride 2^" << max_level << ")";
    return false;
  }

  if (transposed) {
    layout = nadhw;
    x_axis = rank - 1;
    y_axis = rank - 2;
  } else if (rank == 5 && shape0[1] == static_cast<int64_t>(num_anchors)) {
    layout = nahwd;
    x_axis = 3;
    y_axis = 2;
  } else {
    layout = nhwad;
    x_axis = 2;
    y_axis = 1;
  }
  const size_t daxis = d_axis();
  KAVRA_LOG(I, "init", 843) << "Detector anchors: " << num_anchors;
  KAVRA_LOG(I, "init", 844) << "Detector pyramid: P" << first_level << "..P" << first_level + outputs.size();
  KAVRA_LOG(I, "init", 845) << "Detector layout: " << order_name(layout);
  KAVRA_LOG(V, "init", 846) << "Detector D axis: " << daxis;

  int64_t d = shape0[daxis];
  if (rank == 4) {
    const int64_t a = static_cast<int64_t>(num_anchors);
    if (d % a != 0) {
      KAVRA_LOG(E, "init", 851) << "shape[" << daxis << "]: " << shape0[daxis]
                                << " not multiple of anchors:" << num_anchors;
      return false;
    }
    d /= a;
  }
  if (landmarks < 0) {
    KAVRA_LOG(E, "init", 857) << "Invalid landmark count: " << landmarks << ", expected 0 or more";
    return false;
  }
  const int64_t deduced = d - 5 - 2 * static_cast<int64_t>(landmarks);
  if (deduced <= 0) {
    classes = static_cast<int32_t>(std::max<int64_t>(deduced, INT32_MIN));
    KAVRA_LOG(E, "init", 859) << "Invalid deduced class count: << " << deduced;
    return false;
  }
  classes = static_cast<int32_t>(deduced);
  // Every output is read with output 0's order, anchor count and record length.
  for (size_t i = 0; i < outputs.size(); ++i) {
    const std::string error = output_error(outputs, i);
    if (!error.empty()) {
      KAVRA_LOG(E, "init", 861) << error;
      return false;
    }
  }
  KAVRA_LOG(V, "init", 864) << "Detector X axis: " << x_axis;
  KAVRA_LOG(V, "init", 865) << "Detector Y axis: " << y_axis;
  KAVRA_LOG(I, "init", 866) << "Detector classes: " << classes;
  return true;
}

std::vector<Detection> DetectorYolov5Pyramid::get_detections(float threshold, const Tensors& outputs,
                                                             Dim2d size) {
  std::vector<Detection> found;
  const int64_t n_landmarks = landmarks;
  const int64_t d = static_cast<int64_t>(classes) + 5 + 2 * n_landmarks;
  KAVRA_LOG(V, "get_detections", 888) << "Detection size (floats): " << d;
  // A decoder whose init failed decodes nothing.
  if (classes <= 0 || n_landmarks < 0 || num_anchors == 0 || rank == 0) return found;

  // The outputs handed over now must still be the ones init accepted.
  if (outputs.size() + static_cast<size_t>(first_level) != anchors.size()) {
    KAVRA_LOG(E, "get_detections", 891)
        << "Error, expected tensors: " << anchors.size() - first_level << ", got: " << outputs.size();
    return found;
  }
  for (size_t i = 0; i < outputs.size(); ++i) {
    const std::string error = output_error(outputs, i);
    if (!error.empty()) {
      KAVRA_LOG(E, "get_detections", 895) << error;
      return found;
    }
  }

  // The raw objectness whose sigmoid is the threshold: anything below it is skipped unread.
  const float logit = std::log(threshold / (1.0f - threshold));
  const Shape& shape0 = outputs[0].shape();
  const int64_t stride0 = int64_t{1} << first_level;
  const float sx =
      static_cast<float>(size.x) / static_cast<float>(static_cast<int32_t>(shape0[x_axis] * stride0));
  const float sy =
      static_cast<float>(size.y) / static_cast<float>(static_cast<int32_t>(shape0[y_axis] * stride0));
  const int64_t first_class = 5 + 2 * n_landmarks;
  const size_t n_classes = static_cast<size_t>(classes);
  // Gathered per record in NADHW; sized at the first level with cells, whose buffer then holds
  // D values per record: an output without cells can declare any D and hold nothing.
  std::vector<float> record;

  for (size_t i = 0; i < outputs.size(); ++i) {
    const int32_t level = first_level + static_cast<int32_t>(i);
    const int32_t stride = int32_t{1} << level;
    const std::vector<int32_t>& anchor = anchors[static_cast<size_t>(level)];
    const Grid g = grid_of(*this, outputs[i].shape(), d);
    if (g.w <= 0 || g.h <= 0) continue;
    if (g.value != 1 && record.empty()) record.resize(static_cast<size_t>(d));
    // One record of D values per anchor and cell (value stride 1 except in NADHW):
    //   | x, y, w, h | objectness | L landmark x, y | classes raw class values |
    const float* data = outputs[i].as_float();
    for (int64_t gy = 0; gy < g.h; ++gy) {
      for (int64_t gx = 0; gx < g.w; ++gx) {
        for (size_t a = 0; a < num_anchors; ++a) {
          const float* v = data + static_cast<int64_t>(a) * g.anchor + gy * g.row + gx * g.cell;
          if (logit > v[4 * g.value]) continue;
          if (g.value != 1) {
            for (int64_t k = 0; k < d; ++k) record[k] = v[k * g.value];
            v = record.data();
          }
          int cls = 0;
          if (classes >= 2) {
            get_index_max_logits(v + first_class, n_classes, &cls);
            if (cls < 0) continue;
          }
          const float confidence = sigmoid(v[4]) * sigmoid(v[first_class + cls]);
          if (threshold > confidence) continue;

          // Sigmoids doubled in single precision; centre and size in double, rounded once; the
          // corners from the rounded values in double, rounded once.
          const double aw = anchor[2 * a], ah = anchor[2 * a + 1];
          const double s0 = 2.0f * sigmoid(v[0]), s1 = 2.0f * sigmoid(v[1]);
          const double s2 = 2.0f * sigmoid(v[2]), s3 = 2.0f * sigmoid(v[3]);
          const double cx = static_cast<float>((s0 - 0.5 + static_cast<double>(gx)) * stride);
          const double cy = static_cast<float>((s1 - 0.5 + static_cast<double>(gy)) * stride);
          const double w = static_cast<float>(aw * (s2 * s2));
          const double h = static_cast<float>(ah * (s3 * s3));
          Detection det;
          det.confidence = confidence;
          det.class_index = cls;
          det.x1 = static_cast<float>((cx - w / 2.0) * sx);
          det.y1 = static_cast<float>((cy - h / 2.0) * sy);
          det.x2 = static_cast<float>((cx + w / 2.0) * sx);
          det.y2 = static_cast<float>((cy + h / 2.0) * sy);
          if (n_landmarks > 0) {
            det.landmarks.resize(static_cast<size_t>(n_landmarks));
            const float awf = static_cast<float>(anchor[2 * a]), ahf = static_cast<float>(anchor[2 * a + 1]);
            const float ox = static_cast<float>(gx) * static_cast<float>(stride);
            const float oy = static_cast<float>(gy) * static_cast<float>(stride);
            for (int64_t k = 0; k < n_landmarks; ++k) {
              Landmark& l = det.landmarks[static_cast<size_t>(k)];
              l.x = saturate_int32((v[5 + 2 * k] * awf + ox) * sx);
              l.y = saturate_int32((v[6 + 2 * k] * ahf + oy) * sy);
              l.z = 0;
              l.visibility = -1.0f;
            }
          }
          found.push_back(std::move(det));
        }
      }
    }
  }
  return found;
}

}  // namespace morvane::kavra
