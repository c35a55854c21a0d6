// The YOLOv8 face model object: centred letterbox, head decoding and overlap suppression.
#include "yolov8face.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "input_data.hpp"
#include "kavra/saturate.hpp"
#include "letterbox_canvas.hpp"
#include "model_file.hpp"
#include "nms_boxes.hpp"

using morvane::kavra::Dim2d;
using morvane::kavra::InputData;
using morvane::kavra::Rect;
using morvane::kavra::saturate_int32;
using morvane::kavra::Shape;
using morvane::kavra::Tensor;

namespace {

// Whole microseconds from `origin` to `t`.
int64_t micros_since(std::chrono::steady_clock::time_point origin, std::chrono::steady_clock::time_point t) {
  // The division drops the part below one microsecond, so every time point is cut to a whole
  // microsecond before millis() subtracts two of them.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t - origin).count() / 1000;
}

// Whole milliseconds from a to b, both counted in whole microseconds since `origin`.
int64_t millis(std::chrono::steady_clock::time_point origin, std::chrono::steady_clock::time_point a,
               std::chrono::steady_clock::time_point b) {
  // Both ends are cut first and the difference is cut again: points at 1000.9 and 2000.1
  // microseconds count as 1000 and 2000 and give 1 ms, while 1999 whole microseconds also give 1
  // ms.
  return (micros_since(origin, b) - micros_since(origin, a)) / 1000;
}

// Holds a 64-bit area to the int32 range, so that the narrowing cast cannot wrap a huge area round
// to a small or negative one.
int32_t clamp32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A logit below which no score can pass `conf`: the threshold's own logit less a margin far wider
// than the rounding of the logistic function, so that every cell at or above it gets the exact
// score test. For thresholds near 0 or 1 no cell is skipped.
float logit_skip_bound(float conf) {
  // The negated test also catches a NaN threshold. With minus infinity as the bound, the
  // comparison in decode_face_head is false for every logit and each cell gets the exact test.
  if (!(conf > 1e-3f && conf < 1.0f - 1e-3f)) return -std::numeric_limits<float>::infinity();
  const double c = conf;
  // For conf 0.45 this is ln(0.45 / 0.55) - 0.01, about -0.211. A logit of -0.205 therefore passes
  // the bound and is turned down only by its score, about 0.449.
  return static_cast<float>(std::log(c / (1.0 - c)) - 0.01);
}

// With one class channel and 16 bins per side, a head needs 64 + 1 + 5 * 3 = 80 channels.
constexpr int kLandmarks = 5;
constexpr int kLandmarkValues = 3;  // x, y, and a third value that is not read

}  // namespace

// A picture of 720 rows and 1280 columns on a 640 x 640 canvas has r = min(0.889, 0.5) = 0.5. It
// is scaled to 360 rows and 640 columns, with pad_h = (640 - 360) / 2 = 140, pad_w = 0 and both
// ratios 2.
FaceLetterbox face_letterbox(int rows, int columns, int input_h, int input_w) {
  FaceLetterbox b;
  b.rows = rows;
  b.columns = columns;
  // The scaled sizes, pads and ratios stay 0 here, and the divisions below are never reached with
  // a zero size.
  if (rows <= 0 || columns <= 0 || input_h <= 0 || input_w <= 0) return b;
  const float r = std::min(static_cast<float>(input_h) / static_cast<float>(rows),
                           static_cast<float>(input_w) / static_cast<float>(columns));
  // The lower bound of 1 keeps the divisors of the ratios above zero. One row of 2000 columns on a
  // 640 x 640 canvas has r = 0.32, so its row count would become 0; it is held at 1. The upper
  // bound keeps the scaled picture inside the canvas.
  b.scaled_columns = std::clamp(saturate_int32(static_cast<float>(columns) * r), 1, input_w);
  b.scaled_rows = std::clamp(saturate_int32(static_cast<float>(rows) * r), 1, input_h);
  // Integer division: when the spare columns or rows are odd in number, the extra one falls at the
  // right or at the bottom.
  b.pad_w = (input_w - b.scaled_columns) / 2;
  b.pad_h = (input_h - b.scaled_rows) / 2;
  // The ratios come from the whole scaled sizes rather than from 1 / r, so they undo the scaling
  // that was really applied, rounding and clamping included. The two axes can therefore differ
  // slightly, or a lot for a very thin picture.
  b.ratio_h = static_cast<float>(static_cast<double>(rows) / static_cast<double>(b.scaled_rows));
  b.ratio_w = static_cast<float>(static_cast<double>(columns) / static_cast<double>(b.scaled_columns));
  return b;
}

