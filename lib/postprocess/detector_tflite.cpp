// The TFLite detection output decoder: the four outputs of the TFLite detection post-processing
// operator, final boxes, classes, scores and the number of valid detections.
#include <cstdint>
#include <string>
#include <vector>

#include "detector_impl.hpp"
#include "kavra/format_parse.hpp"
#include "kavra/saturate.hpp"
#include "logger.hpp"

namespace morvane::kavra {

// Reads detections that the model has already decoded, so no anchors or class search are involved.
// get_outputs ties the four tensors to their roles and checks that they agree in size; both init
// and get_detections go through it, so decoding relies on the tensors of the current call and not
// on those seen at init. get_detections then takes the valid count from the fourth tensor, filters
// by score and scales the fractional edges to the region.
bool DetectorTfliteODPostprocessOut::get_outputs(const Tensors& outputs, Outputs& out) {
  if (outputs.size() != 4) {
    KAVRA_LOG(E, "get_outputs", 497) << "Error, expected tensors: 4, got: " << outputs.size();
    return false;
  }
  // outputs[0] boxes [1, N, 4]: ymin, xmin, ymax, xmax per detection, fractions of the input
  // outputs[1] classes [1, N]: class index per detection, as a float
  // outputs[2] scores [1, N]
  // outputs[3] count, a scalar: the valid detections at the front of the other three
  out.boxes = &outputs[0];
  out.classes = &outputs[1];
  out.scores = &outputs[2];
  out.count = &outputs[3];
  const Shape& boxes = out.boxes->shape();
  const Shape& classes = out.classes->shape();
  const Shape& scores = out.scores->shape();
  // The ranks are settled first because the comparisons further down index dimension 1 of all
  // three tensors and dimension 2 of the boxes.
  if (boxes.size() != 3) {
    KAVRA_LOG(E, "get_outputs", 506) << "Invalid tensor shape for outputs[0] (boxes): " << boxes
                                     << ". Expected 3 dimensions";
    return false;
  }
  if (classes.size() != 2) {
    KAVRA_LOG(E, "get_outputs", 510) << "Invalid tensor shape for outputs[1] (classes): " << classes
                                     << ". Expected 2 dimensions";
    return false;
  }
  if (scores.size() != 2) {
    KAVRA_LOG(E, "get_outputs", 514) << "Invalid tensor shape for outputs[2] (scores): " << scores
                                     << ". Expected 2 dimensions";
    return false;
  }
  // Decoding reads element 0 of this tensor as the detection count.
  if (!out.count->is_scalar()) {
    KAVRA_LOG(E, "get_outputs", 518) << "Error, outputs[3] must be a scalar, got shape: "
                                     << out.count->shape();
    return false;
  }
  // One index i addresses all three tensors, so their N must match.
  if (boxes[1] != classes[1] || scores[1] != classes[1]) {
    KAVRA_LOG(E, "get_outputs", 523) << "Incongruent tensor shapes";
    return false;
  }
  // Every value that decoding may read must be there: four per box, one class and one score.
  const uint64_t n = boxes[1] > 0 ? static_cast<uint64_t>(boxes[1]) : 0;
  // A negative N was turned into 0 above, which keeps the unsigned product from wrapping. The
  // element count is compared as well as the shape, since the reads go by element: N = 10 needs 40
  // box values.
  if (boxes[2] != 4 || out.boxes->item_count() < 4 * n) {
    KAVRA_LOG(E, "get_outputs", 526) << "Invalid tensor shape for outputs[0] (boxes): " << boxes
                                     << ". Expected [1, " << n << ", 4]";
    return false;
  }
  if (out.classes->item_count() < n || out.scores->item_count() < n) {
    KAVRA_LOG(E, "get_outputs", 530)
        << "Invalid tensor shapes for outputs[1] (classes) and outputs[2] (scores): " << classes << ", "
        << scores << ". Expected [1, " << n << "] each";
    return false;
  }
  return true;
}

bool DetectorTfliteODPostprocessOut::init(const Tensors& outputs) {
  Outputs out;
  // Has to come before the format is read, as it establishes that outputs[0] exists. The bound
  // pointers are dropped when init returns; get_detections binds its own.
  if (!get_outputs(outputs, out)) return false;
  if (!Detector::Impl::init(outputs)) return false;
  const std::string& format = outputs[0].format();
  w_scale = saturate_int32(format_parse::get_float(format, "w_scale", 0.0f));
  h_scale = saturate_int32(format_parse::get_float(format, "h_scale", 0.0f));
  // A missing scale brings a warning, not a failure.
  if (w_scale == 0) {
    KAVRA_LOG(W, "init", 544) << "Detector w_scale not specified, boxes will not be rescaled to image size";
  }
  if (h_scale == 0) {
    KAVRA_LOG(W, "init", 547) << "Detector h_scale not specified, boxes will not be rescaled to image size";
  }
  KAVRA_LOG(I, "init", 549) << "Detector scale = " << w_scale << "," << h_scale;
  return true;
}

std::vector<Detection> DetectorTfliteODPostprocessOut::get_detections(float threshold, const Tensors& outputs,
                                                                      Dim2d size) {
  std::vector<Detection> found;
  Outputs out;
  if (!get_outputs(outputs, out)) return found;
  const int32_t capacity = out.boxes->shape()[1];
  // The count arrives as a float, and saturating keeps an out-of-range value within int32 for the
  // test that follows.
  const int32_t n = saturate_int32(out.count->as_float()[0]);
  // With room for 10 detections, a count of 3 reads entries 0 to 2, 10 is still accepted, and 11
  // or -1 gives an empty result instead of a shortened one.
  if (n < 0 || n > capacity) {
    KAVRA_LOG(E, "get_detections", 576) << "Invalid detection_count: " << n;
    return found;
  }
  const float* boxes = out.boxes->as_float();
  const float* classes = out.classes->as_float();
  const float* scores = out.scores->as_float();
  const float w = static_cast<float>(size.x);
  const float h = static_cast<float>(size.y);
  for (int32_t i = 0; i < n; ++i) {
    const float score = scores[i];
    // Skips the entry and goes on, so the scores need not be sorted.
    if (score < threshold) continue;
    // The index is widened before use so that the offset is computed in 64 bits.
    const float* b = boxes + 4 * static_cast<int64_t>(i);
    Detection d;
    d.confidence = score;
    d.class_index = saturate_int32(classes[i]);
    // Edges are stored y-first and swapped here. In a 200 x 100 region, (0.1, 0.2, 0.5, 0.6)
    // becomes x1 40, y1 10, x2 120, y2 50.
    d.x1 = b[1] * w;
    d.y1 = b[0] * h;
    d.x2 = b[3] * w;
    d.y2 = b[2] * h;
    found.push_back(std::move(d));
  }
  return found;
}

}  // namespace morvane::kavra
