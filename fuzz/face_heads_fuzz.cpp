// The face program's head decoding and suppression over heads of fuzzed shapes, values,
// settings and letterboxes (built here, no model).
#include <cmath>
#include <set>
#include <vector>

#include "fuzz_input.hpp"
#include "fuzz_tensor.hpp"
#include "kavra/tensor.hpp"
#include "nms_boxes.hpp"
#include "yolov8face.hpp"

using morvane::kavra::DataType;
using morvane::kavra::Dim2d;
using morvane::kavra::Layout;
using morvane::kavra::Rect;
using morvane::kavra::Shape;
using morvane::kavra::Tensor;

// Draws the decoding settings and a letterbox, decodes one to three heads into three shared lists,
// then suppresses overlapping boxes among all of them. The lists are parallel: index i means the
// same face in each, and the indices kept by nms_boxes are checked for repeats. A head that cannot
// be built ends the run early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = kavra_fuzz::quiet_logs();
  (void)quiet;
  kavra_fuzz::Input in(data, size);
  FaceHeadDecoding settings;
  settings.input_height = static_cast<int>(in.range(-2, 4000));
  settings.conf_threshold = in.number();
  settings.num_class_channels = static_cast<int>(in.range(-1, 4));
  settings.dfl_bins = static_cast<int>(in.range(-1, 20));
  // Zero is a possible size, so the letterbox is also computed for an empty picture or an empty
  // model input.
  const int rows = static_cast<int>(in.range(0, 5000)), columns = static_cast<int>(in.range(0, 5000));
  const int input_h = static_cast<int>(in.range(0, 2000)), input_w = static_cast<int>(in.range(0, 2000));
  const FaceLetterbox letterbox = face_letterbox(rows, columns, input_h, input_w);

  std::vector<Rect> boxes;
  std::vector<float> scores;
  std::vector<std::vector<Dim2d>> landmarks;
  const int64_t heads = in.range(1, 3);
  for (int64_t h = 0; h < heads; ++h) {
    Tensor head;
    if (!kavra_fuzz::fuzzed_tensor(in, 100, "", head)) return 0;
    decode_face_head(settings, head, boxes, scores, landmarks, letterbox);
  }
  KAVRA_FUZZ_CHECK(boxes.size() == scores.size() && scores.size() == landmarks.size());
  for (size_t i = 0; i < boxes.size(); ++i) {
    KAVRA_FUZZ_CHECK(boxes[i].origin.x >= 0 && boxes[i].origin.y >= 0);
    // The comparison is strict, and the threshold may be NaN or 1 and above; in those cases a
    // single decoded box aborts, so the decoder has to return none.
    KAVRA_FUZZ_CHECK(scores[i] > settings.conf_threshold && scores[i] <= 1.0f);
    KAVRA_FUZZ_CHECK(landmarks[i].size() == 5);
  }
  std::vector<int> kept;
  nms_boxes(boxes, scores, in.number(), kept);
  KAVRA_FUZZ_CHECK(kept.size() <= boxes.size());
  // A set drops duplicates, so kept indices 3, 5, 3 would give size 2 against 3 and abort.
  KAVRA_FUZZ_CHECK(std::set<int>(kept.begin(), kept.end()).size() == kept.size());
  return 0;
}