// An input height of 640 gives stride 8 for 80 grid rows and 32 for 20. A grid without rows gives
// 0 instead of a division by zero.
int face_stride(int input_height, int grid_rows) {
  if (grid_rows <= 0) return 0;
  return saturate_int32(std::ceil(static_cast<float>(input_height) / static_cast<float>(grid_rows)));
}

int intersection_area(const Rect& a, const Rect& b) {
  // The far edges are added in 64 bits because origin plus size can pass the int32 range. The
  // overlap is never wider than the narrower box, so the product below fits in 64 bits.
  const int64_t w = std::min<int64_t>(int64_t{a.origin.x} + a.size.x, int64_t{b.origin.x} + b.size.x) -
                    std::max(a.origin.x, b.origin.x);
  const int64_t h = std::min<int64_t>(int64_t{a.origin.y} + a.size.y, int64_t{b.origin.y} + b.size.y) -
                    std::max(a.origin.y, b.origin.y);
  // Both signs are tested before multiplying: boxes apart on both axes, say by -3 and -4, would
  // otherwise show an overlap of 12.
  if (w < 0 || h < 0) return 0;
  return clamp32(w * h);
}

// The summed areas count the overlap twice, so it is taken off once. Two 10 x 10 boxes shifted by
// 5 columns overlap in 50 and give 50 / (200 - 50), about 0.33.
float iou(const Rect& a, const Rect& b) {
  const int32_t inter = intersection_area(a, b);
  const int32_t areas = clamp32(int64_t{a.size.x} * a.size.y + int64_t{b.size.x} * b.size.y);
  return static_cast<float>(inter) / (static_cast<float>(areas) - static_cast<float>(inter));
}

YOLOv8_face::YOLOv8_face(std::string model, float conf_threshold, float nms_threshold)
    : conf_threshold(conf_threshold),
      nms_threshold(nms_threshold),
      start_time(std::chrono::steady_clock::now()) {
  // The spin setting is made before the model is loaded, and the input shape can only be read
  // after it.
  network.set_spin_after_run(kShortGapSpinUs);
  load_model_file(network, model, "model file is error!!!");
  // A missing model shows as an empty input list. model_size then stays empty, which
  // letterbox_bgr() and letterboxed() test before they use it.
  if (network.inputs().empty()) return;
  const Tensor& input = network.inputs()[0];
  // Input 0 is read as N, C, H, W.
  if (input.shape().size() >= 4 && input.shape()[2] > 0 && input.shape()[3] > 0)
    model_size = cv::Size(input.shape()[3], input.shape()[2]);
  // This height sets the stride of every head in face_stride(), so a wrong value would shift and
  // scale all boxes and landmarks.
  input_height = input.dimensions().h;
  // An input without a layout has no dimensions; its height is then entry 2, as detect reads it.
  if (input_height <= 0 && input.shape().size() >= 4) input_height = input.shape()[2];
}

std::vector<YOLOv8_face::Face_obj> YOLOv8_face::detect(cv::Mat& picture) {
  // The picture is already in the model's channel order, so no exchange is asked for.
  return letterboxed(picture, false);
}

std::vector<YOLOv8_face::Face_obj> YOLOv8_face::detect_bgr(cv::Mat& picture) {
  // Only three-channel 8-bit pictures take the path that exchanges channels while making the
  // canvas. The others are converted into a separate Mat, which leaves the caller's pixels as they
  // were and, having the same size, gives the same coordinates.
  if (picture.type() != CV_8UC3) {
    cv::Mat rgb;
    cv::cvtColor(picture, rgb, cv::COLOR_BGR2RGB);
    return detect(rgb);
  }
  return letterboxed(picture, true);
}

cv::Mat YOLOv8_face::letterbox_bgr(const cv::Mat& picture) const {
  // Local buffers stand in for the members canvas and resized, which a detection running on
  // another thread may be writing.
  cv::Mat canvas_of_picture, scratch;
  if (model_size.empty() || picture.empty() || picture.type() != CV_8UC3) return canvas_of_picture;
  const FaceLetterbox lb = face_letterbox(picture.rows, picture.cols, model_size.height, model_size.width);
  letterbox_canvas(picture, model_size, cv::Rect(lb.pad_w, lb.pad_h, lb.scaled_columns, lb.scaled_rows), true,
                   canvas_of_picture, scratch);
  return canvas_of_picture;
}

