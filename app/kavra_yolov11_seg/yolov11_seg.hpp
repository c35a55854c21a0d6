// Yolov11_Seg: the model object of kavra_yolov11_seg. Letterboxes each picture by an affine warp
// onto a grey (114) canvas of the model's input size, runs the model, decodes the three detection
// heads and the prototype masks, suppresses overlapping boxes, builds one picture-sized mask per
// object, maps the boxes back into the picture and draws everything onto it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "coco_names.hpp"
#include "kavra/network.hpp"
#include "preprocessor.hpp"
#include "types.hpp"

class Yolov11_Seg {
 public:
  /// One segmented object.
  struct YOLO_OUT_SEG {
    cv::Rect box;  // letterbox coordinates while decoding, picture coordinates after detect
    int32_t class_id = 0;
    float score = 0.0f;
    std::vector<float> mask_coefficients;  // 32
    // The object's mask (CV_8U: 0 outside, up to 255 inside) over the part `mask_area` of the
    // picture, outside which it is 0 throughout; a picture-sized mask has the whole picture as
    // its area. Twenty picture-sized masks would cost more to clear than everything else here.
    cv::Mat mask;
    cv::Rect mask_area;
  };

  /// Types the model by extension (".kavra", or ".nb" with its ".json") and loads it; another
  /// extension prints "model file is error!!!" and leaves the object without a model, whose
  /// pictures then have no objects.
  Yolov11_Seg(const std::string& model, float conf_threshold, float nms_threshold);

  /// Letterboxes `source` (centred, scaled by the smaller ratio) into `letterbox` of
  /// width x height with grey 114 bars; `inverse` maps letterbox coordinates back.
  static void preprocess_warpAffine(cv::Mat& source, cv::Mat& letterbox, cv::Mat& inverse, int width,
                                    int height);

  /// The objects of one BGR picture, drawn onto it; prints one timing line.
  std::vector<YOLO_OUT_SEG> detect(cv::Mat& picture);

  /// Appends the candidates of one head [1, C, G, G] (C >= 96: 64 distance bins, C - 96 class
  /// logits, 32 mask coefficients last) whose best class score is above conf_threshold. A head of
  /// another shape is skipped with one error line.
  void yolov8_Seg_process(morvane::kavra::Tensor& head, int input_width, std::vector<cv::Rect>& boxes,
                          std::vector<float>& scores, std::vector<int>& class_ids,
                          std::vector<std::vector<float>>& coefficients);

  /// yolov8_Seg_process of every head in turn, the heads' rows decoded in one parallel pass.
  void decode_heads(std::vector<morvane::kavra::Tensor*>& heads, int input_width,
                    std::vector<cv::Rect>& boxes, std::vector<float>& scores, std::vector<int>& class_ids,
                    std::vector<std::vector<float>>& coefficients);

  /// Greedy class-agnostic suppression at nms_threshold; appends the kept indices, best first.
  void NMSBoxes(std::vector<cv::Rect>& boxes, std::vector<float>& scores, std::vector<int>& kept) const;

  /// Sets `object.mask` from the prototype planes (B x B each) and its coefficients, cropped to
  /// its letterbox box and warped back to the picture of the last detect call.
  void seg_process(std::vector<cv::Mat>& prototype_masks, YOLO_OUT_SEG& object, int B);

  /// The box with both corners mapped by the 2 x 3 matrix, rounded half to even.
  static cv::Rect transformRect(const cv::Rect& box, const cv::Mat& matrix);

  /// Warps `source` by `matrix` into a width x height `destination` (bilinear, border 0).
  static void restore_mask(const cv::Mat& source, cv::Mat& destination, const cv::Mat& matrix, int width,
                           int height);

  /// Box, label and mask overlay of every object, in list order.
  void draw_Seg(cv::Mat& picture, std::vector<YOLO_OUT_SEG>& objects);
  /// Box and label of one object in its class colour; raises the object's top to the text height.
  void draw_rectangle(cv::Mat& picture, YOLO_OUT_SEG& object);

 private:
  cv::Size image_size{0, 0};
  morvane::kavra::Preprocessor preprocessor{};
  morvane::kavra::Network network;
  morvane::kavra::Rect assigned_rect{};
  int32_t input_width = 640;
  int32_t input_height = 640;
  float conf_threshold = 0.0f;
  float nms_threshold = 0.0f;
  std::chrono::steady_clock::time_point start_time;
  cv::Mat inverse_affine;
  std::vector<YOLO_OUT_SEG> results;
  bool model_usable = false;  // an input of known size, three heads and [1, 32, B, B] prototypes
};

/// 1 / (1 + e^-x) in single precision.
float sigmoid(float x);
/// In place: e^(v - max) / sum over the n values; nothing for n < 1.
void softmax(float* values, int n);
/// Area of the intersection of two boxes (0 when they do not overlap).
int intersection_area(const cv::Rect& a, const cv::Rect& b);
/// Intersection over union with the arithmetic of the overlap suppression.
float iou(cv::Rect a, const cv::Rect& b);

/// The weighted sum of the 32 B x B prototype planes by the coefficients (CV_32F, B x B),
/// accumulated plane by plane in single precision.
cv::Mat prototype_sum(const std::vector<cv::Mat>& planes, const std::vector<float>& coefficients, int B);
/// `sum` (letterbox size) set to 255 where it is above 0.5 inside `box`, else 0 (CV_8U).
cv::Mat crop_mask(const cv::Mat& sum, const cv::Rect& box);
/// An object's mask where it can be above 0: the part `area` of the picture-sized mask that
/// prototype_sum, the bilinear resize to the letterbox size, crop_mask and the warp back by
/// `inverse` to `image_size` give; every value outside `area` is 0. An empty `area` and mask
/// when nothing of the mask can be above 0.
cv::Mat object_mask_part(const std::vector<cv::Mat>& planes, const std::vector<float>& coefficients, int B,
                         const cv::Rect& box, cv::Size letterbox_size, const cv::Mat& inverse,
                         cv::Size image_size, cv::Rect& area);
/// The same mask at the picture's size.
cv::Mat object_mask(const std::vector<cv::Mat>& planes, const std::vector<float>& coefficients, int B,
                    const cv::Rect& box, cv::Size letterbox_size, const cv::Mat& inverse,
                    cv::Size image_size);
/// The 32 B x B prototype planes of the prototype output [1, 32, B, B], as views of its values.
std::vector<cv::Mat> prototype_planes(const float* prototypes, int B);
/// The object's mask at the size of the picture it was built for.
cv::Mat picture_mask(const Yolov11_Seg::YOLO_OUT_SEG& object, cv::Size picture);
/// work(0) .. work(count - 1), spread over OpenCV's threads: for the masks, each of which depends
/// on its own object alone.
void for_each_object(size_t count, const std::function<void(size_t)>& work);
