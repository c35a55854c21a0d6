// The YOLOv8 detection and pose model object.
#include "yolov8detector.hpp"

#include <algorithm>
#include <iostream>

#include <opencv2/imgproc.hpp>

#include "input_data.hpp"
#include "kavra/saturate.hpp"
#include "letterbox_canvas.hpp"
#include "model_file.hpp"

using morvane::kavra::InputData;
using morvane::kavra::Landmark;
using morvane::kavra::saturate_int32;

namespace {

// Whole microseconds from `origin` to `t`.
int64_t micros_since(std::chrono::steady_clock::time_point origin, std::chrono::steady_clock::time_point t) {
  // The division drops the remainder, so 1,999 ns counts as 1. Stage times are differences of two
  // such values and can be off by just under one microsecond.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t - origin).count() / 1000;
}

// The letterbox of a picture in a model input: at the top left, scaled by `scale`, the smaller
// of the two ratios. A very thin picture keeps at least one row and column.
cv::Rect letterbox_inner(const cv::Mat& picture, cv::Size model, float& scale) {
  const float h_ratio = static_cast<float>(model.height) / static_cast<float>(picture.rows);
  const float w_ratio = static_cast<float>(model.width) / static_cast<float>(picture.cols);
  // The smaller ratio makes both sides fit. A 1280 x 720 picture in a 640 x 640 input has ratios
  // 0.889 and 0.5, so scale is 0.5 and the inner part 640 x 360.
  scale = h_ratio > w_ratio ? w_ratio : h_ratio;
  const int new_w =
      std::min(model.width, std::max(1, saturate_int32(static_cast<float>(picture.cols) * scale)));
  // A 4000 x 2 picture in a 640 x 640 input has scale 0.16 and a scaled height of 0.32, which the
  // lower bound lifts to 1. The upper bound keeps the rectangle inside the input whatever the
  // float product rounds to.
  const int new_h =
      std::min(model.height, std::max(1, saturate_int32(static_cast<float>(picture.rows) * scale)));
  return cv::Rect(0, 0, new_w, new_h);
}

}  // namespace

YOLOv8_Detector::YOLOv8_Detector(const std::string& model, float conf, float iou)
    : detector(conf, 0, true, iou, false), start_time(std::chrono::steady_clock::now()) {
  network.set_spin_after_run(kShortGapSpinUs);
  load_model_file(network, model, "model file is error!!!");
  // Also without a model: the detector then reports that it has no tensors and stays unset.
  detector.init(network.outputs());
  if (!network.inputs().empty()) {
    // Input 0 is read as N, C, H, W.
    const morvane::kavra::Shape& shape = network.inputs()[0].shape();
    // cv::Size takes the width first, hence index 3 before index 2.
    if (shape.size() >= 4 && shape[2] > 0 && shape[3] > 0) model_size = cv::Size(shape[3], shape[2]);
  }
}

std::vector<YOLOv8_Detector::OBJ> YOLOv8_Detector::detect(cv::Mat& picture) {
  // The channels go in as they stand, so the picture has to be in RGB order already.
  return letterboxed(picture, false);
}

std::vector<YOLOv8_Detector::OBJ> YOLOv8_Detector::detect_bgr(cv::Mat& picture) {
  // The exchange of red and blue during letterboxing is kept for 8-bit, three-channel pictures;
  // other types are converted first and then take the path without an exchange.
  if (picture.type() != CV_8UC3) {
    cv::Mat rgb;
    cv::cvtColor(picture, rgb, cv::COLOR_BGR2RGB);
    return detect(rgb);
  }
  return letterboxed(picture, true);
}

cv::Mat YOLOv8_Detector::letterbox_bgr(const cv::Mat& picture) const {
  // Local buffers instead of the members canvas and resized: this can then run for the next frame
  // while detect_bgr works on the current one. An empty result means nothing was prepared.
  cv::Mat canvas_of_picture, scratch;
  if (model_size.empty() || picture.empty() || picture.type() != CV_8UC3) return canvas_of_picture;
  float scale = 0.0f;
  // The scale is dropped here; letterboxed computes it again from the same picture and model size.
  letterbox_canvas(picture, model_size, letterbox_inner(picture, model_size, scale), true, canvas_of_picture,
                   scratch);
  return canvas_of_picture;
}