std::vector<YOLOv8_face::Face_obj> YOLOv8_face::detect_bgr(cv::Mat& picture, const cv::Mat& made) {
  // The checks cover type and size, not content: the caller must pass a canvas made from this same
  // picture, since letterboxed() works out the pads and ratios from `picture` alone.
  if (picture.type() != CV_8UC3 || made.empty() || made.type() != CV_8UC3 || made.size() != model_size)
    return detect_bgr(picture);
  return letterboxed(picture, true, &made);
}

// The shared path of all detect calls: make or take the canvas, fill the input tensor, run, decode
// the heads, suppress overlaps. t1 to t5 mark the borders between the stages for the timing lines,
// which appear only when every stage succeeded.
std::vector<YOLOv8_face::Face_obj> YOLOv8_face::letterboxed(const cv::Mat& picture, bool exchange,
                                                            const cv::Mat* made) {
  const auto t1 = std::chrono::steady_clock::now();
  // No model, or no picture: nothing to find, and no tensor is read.
  if (network.inputs().empty() || picture.empty()) return {};

  if (model_size.empty()) {
    std::cout << "Error assigning input to tensor." << std::endl;
    return {};
  }
  const int input_h = model_size.height;
  const int input_w = model_size.width;
  // Worked out even when the canvas is handed in, because decoding needs the pads and ratios.
  const FaceLetterbox lb = face_letterbox(picture.rows, picture.cols, input_h, input_w);
  if (made == nullptr)
    letterbox_canvas(picture, cv::Size(input_w, input_h),
                     cv::Rect(lb.pad_w, lb.pad_h, lb.scaled_columns, lb.scaled_rows), exchange, canvas,
                     resized);
  // A reference, so a canvas made ahead is used without copying its pixels.
  const cv::Mat& input_picture = made != nullptr ? *made : canvas;
  const auto t2 = std::chrono::steady_clock::now();

  // Built from the raw pixel pointer. The canvas behind it, member or argument, lives on until
  // this call returns.
  const InputData data(input_picture.data, input_h, input_w, input_picture.channels());
  if (!preprocessor.assign(network.inputs(), data, 0, &assigned_rect)) {
    std::cout << "Error assigning input to tensor." << std::endl;
    return {};
  }
  const auto t3 = std::chrono::steady_clock::now();
  if (!network.predict()) {
    std::cout << "Inference failed" << std::endl;
    return {};
  }
  const auto t4 = std::chrono::steady_clock::now();

  // The inverse ratios are printed, that is the scale from picture to canvas: 0.5 for a ratio of
  // 2.
  std::cout << "ratio_h:" << 1.0f / lb.ratio_h << ",ratiow:" << 1.0f / lb.ratio_w << std::endl;
  std::vector<Rect> boxes;
  std::vector<float> scores;
  std::vector<std::vector<Dim2d>> points;
  // The three heads, finest grid first; a model with fewer outputs gives what it has.
  const size_t heads = std::min<size_t>(3, network.outputs().size());
  // Each head appends to the same three lists, so one index names the box, score and landmarks of
  // one face across all heads.
  for (size_t k = 0; k < heads; ++k) {
    generate_proposal(network.outputs()[k], boxes, scores, points, picture.rows, picture.cols, lb.ratio_h,
                      lb.ratio_w, lb.pad_h, lb.pad_w);
  }
  results.clear();
  std::vector<int> kept;
  // Suppression runs once over all heads together, so a face found on two grids can be reduced to
  // one.
  NMSBoxes(boxes, scores, kept);
  std::cout << kept.size() << std::endl;
  for (const int i : kept) results.push_back(Face_obj{scores[i], boxes[i], points[i]});
  const auto t5 = std::chrono::steady_clock::now();

  std::cout << "resize time:" << millis(start_time, t1, t2) << "ms" << std::endl;
  std::cout << "bn time:" << millis(start_time, t2, t3) << "ms" << std::endl;
  std::cout << "inference time:" << millis(start_time, t3, t4) << "ms" << std::endl;
  std::cout << "post process time:" << millis(start_time, t4, t5) << "ms" << std::endl;
  return results;
}

