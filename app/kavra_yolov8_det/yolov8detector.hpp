// YOLOv8_Detector: the model object of kavra_yolov8_det. Pastes each RGB picture, scaled, at the
// top left of a grey canvas of the model's input size, runs the model, decodes the detections
// (boxes, COCO names, pose keypoints) and scales them back to the picture's pixels.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "coco_names.hpp"
#include "detector.hpp"
#include "kavra/network.hpp"
#include "preprocessor.hpp"
#include "types.hpp"

class YOLOv8_Detector {
 public:
  /// One detected object in the picture's pixels.
  struct OBJ {
    cv::Rect rect;
    int32_t label = 0;
    std::string name;
    float prob = 0.0f;
    std::vector<morvane::kavra::Landmark> kpts;
  };

  /// Types the model by extension (".kavra", or ".nb" with its ".json"), loads it and sets up
  /// the detection post-processing; `conf` and `iou` are the confidence and overlap thresholds.
  /// Another extension prints "model file is error!!!" and leaves the detector without a model.
  YOLOv8_Detector(const std::string& model, float conf, float iou);

  /// The objects of one RGB picture, highest confidence first; prints one timing line.
  std::vector<OBJ> detect(cv::Mat& picture);
  /// The same for a BGR picture, without an RGB copy of it: the objects and the line of
  /// detect() on cvtColor(picture, COLOR_BGR2RGB).
  std::vector<OBJ> detect_bgr(cv::Mat& picture);

 private:
  std::vector<OBJ> letterboxed(const cv::Mat& picture, bool exchange);

  cv::Mat canvas, resized;
  morvane::kavra::Preprocessor preprocessor{};
  morvane::kavra::Rect assigned_rect{};
  morvane::kavra::Network network;
  morvane::kavra::Detector detector;
  std::vector<OBJ> results;
  std::chrono::steady_clock::time_point start_time;
};