std::vector<YOLOv8_Detector::OBJ> YOLOv8_Detector::detect_bgr(cv::Mat& picture, const cv::Mat& made) {
  // Type and size are all that can be checked. The caller must pass the canvas made from this very
  // picture, because the boxes are mapped back with this picture's scale.
  if (picture.type() != CV_8UC3 || made.empty() || made.type() != CV_8UC3 || made.size() != model_size)
    return detect_bgr(picture);
  return letterboxed(picture, true, &made);
}

std::vector<YOLOv8_Detector::OBJ> YOLOv8_Detector::letterboxed(const cv::Mat& picture, bool exchange,
                                                               const cv::Mat* made) {
  // Cleared before any early return, so a failed run never hands out the previous picture's
  // objects. This list, canvas and assigned_rect are shared by all calls, so one object handles
  // one picture at a time.
  results.clear();
  // No model, or no picture: nothing to find, and no tensor is read.
  if (network.inputs().empty() || network.outputs().empty() || picture.empty()) return results;
  const auto t0 = std::chrono::steady_clock::now();

  if (model_size.empty()) {
    std::cout << "Error assigning input to tensor." << std::endl;
    return results;
  }
  const cv::Size model = model_size;
  float scale = 0.0f;
  const cv::Rect inner = letterbox_inner(picture, model, scale);
  if (made == nullptr) letterbox_canvas(picture, model, inner, exchange, canvas, resized);
  const cv::Mat& input_picture = made != nullptr ? *made : canvas;

  // Only a pointer and the dimensions are passed, without a row step, so the canvas rows must lie
  // in memory without gaps.
  const InputData data(input_picture.data, model.height, model.width, input_picture.channels());
  // Fills assigned_rect, which detector.process needs after the run.
  if (!preprocessor.assign(network.inputs(), data, 0, &assigned_rect)) {
    std::cout << "Error assigning input to tensor." << std::endl;
    return results;
  }

  const auto t1 = std::chrono::steady_clock::now();
  if (!network.predict()) {
    std::cout << "Inference failed" << std::endl;
    return results;
  }

  const auto t2 = std::chrono::steady_clock::now();
  const morvane::kavra::Detector::Result result = detector.process(network.outputs(), assigned_rect);
  if (!result.success) return results;

  // The letterbox starts at the top left, so mapping back needs no offset: at scale 0.5 the factor
  // is 2, and a box at (100, 50) of 40 x 30 becomes (200, 100) of 80 x 60.
  const float inverse = 1.0f / scale;
  const std::vector<std::string>& names = coco_class_names();
  for (const auto& item : result.items) {
    // A class outside the COCO table has no name: the object is left out.
    if (item.class_index < 0 || static_cast<size_t>(item.class_index) >= names.size()) continue;
    OBJ object;
    // Boxes are multiplied in double, landmarks in float; changing either can move a coordinate by
    // one.
    const double inv = static_cast<double>(inverse);
    object.rect = cv::Rect(saturate_int32(static_cast<double>(item.bounding_box.origin.x) * inv),
                           saturate_int32(static_cast<double>(item.bounding_box.origin.y) * inv),
                           saturate_int32(static_cast<double>(item.bounding_box.size.x) * inv),
                           saturate_int32(static_cast<double>(item.bounding_box.size.y) * inv));
    object.label = item.class_index;
    object.name = names[item.class_index];
    object.prob = item.confidence;
    object.kpts.reserve(item.landmarks.size());
    for (const Landmark& lm : item.landmarks) {
      Landmark kp;
      kp.x = saturate_int32(static_cast<float>(lm.x) * inverse);
      kp.y = saturate_int32(static_cast<float>(lm.y) * inverse);
      kp.z = saturate_int32(static_cast<float>(lm.z) * inverse);
      // Visibility is a score, not a coordinate, and stays unscaled.
      kp.visibility = lm.visibility;
      object.kpts.push_back(kp);
    }
    results.push_back(std::move(object));
  }

  const auto t3 = std::chrono::steady_clock::now();
  const int64_t u0 = micros_since(start_time, t0);
  const int64_t u1 = micros_since(start_time, t1);
  const int64_t u2 = micros_since(start_time, t2);
  const int64_t u3 = micros_since(start_time, t3);
  // The first two times are cut to whole milliseconds, the last keeps its fraction: 2,700
  // microseconds print as 2 or as 2.7.
  std::cout << "preprocess cost time: " << (u1 - u0) / 1000 << "ms;"
            << " inference cost time: " << (u2 - u1) / 1000 << "ms;"
            << " postprocess cost time: " << static_cast<double>(u3 - u2) / 1000.0 << "ms;" << std::endl;
  return results;
}