// A head [1, C, G, Q], channel-major: channel c of the cell at row i, column j is at
// c * G * Q + i * Q + j. Channels:
//   | left 16 bins | top 16 bins | right 16 bins | bottom 16 bins | face logit | 5 x (x, y, unused) |
//   0              16            32              48               64           65..79
void decode_face_head(const FaceHeadDecoding& settings, const Tensor& head, std::vector<Rect>& boxes,
                      std::vector<float>& scores, std::vector<std::vector<Dim2d>>& landmarks,
                      const FaceLetterbox& letterbox) {
  const int dfl_bins = settings.dfl_bins;
  const int num_class_channels = settings.num_class_channels;
  const int rows = letterbox.rows;
  const int columns = letterbox.columns;
  const float ratio_h = letterbox.ratio_h;
  const float ratio_w = letterbox.ratio_w;
  const Shape& shape = head.shape();
  // The channel offsets follow from the settings: with 16 bins and one class channel the logit is
  // channel 64, the landmarks start at 65 and 80 channels are needed.
  const int64_t logit0 = 4 * int64_t{dfl_bins};
  const int64_t landmark0 = logit0 + num_class_channels;
  const int64_t needed = landmark0 + kLandmarks * kLandmarkValues;
  // Every index computed below stays inside channels * rows * columns, so this one test of shape
  // and item count covers all reads of the head.
  const bool laid_out = dfl_bins > 0 && num_class_channels >= 0 && shape.size() >= 4 && shape[1] >= needed &&
                        shape[2] > 0 && shape[3] > 0 &&
                        head.item_count() >= static_cast<size_t>(shape[1]) * shape[2] * shape[3];
  if (!laid_out) {
    std::cerr << "Error: face head " << shape << " skipped: the shape should be [1, " << needed
              << " channels or more, grid rows, grid columns] with at least one cell" << std::endl;
    return;
  }
  const int grid_rows = shape[2];
  const int grid_cols = shape[3];
  // Values of one cell in neighbouring channels lie this many floats apart.
  const size_t plane = static_cast<size_t>(grid_rows) * grid_cols;
  const float* values = head.as_float();
  // One stride, taken from the height, serves both axes.
  const float s = static_cast<float>(face_stride(settings.input_height, grid_rows));
  const float pw = static_cast<float>(letterbox.pad_w);
  const float ph = static_cast<float>(letterbox.pad_h);
  const float skip_below = logit_skip_bound(settings.conf_threshold);
  std::vector<float> bins(static_cast<size_t>(dfl_bins));
  std::vector<float> probs(static_cast<size_t>(dfl_bins));

  for (int i = 0; i < grid_rows; ++i) {
    for (int j = 0; j < grid_cols; ++j) {
      // On an 80 x 80 grid the cell at row 2, column 3 starts at 163, and its face logit is at 64
      // * 6400 + 163 = 409763.
      const float* cell = values + static_cast<size_t>(i) * grid_cols + j;
      // The start value makes the score 0 when there are no class channels. A NaN logit never
      // replaces it, because std::max keeps its first argument then.
      float logit = -10000.0f;
      for (int c = 0; c < num_class_channels; ++c) logit = std::max(logit, cell[(logit0 + c) * plane]);
      // Most cells are background: they skip the logistic function.
      if (logit < skip_below) continue;
      const float score = 1.0f / (1.0f + std::exp(-logit));
      // The comparison is strict, so a score equal to the threshold is dropped.
      if (!(settings.conf_threshold < score)) continue;

      // Distances left, top, right, bottom: the expected bin of each distribution, in pixels.
      float d[4];
      for (int m = 0; m < 4; ++m) {
        // The bins are gathered into a contiguous buffer, as face_softmax() reads neighbouring
        // floats.
        for (int b = 0; b < dfl_bins; ++b) bins[b] = cell[(int64_t{m} * dfl_bins + b) * plane];
        face_softmax(bins.data(), probs.data(), dfl_bins);
        float sum = 0.0f;
        // Shares of one half on bins 3 and 4 give 3.5, which is 28 canvas pixels at stride 8. With
        // 16 bins the longest distance is 15 strides.
        for (int b = 0; b < dfl_bins; ++b) sum += static_cast<float>(b) * probs[b];
        d[m] = s * sum;
      }
      const float cx = (static_cast<float>(j) + 0.5f) * s;
      const float cy = (static_cast<float>(i) + 0.5f) * s;
      // The pads are canvas pixels, so they come off before the ratio is applied. For column 10 at
      // stride 8 the centre is 84; a left distance of 28, no pad and ratio 2 give x1 = 112.
      const float x1 = (cx - d[0] - pw) * ratio_w;
      const float y1 = (cy - d[1] - ph) * ratio_h;
      const float x2 = (cx + d[2] - pw) * ratio_w;
      const float y2 = (cy + d[3] - ph) * ratio_h;
      // Near edges clamped to 0, far edges to the last column and row.
      Rect box;
      box.origin.x = x1 < 0.0f ? 0 : saturate_int32(x1);
      box.origin.y = y1 < 0.0f ? 0 : saturate_int32(y1);
      // The size is taken between the clamped edges, still in floats. In a picture of 1280
      // columns, x1 = -6 and x2 = 1300 give origin 0 and width 1279.
      box.size.x = saturate_int32(std::min(x2, static_cast<float>(columns - 1)) - std::max(x1, 0.0f));
      box.size.y = saturate_int32(std::min(y2, static_cast<float>(rows - 1)) - std::max(y1, 0.0f));

      std::vector<Dim2d> points(kLandmarks);
      for (int k = 0; k < kLandmarks; ++k) {
        const float raw_x = cell[(landmark0 + kLandmarkValues * k) * plane];
        const float raw_y = cell[(landmark0 + kLandmarkValues * k + 1) * plane];
        // Landmarks are offsets from the cell's corner in units of two cells, without the half
        // cell used for boxes: raw 0.25 at column 10 and stride 8 is 84 on the canvas. They are
        // not clamped, so a point may lie outside the picture.
        points[k].x =
            saturate_int32(ratio_w * std::fma(s, std::fma(2.0f, raw_x, static_cast<float>(j)), -pw));
        points[k].y =
            saturate_int32(ratio_h * std::fma(s, std::fma(2.0f, raw_y, static_cast<float>(i)), -ph));
      }
      // The three lists grow together; suppression returns indices that must fit all of them.
      boxes.push_back(box);
      scores.push_back(score);
      landmarks.push_back(std::move(points));
    }
  }
}

