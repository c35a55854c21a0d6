// The boxes-and-scores decoders: two outputs, raw box values and class scores, decoded against
// per-box anchors from the first output's format, with the RetinaNet corner coding and the
// TFLite centre-size coding.
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "class_search.hpp"
#include "detector_impl.hpp"
#include "kavra/format_parse.hpp"
#include "logger.hpp"

namespace morvane::kavra {

// Turns a pair of box and score tensors into detections by way of per-box anchors. init runs the
// common initialisation, takes scales and anchors from output 0's format and then calls
// layout_error, which therefore needs the anchors loaded first. get_detections repeats that check
// on the tensors it is given, picks the best class per box and passes boxes that reach the
// threshold to the virtual get_box. The two get_box versions share the scale fields but read
// anchors and box values in different orders; both return x1, y1, x2, y2 in region pixels.
std::string DetectorBoxesScores::layout_error(const Tensors& outputs) const {
  const Shape& boxes = outputs[0].shape();
  const Shape& scores = outputs[1].shape();
  std::ostringstream msg;
  // The order of the tests matters: the rank is known before boxes[1] is read, and a negative
  // count is refused before the cast, which would turn it into a huge unsigned number.
  if (boxes.size() < 2 || boxes[1] < 0 || outputs[0].item_count() < 4 * static_cast<uint64_t>(boxes[1])) {
    msg << "Invalid tensor shape for outputs[0] (boxes): " << boxes
        << ". Expected [1, N, 4], 4 values for each of N boxes";
    return msg.str();
  }
  const uint64_t n = static_cast<uint64_t>(boxes[1]);
  if (scores.size() < 3 || scores[2] < 0 || outputs[1].item_count() < n * static_cast<uint64_t>(scores[2])) {
    msg << "Invalid tensor shape for outputs[1] (scores): " << scores << ". Expected [1, " << n
        << ", C], C scores for each of the " << n << " boxes";
    return msg.str();
  }
  // Surplus anchor values are accepted; with 3 boxes, 12 values are needed and anything after them
  // is not read.
  if (anchors.size() < 4 * n) {
    msg << "Anchor count mismatch, expected " << 4 * n << " values (4 for each of " << n
        << " boxes), got: " << anchors.size();
  }
  return msg.str();
}

bool DetectorBoxesScores::init(const Tensors& outputs) {
  if (outputs.size() != 2) {
    KAVRA_LOG(E, "init", 384) << "Error, expected tensors: 2, got: " << outputs.size();
    return false;
  }
  if (!Detector::Impl::init(outputs)) return false;
  const std::string& format = outputs[0].format();
  // The field's current value serves as the default, so a key absent from the format keeps what
  // the constructor set: 10 and 5 in the TFLite coding, 0 in the RetinaNet one.
  y_scale = format_parse::get_float(format, "y_scale", y_scale);
  x_scale = format_parse::get_float(format, "x_scale", x_scale);
  h_scale = format_parse::get_float(format, "h_scale", h_scale);
  w_scale = format_parse::get_float(format, "w_scale", w_scale);
  anchors = format_parse::get_floats(format, "anchors");
  KAVRA_LOG(I, "init", 398) << "Detector scale = " << x_scale << "," << y_scale << "," << h_scale << ","
                            << w_scale;
  KAVRA_LOG(I, "init", 399) << "Detector anchors size = " << anchors.size();
  if (anchors.empty()) {
    KAVRA_LOG(E, "init", 401) << "Error parsing anchor information";
    return false;
  }
  const std::string error = layout_error(outputs);
  if (!error.empty()) {
    KAVRA_LOG(E, "init", 403) << error;
    return false;
  }
  return true;
}

// Yields at most one detection per box, in box order, carrying its highest-scoring class. Failed
// checks give an empty list.
std::vector<Detection> DetectorBoxesScores::get_detections(float threshold, const Tensors& outputs,
                                                           Dim2d size) {
  std::vector<Detection> found;
  // The outputs handed over now must still be the ones init accepted.
  if (outputs.size() != 2) {
    KAVRA_LOG(E, "get_detections", 410) << "Error, expected tensors: 2, got: " << outputs.size();
    return found;
  }
  const std::string error = layout_error(outputs);
  if (!error.empty()) {
    KAVRA_LOG(E, "get_detections", 412) << error;
    return found;
  }
  const int64_t n = outputs[0].shape()[1];
  const int64_t c = outputs[1].shape()[2];
  KAVRA_LOG(V, "get_detections", 414) << "Detector boxes: " << n << " classes: " << c;
  // Without classes there is no score to search, so no box can become a detection.
  if (c == 0) return found;

  // outputs[0]: box i at 4i .. 4i+3 (raw box values); outputs[1]: row i at i*C .. i*C+C-1 (class
  // scores, already probabilities); anchors: box i at 4i .. 4i+3.
  const float* boxes = outputs[0].as_float();
  const float* scores = outputs[1].as_float();
  for (int64_t i = 0; i < n; ++i) {
    const float* row = scores + i * c;
    int k = -1;
    get_index_max_neon(row, static_cast<size_t>(c), &k);
    // k starts at -1, so a box for which the search reports no class is dropped before row[k]
    // could read ahead of the row.
    if (k < 0) continue;
    const float score = row[k];
    // A score equal to the threshold is kept. Boxes are decoded after this test, which spares the
    // rejected ones the arithmetic.
    if (threshold > score) continue;
    const std::array<float, 4> box = get_box(boxes + 4 * i, anchors.data() + 4 * i, size);
    Detection d;
    d.confidence = score;
    // This is the plain score column; class_index_base is not added here.
    d.class_index = k;
    d.x1 = box[0];
    d.y1 = box[1];
    d.x2 = box[2];
    d.y2 = box[3];
    found.push_back(std::move(d));
  }
  return found;
}

// For anchor (10, 20, 50, 100) the extents are 40 and 80. Box values (0.5, 0, -0.5, 1) move the
// corners to 14, 20, 46 and 116, since 0.2 * 0.5 * 40 = 4 and 0.2 * 1 * 80 = 16.
std::array<float, 4> DetectorRetinanet::get_box(const float* box, const float* anchor, const Dim2d& size) {
  // Lanes in x-first order: anchor and box values are (x1, y1, x2, y2).
  const float e02 = anchor[2] - anchor[0];
  const float e13 = anchor[3] - anchor[1];
  const float r0 = anchor[0] + 0.2f * box[0] * e02;
  const float r1 = anchor[1] + 0.2f * box[1] * e13;
  const float r2 = anchor[2] + 0.2f * box[2] * e02;
  const float r3 = anchor[3] + 0.2f * box[3] * e13;
  // A zero scale leaves the coordinates as decoded instead of dividing by it. With w_scale 320 and
  // a region 640 wide the factor is 2, so an x of 14 becomes 28.
  const float fw = w_scale != 0.0f ? static_cast<float>(size.x) / w_scale : 1.0f;
  const float fh = h_scale != 0.0f ? static_cast<float>(size.y) / h_scale : 1.0f;
  return {r0 * fw, r1 * fh, r2 * fw, r3 * fh};
}

bool DetectorTfliteODPostprocessIn::init(const Tensors& outputs) {
  if (!DetectorBoxesScores::init(outputs)) return false;
  const std::pair<const char*, float> scales[] = {
      {"y_scale", y_scale}, {"x_scale", x_scale}, {"h_scale", h_scale}, {"w_scale", w_scale}};
  // The check has to follow the common init, because the format may replace the non-zero defaults
  // with 0.
  for (const auto& [key, value] : scales) {
    if (value == 0.0f) {
      KAVRA_LOG(E, "init", 405) << "Error, " << key << " must not be 0: the box values are divided by it";
      return false;
    }
  }
  return true;
}

// With scales 10 and 5, anchor (0.5, 0.5, 0.2, 0.4) and box (1, 0, 0, 0) give centre y 0.1 * 0.2 +
// 0.5 = 0.52, centre x 0.5 and half sizes 0.1 and 0.2. In a 200 x 100 region that is (60, 42, 140,
// 62).
std::array<float, 4> DetectorTfliteODPostprocessIn::get_box(const float* box, const float* anchor,
                                                            const Dim2d& size) {
  // anchor: centre y, centre x, height, width; box: ty, tx, th, tw.
  const float yc = std::fma(box[0] / y_scale, anchor[2], anchor[0]);
  const float xc = std::fma(box[1] / x_scale, anchor[3], anchor[1]);
  // The exponential keeps the size factor from going negative; a box value of 0 gives exactly half
  // the anchor's size. The product is formed in double and rounded to float once.
  const float hh = static_cast<float>(static_cast<double>(std::exp(box[2] / h_scale)) * 0.5 * anchor[2]);
  const float hw = static_cast<float>(static_cast<double>(std::exp(box[3] / w_scale)) * 0.5 * anchor[3]);
  const float w = static_cast<float>(size.x);
  const float h = static_cast<float>(size.y);
  // Inputs are y-first but the result is x-first, so the axes change places here.
  return {(xc - hw) * w, (yc - hh) * h, (xc + hw) * w, (yc + hh) * h};
}

}  // namespace morvane::kavra
