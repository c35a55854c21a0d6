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
  /// The model's canvas of a BGR picture, as detect_bgr() makes it, made without touching the
  /// detector's state: another thread may call it while this one detects. Empty for a picture
  /// detect_bgr() would copy first, or without a model.
  cv::Mat letterbox_bgr(const cv::Mat& picture) const;
  /// detect_bgr() given letterbox_bgr(picture): the same objects and line. An empty canvas, or
  /// one of another size, is made again.
  std::vector<OBJ> detect_bgr(cv::Mat& picture, const cv::Mat& canvas);

 private:
  std::vector<OBJ> letterboxed(const cv::Mat& picture, bool exchange, const cv::Mat* made = nullptr);

  cv::Mat canvas, resized;
  morvane::kavra::Preprocessor preprocessor{};
  morvane::kavra::Rect assigned_rect{};
  morvane::kavra::Network network;
  morvane::kavra::Detector detector;
  std::vector<OBJ> results;
  std::chrono::steady_clock::time_point start_time;
  // The model's input width and height (N, C, H, W); empty when input 0 has no such shape.
  cv::Size model_size;
};
