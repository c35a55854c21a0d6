// YOLOv8_face: the model object of kavra_yolov8_face. Scales each RGB picture into the centre of
// a grey canvas of the model's input size, runs the model, decodes its three heads into faces
// with five landmarks each, suppresses overlaps and maps the faces back to the picture's pixels.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "kavra/network.hpp"
#include "preprocessor.hpp"
#include "types.hpp"

/// Where the scaled picture sits on the canvas, and the factors that undo the scaling.
struct FaceLetterbox {
  int rows = 0;  // the picture's size
  int columns = 0;
  int scaled_rows = 0;  // its size on the canvas
  int scaled_columns = 0;
  int pad_h = 0;         // canvas rows above the scaled picture
  int pad_w = 0;         // canvas columns left of it
  float ratio_h = 0.0f;  // rows / scaled rows
  float ratio_w = 0.0f;  // columns / scaled columns
};

/// The centred letterbox of a rows x columns picture in an input_h x input_w canvas. The scaled
/// picture keeps at least one row and one column, so a very thin picture never scales to nothing.
FaceLetterbox face_letterbox(int rows, int columns, int input_h, int input_w);

/// The grid stride of a head with `grid_rows` rows: the input height over the rows, rounded up.
int face_stride(int input_height, int grid_rows);

/// The settings that decode a head: the input height (it sets the stride), the score a face must
/// exceed, and the head's layout (class-score channels, distance bins per side).
struct FaceHeadDecoding {
  int input_height = 0;
  float conf_threshold = 0.0f;
  int num_class_channels = 1;
  int dfl_bins = 16;
};

/// The decoding of YOLOv8_face::generate_proposal with explicit settings: appends the faces of
/// `head` in picture pixels to the three lists.
void decode_face_head(const FaceHeadDecoding& settings, const morvane::kavra::Tensor& head,
                      std::vector<morvane::kavra::Rect>& boxes, std::vector<float>& scores,
                      std::vector<std::vector<morvane::kavra::Dim2d>>& landmarks,
                      const FaceLetterbox& letterbox);

/// out[i] = e^in[i] / sum of e^in[j]. When that sum overflows (or underflows to 0), the values
/// are computed again with the largest input subtracted, which gives a finite distribution.
void face_softmax(const float* in, float* out, int n);

/// The intersection of two boxes: overlap width times overlap height, 0 when they do not overlap.
int intersection_area(const morvane::kavra::Rect& a, const morvane::kavra::Rect& b);
/// Intersection over union of two boxes; NaN for two boxes of zero area.
float iou(const morvane::kavra::Rect& a, const morvane::kavra::Rect& b);

class YOLOv8_face {
 public:
  /// One face in the picture's pixels.
  struct Face_obj {
    float score = 0.0f;
    morvane::kavra::Rect box;
    std::vector<morvane::kavra::Dim2d> landmarks;  // five points, in the model's order
  };

  /// Types the model by extension (".kavra", or ".nb" with its ".json"), loads it and reads its
  /// input height. Another extension prints "model file is error!!!" and leaves it without a model.
  YOLOv8_face(std::string model, float conf_threshold, float nms_threshold);

  /// The faces of one RGB picture, highest score first. Prints the scale factors, the number of
  /// faces and four timing lines.
  std::vector<Face_obj> detect(cv::Mat& picture);
  /// The same for a BGR picture, without an RGB copy of it: the faces and the lines of detect()
  /// on cvtColor(picture, COLOR_BGR2RGB).
  std::vector<Face_obj> detect_bgr(cv::Mat& picture);
  /// The model's canvas of a BGR picture, as detect_bgr() makes it, made without touching the
  /// detector's state: another thread may call it while this one detects. Empty for a picture
  /// detect_bgr() would copy first, or without a model.
  cv::Mat letterbox_bgr(const cv::Mat& picture) const;
  /// detect_bgr() given letterbox_bgr(picture): the same faces and lines. An empty canvas, or
  /// one of another size, is made again.
  std::vector<Face_obj> detect_bgr(cv::Mat& picture, const cv::Mat& canvas);

  /// Appends the faces of one head [1, C, G, Q] whose score is above the confidence threshold,
  /// in picture pixels. A head that is not laid out as the decoder reads it is skipped with one
  /// error line.
  void generate_proposal(const morvane::kavra::Tensor& head, std::vector<morvane::kavra::Rect>& boxes,
                         std::vector<float>& scores,
                         std::vector<std::vector<morvane::kavra::Dim2d>>& landmarks, int rows, int columns,
                         float ratio_h, float ratio_w, int pad_h, int pad_w) const;

  /// Greedy class-agnostic overlap suppression with the overlap threshold: the kept indices,
  /// highest score first, appended to `kept`.
  void NMSBoxes(std::vector<morvane::kavra::Rect>& boxes, std::vector<float>& scores,
                std::vector<int>& kept) const;

  /// face_softmax.
  void softmax_(const float* in, float* out, int n) const;

 private:
  std::vector<Face_obj> letterboxed(const cv::Mat& picture, bool exchange, const cv::Mat* made = nullptr);

  cv::Mat canvas, resized;
  morvane::kavra::Preprocessor preprocessor{};
  morvane::kavra::Network network;
  morvane::kavra::Rect assigned_rect{};
  int32_t input_height = 0;
  float conf_threshold;
  float nms_threshold;
  int32_t num_class_channels = 1;
  int32_t dfl_bins = 16;
  std::vector<Face_obj> results;
  std::chrono::steady_clock::time_point start_time;
  // The model's input width and height (N, C, H, W); empty when input 0 has no such shape.
  cv::Size model_size;
};
