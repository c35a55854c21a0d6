// The OCR pipeline: model loading, the detection and recognition steps with their letterbox
// arithmetic and timing lines, the whole-picture run, the result display and the path helpers.
#include "ppocr.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <opencv2/freetype.hpp>
#include <opencv2/imgproc.hpp>

#include "input_data.hpp"
#include "kavra/saturate.hpp"
#include "model_file.hpp"

using morvane::kavra::InputData;
using morvane::kavra::Network;
using morvane::kavra::Rect;
using morvane::kavra::saturate_int32;
using morvane::kavra::Shape;

namespace {

const char* const kAssignFailed = "Error assigning input to tensor.";
const char* const kInferenceFailed = "Inference failed";
const char* const kFontFile = "./simfang.ttf";

// Whole microseconds from `origin` to `t`, truncated.
int64_t micros_since(std::chrono::steady_clock::time_point origin, std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(t - origin).count();
}

// Milliseconds between two time points, each first taken in whole microseconds since `origin`.
float millis(std::chrono::steady_clock::time_point origin, std::chrono::steady_clock::time_point a,
             std::chrono::steady_clock::time_point b) {
  return static_cast<float>(micros_since(origin, b) - micros_since(origin, a)) / 1000.0f;
}

// 8-bit, three channels, continuous: what the recognition canvas and the display draw on.
cv::Mat as_bgr(const cv::Mat& picture) {
  if (picture.depth() != CV_8U) return cv::Mat();
  if (picture.channels() == 3) return picture;
  cv::Mat bgr;
  if (picture.channels() == 1) cv::cvtColor(picture, bgr, cv::COLOR_GRAY2BGR);
  else if (picture.channels() == 4) cv::cvtColor(picture, bgr, cv::COLOR_BGRA2BGR);
  return bgr;
}

}  // namespace

PPOCR::PPOCR(std::string det_model, std::string rec_model)
    : det_network(),
      rec_network(),
      det_preprocessor(),
      rec_preprocessor(),
      start_time(std::chrono::steady_clock::now()),
      det_params(),
      det_result(),
      rec_result() {
  load_model_file(det_network, det_model, "det model file is error!!!");
  load_model_file(rec_network, rec_model, "rec model file is error!!!");
  det_params.binarize_threshold = 0.3f;
  det_params.box_score_threshold = 0.6f;
  det_params.dilate_mask = false;
  det_params.score_mode = " ";
  det_params.box_shape = " ";
  det_params.unclip_ratio = 1.5f;
}

bool PPOCR::infterence_det(cv::Mat& picture) {
  // A failed step never leaves the boxes of an earlier picture behind.
  std::memset(&det_result, 0, sizeof(det_result));
  if (picture.empty() || picture.depth() != CV_8U) {
    std::cout << kAssignFailed << std::endl;
    return false;
  }
  // The input may have any geometry the model fixes; the map is read as a square of side S
  // (entry 2 of its shape) that covers the picture centred in it.
  morvane::kavra::Tensors& inputs = det_network.inputs();
  morvane::kavra::Tensors& outputs = det_network.outputs();
  const cv::Mat pixels = picture.isContinuous() ? picture : picture.clone();

  const auto t1 = std::chrono::steady_clock::now();
  const InputData data(pixels.data, pixels.rows, pixels.cols, pixels.channels());
  const auto t2 = std::chrono::steady_clock::now();
  Rect region{};
  if (!det_preprocessor.assign(inputs, data, 0, &region)) {
    std::cout << kAssignFailed << std::endl;
    return false;
  }
  const auto t3 = std::chrono::steady_clock::now();
  if (!det_network.predict()) {
    std::cout << kInferenceFailed << std::endl;
    return false;
  }
  const auto t4 = std::chrono::steady_clock::now();

  // Output 0: probabilities [n, 1, S, S], map row y, column x at y * S + x.
  const Shape& shape = outputs.empty() ? Shape() : outputs[0].shape();
  const int side = shape.size() >= 3 ? shape[2] : 0;
  if (side <= 0 || (shape.size() >= 4 && shape[3] != side) ||
      outputs[0].item_count() / static_cast<size_t>(side) < static_cast<size_t>(side)) {
    std::cout << kInferenceFailed << std::endl;
    return false;
  }
  const float* values = outputs[0].as_float();
  const int rows = picture.rows;
  const int cols = picture.cols;
  const float scale = static_cast<float>(side) / static_cast<float>(std::max(rows, cols));
  const int pad_top = cols >= rows ? (cols - rows) / 2 : 0;
  const int pad_left = rows > cols ? (rows - cols) / 2 : 0;
  dbnet_postprocess(values, side, side, det_params, scale, pad_top, pad_left, &det_result);
  const auto t5 = std::chrono::steady_clock::now();

  std::cout << "---DET---:load img data time:" << millis(start_time, t1, t2)
            << "; preprocess img time:" << millis(start_time, t2, t3) << "; det inference time"
            << millis(start_time, t3, t4) << "; postprecess time" << millis(start_time, t4, t5) << std::endl;
  return true;
}

