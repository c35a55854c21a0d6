// The YOLO decoders' common scale settings, and the YOLOv8 decoder of channel-major outputs.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "class_search.hpp"
#include "detector_impl.hpp"
#include "kavra/format_parse.hpp"
#include "kavra/saturate.hpp"
#include "logger.hpp"

namespace morvane::kavra {

bool DetectorYoloBase::init(const Tensors& outputs) {
  if (!Detector::Impl::init(outputs)) return false;
  const std::string& format = outputs[0].format();
  w_scale = saturate_int32(format_parse::get_float(format, "w_scale", 0.0f));
  h_scale = saturate_int32(format_parse::get_float(format, "h_scale", 0.0f));
  bb_normalized = format_parse::get_bool(format, "bb_normalized", false);
  if (w_scale == 0 && !bb_normalized) {
    KAVRA_LOG(W, "init", 611) << "Detector w_scale not specified, boxes will not be rescaled to image size";
  }
  if (h_scale == 0 && !bb_normalized) {
    KAVRA_LOG(W, "init", 614) << "Detector h_scale not specified, boxes will not be rescaled to image size";
  }
  KAVRA_LOG(I, "init", 616) << "Detector scale = " << w_scale << "," << h_scale;
  return true;
}

namespace {

// Columns whose class scores are screened together; the flags of one block stay in L1.
constexpr int64_t block_columns = 1024;

// Sets flag[j] for every column j of the block that has a class score not below the threshold
// (a NaN score counts as not below). A column without one can yield no candidate, whatever the
// class search picks, so only flagged columns are gathered and searched.
void screen_block(const float* scores, int64_t n, int64_t k_count, int64_t width, float threshold,
                  int32_t* flag) {
  using namespace class_search;
  const int64_t vec_end = width & ~int64_t{3};
  const v4f thr = {threshold, threshold, threshold, threshold};
  for (int64_t j = 0; j < width; ++j) flag[j] = 0;
  // Four score rows per pass over the flags.
  int64_t c = 0;
  for (; c + 4 <= k_count; c += 4) {
    const float* r0 = scores + c * n;
    const float* r1 = r0 + n;
    const float* r2 = r1 + n;
    const float* r3 = r2 + n;
    for (int64_t j = 0; j < vec_end; j += 4) {
      const v4i below =
          (load4f(r0 + j) < thr) & (load4f(r1 + j) < thr) & (load4f(r2 + j) < thr) & (load4f(r3 + j) < thr);
      v4i f = load4i(flag + j);
      f |= ~below;
      std::memcpy(flag + j, &f, sizeof f);
    }
    for (int64_t j = vec_end; j < width; ++j) {
      flag[j] |= !(r0[j] < threshold && r1[j] < threshold && r2[j] < threshold && r3[j] < threshold);
    }
  }
  for (; c < k_count; ++c) {
    const float* row = scores + c * n;
    for (int64_t j = 0; j < vec_end; j += 4) {
      v4i f = load4i(flag + j);
      f |= ~(load4f(row + j) < thr);
      std::memcpy(flag + j, &f, sizeof f);
    }
    for (int64_t j = vec_end; j < width; ++j) flag[j] |= !(row[j] < threshold);
  }
}

}  // namespace

std::vector<Detection> DetectorYolov8::get_detections(float threshold, const Tensors& outputs, Dim2d size) {
  std::vector<Detection> found;
  if (outputs.empty()) {
    KAVRA_LOG(E, "get_detections", 705) << "Error, no tensors";
    return found;
  }
  const float fx = scale_x(size);
  const float fy = scale_y(size);
  const float bx = bb_normalized ? static_cast<float>(size.x) : fx;
  const float by = bb_normalized ? static_cast<float>(size.y) : fy;

  const Shape& shape0 = outputs[0].shape();
  if (shape0.size() != 3 || shape0.at(0) != 1) {
    KAVRA_LOG(E, "get_detections", 705) << "Invalid tensor shape: " << shape0 << "\n";
    return found;
  }
  // 64-bit arithmetic: the settings come from the model file and may be anything.
  const int64_t channels = shape0.at(1);
  const int64_t n_landmarks = landmarks;
  const int64_t vis = visibility;
  const int64_t per_landmark = 2 + vis;
  const int64_t classes = channels - 4 - n_landmarks * per_landmark;
  KAVRA_LOG(V, "get_detections", 710) << "Detector classes: " << classes << "\n";
  // Without landmarks no visibility value is read, whatever the setting says.
  if (classes <= 0 || n_landmarks < 0 || (n_landmarks > 0 && vis < 0)) {
    KAVRA_LOG(E, "get_detections", 712) << "Invalid tensor shape: " << shape0;
    return found;
  }

  // The column buffer is sized by the first column that is read: only then does the output
  // hold the C x N values checked below, so a shape alone never allocates.
  std::vector<float> column;
  std::vector<int32_t> flag;
  for (const Tensor& t : outputs) {
    const Shape& shape = t.shape();
    if (shape.size() != 3 || shape.at(2) != shape0.at(2) || shape.at(1) < channels ||
        (shape.at(2) > 0 && t.item_count() < static_cast<uint64_t>(channels * shape.at(2)))) {
      KAVRA_LOG(E, "get_detections", 723) << "Invalid tensor shape: " << shape;
      return {};
    }
    const int64_t n = shape.at(2);
    KAVRA_LOG(V, "get_detections", 730) << "Detector boxes: " << n;

    // Channel c of column i is element c * n + i:
    //   c = 0..3          cx, cy, w, h        (one row of n values each)
    //   c = 4..4+K-1      class scores
    //   c = 4+K..C-1      landmarks: x, y[, visibility] per landmark
    if (n <= 0) continue;
    const float* data = t.as_float();
    if (data == nullptr) continue;
    if (flag.empty()) flag.resize(block_columns);
    for (int64_t i0 = 0; i0 < n; i0 += block_columns) {
      const int64_t width = std::min(block_columns, n - i0);
      screen_block(data + 4 * n + i0, n, classes, width, threshold, flag.data());
      for (int64_t j = 0; j < width; ++j) {
        if (flag[j] == 0) continue;
        const float* src = data + i0 + j;
        if (column.empty()) column.resize(static_cast<size_t>(channels));
        for (int64_t c = 0; c < channels; ++c) column[c] = src[c * n];

        int k = -1;
        get_index_max_neon(column.data() + 4, static_cast<size_t>(classes), &k);
        if (k < 0) continue;
        const float score = column[4 + k];
        if (score < threshold) continue;

        Detection d;
        d.confidence = score;
        d.class_index = k;
        const float cx = column[0], cy = column[1], w = column[2], h = column[3];
        d.x1 = std::fma(w, -0.5f, cx) * bx;
        d.y1 = std::fma(h, -0.5f, cy) * by;
        d.x2 = std::fma(w, 0.5f, cx) * bx;
        d.y2 = std::fma(h, 0.5f, cy) * by;
        if (n_landmarks > 0) {
          d.landmarks.resize(static_cast<size_t>(n_landmarks));
          const float* r = column.data() + 4 + classes;
          for (Landmark& l : d.landmarks) {
            l.x = saturate_int32(fx * r[0]);
            l.y = saturate_int32(fy * r[1]);
            l.z = 0;
            l.visibility = vis != 0 ? r[2] : -1.0f;
            r += per_landmark;
          }
        }
        found.push_back(std::move(d));
      }
    }
  }
  return found;
}

}  // namespace morvane::kavra