void YOLOv8_face::generate_proposal(const Tensor& head, std::vector<Rect>& boxes, std::vector<float>& scores,
                                    std::vector<std::vector<Dim2d>>& landmarks, int rows, int columns,
                                    float ratio_h, float ratio_w, int pad_h, int pad_w) const {
  // The scaled sizes stay 0, as the decoder reads only the picture size, ratios and pads.
  FaceLetterbox letterbox;
  letterbox.rows = rows;
  letterbox.columns = columns;
  letterbox.ratio_h = ratio_h;
  letterbox.ratio_w = ratio_w;
  letterbox.pad_h = pad_h;
  letterbox.pad_w = pad_w;
  const FaceHeadDecoding settings{input_height, conf_threshold, num_class_channels, dfl_bins};
  decode_face_head(settings, head, boxes, scores, landmarks, letterbox);
}

void YOLOv8_face::NMSBoxes(std::vector<Rect>& boxes, std::vector<float>& scores,
                           std::vector<int>& kept) const {
  nms_boxes(boxes, scores, nms_threshold, kept);
}

void YOLOv8_face::softmax_(const float* in, float* out, int n) const { face_softmax(in, out, n); }

// `in` and `out` must be separate buffers: the second pass reads the inputs again after the first
// has written every output.
void face_softmax(const float* in, float* out, int n) {
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) {
    out[i] = std::exp(in[i]);
    sum += out[i];
  }
  // Large bins overflow the sum to infinity (and very negative ones underflow it to 0), which
  // would make every share NaN: then the largest input is subtracted first.
  if (!(sum > 0.0f && std::isfinite(sum))) {
    float largest = -std::numeric_limits<float>::infinity();
    for (int i = 0; i < n; ++i) largest = std::max(largest, in[i]);
    sum = 0.0f;
    for (int i = 0; i < n; ++i) {
      // The largest term becomes e^0 = 1, so the sum lies between 1 and n for finite inputs.
      // Inputs 100 and 99 overflow a float at first, then give 1 and 0.368, hence shares of 0.731
      // and 0.269.
      out[i] = std::exp(in[i] - largest);
      sum += out[i];
    }
  }
  for (int i = 0; i < n; ++i) out[i] = out[i] / sum;
}