bool PPOCR::infterence_rec(cv::Mat& crop) {
  // Input 0 is read as N, C, H, W; the crop goes to the left of an H x W grey canvas.
  morvane::kavra::Tensors& inputs = rec_network.inputs();
  const Shape& in_shape = inputs.empty() ? Shape() : inputs[0].shape();
  const int in_h = in_shape.size() >= 4 ? in_shape[2] : 0;
  const int in_w = in_shape.size() >= 4 ? in_shape[3] : 0;
  const cv::Mat bgr = crop.empty() ? cv::Mat() : as_bgr(crop);
  if (in_h <= 0 || in_w <= 0 || bgr.empty()) {
    std::cout << kAssignFailed << std::endl;
    return false;
  }
  const auto t1 = std::chrono::steady_clock::now();

  const float ratio = static_cast<float>(bgr.cols) / static_cast<float>(bgr.rows);
  const int fitted = saturate_int32(std::ceil(static_cast<float>(in_h) * ratio));
  const int resized_w = std::max(1, in_w >= fitted ? fitted : in_w);
  cv::Mat resized;
  cv::resize(bgr, resized, cv::Size(resized_w, in_h), 0, 0, cv::INTER_LINEAR);
  cv::Mat canvas(in_h, in_w, CV_8UC3, cv::Scalar(128, 128, 128));
  resized.copyTo(canvas(cv::Rect(0, 0, resized_w, in_h)));

  const InputData data(canvas.data, in_h, in_w, 3);
  Rect region{};
  if (!rec_preprocessor.assign(inputs, data, 0, &region)) {
    std::cout << kAssignFailed << std::endl;
    return false;
  }
  const auto t2 = std::chrono::steady_clock::now();
  if (!rec_network.predict()) {
    std::cout << kInferenceFailed << std::endl;
    return false;
  }
  const auto t3 = std::chrono::steady_clock::now();

  // Output 0: scores [n, T, C], label c at step t at t * C + c, T = W / 8 steps read.
  morvane::kavra::Tensors& outputs = rec_network.outputs();
  const Shape& out_shape = outputs.empty() ? Shape() : outputs[0].shape();
  const int steps = in_w / 8;
  const int classes = out_shape.size() >= 3 ? out_shape[2] : 0;
  if (classes <= 0 || outputs[0].item_count() / static_cast<size_t>(classes) < static_cast<size_t>(steps)) {
    std::cout << kInferenceFailed << std::endl;
    return false;
  }
  const float* values = outputs[0].as_float();
  std::memset(&rec_result, 0, sizeof(rec_result));
  rec_postprocess(values, classes, steps, &rec_result);
  const auto t4 = std::chrono::steady_clock::now();

  std::cout << "---REC***:---: preprocess img time:" << millis(start_time, t1, t2) << "; inference time"
            << millis(start_time, t2, t3) << "; postprecess time" << millis(start_time, t3, t4) << std::endl;
  return true;
}

std::vector<std::string> PPOCR::infterence_ppocr_system(cv::Mat& picture) {
  std::vector<std::string> texts;
  if (!infterence_det(picture) || det_result.count <= 0) return texts;

  // det_result keeps its corners top-left, top-right, bottom-left, bottom-right; the box list
  // goes round the outline, so the last two corners trade places.
  std::vector<std::array<int, 8>> boxes;
  boxes.reserve(static_cast<size_t>(det_result.count));
  for (int i = 0; i < det_result.count; ++i) {
    const int* p = det_result.boxes[i].points;
    boxes.push_back({p[0], p[1], p[2], p[3], p[6], p[7], p[4], p[5]});
  }
  SortBoxes(&boxes);

  for (const std::array<int, 8>& box : boxes) {
    cv::Mat crop = GetRotateCropImage(picture, box);
    // A box with no pixels inside the picture has nothing to read.
    if (crop.empty()) continue;
    if (!infterence_rec(crop)) {
      std::cerr << "inference_ppocr_rec_model fail!" << std::endl;
      return {};
    }
    if (rec_result.score < 0.5f) continue;
    texts.emplace_back(rec_result.text, strnlen(rec_result.text, sizeof(rec_result.text)));
  }
  return texts;
}

cv::Mat PPOCR::visualizeOCR(cv::Mat& picture, const std::vector<std::string>& texts) {
  if (picture.empty()) return cv::Mat();
  const int count = std::min(std::max(det_result.count, 0), 1000);
  for (int i = 0; i < count; ++i) {
    const int* p = det_result.boxes[i].points;
    const std::vector<cv::Point> outline = {{p[0], p[1]}, {p[2], p[3]}, {p[6], p[7]}, {p[4], p[5]}};
    cv::polylines(picture, outline, true, cv::Scalar(0, 255, 0), 1, cv::LINE_8, 0);
  }

  cv::Mat canvas(picture.rows, picture.cols * 2, CV_8UC3, cv::Scalar(255, 255, 255));
  const cv::Mat left = as_bgr(picture);
  if (!left.empty()) left.copyTo(canvas(cv::Rect(0, 0, picture.cols, picture.rows)));

  // Without a usable font the canvas keeps its boxes and goes without texts.
  try {
    cv::Ptr<cv::freetype::FreeType2> font = cv::freetype::createFreeType2();
    font->loadFontData(kFontFile, 0);
    for (size_t i = 0; i < texts.size(); ++i) {
      const cv::Point origin(picture.cols + 10, 20 + 35 * static_cast<int>(i));
      font->putText(canvas, texts[i], origin, 24, cv::Scalar(0, 0, 0), -1, cv::LINE_AA, true);
    }
  } catch (const cv::Exception&) {
    std::cerr << "Error: can not draw the texts with the font " << kFontFile << std::endl;
  }
  return canvas;
}

std::string getFileExtension(const std::string& path) {
  return std::filesystem::path(path).extension().string();
}

std::string replaceFileExtension(const std::string& path, const std::string& extension) {
  return std::filesystem::path(path).replace_extension(extension).string();
}

void saveFloatArrayToBinFile(const float* values, size_t count, const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out.is_open()) {
    std::cerr << "无法打开文件: " << path << std::endl;
    return;
  }
  out.write(reinterpret_cast<const char*>(values), static_cast<std::streamsize>(count * sizeof(float)));
  out.close();
  if (!out) {
    std::cerr << "写入文件时出现错误" << std::endl;
    return;
  }
  std::cout << "数组成功保存到文件: " << path << std::endl;
}
