// The YOLOv11 segmentation model object: loading, the affine letterbox, one picture's run from
// the tensor write to the drawing.
#include "yolov11_seg.hpp"

#include <iostream>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "input_data.hpp"
#include "model_file.hpp"

using morvane::kavra::InputData;
using morvane::kavra::Shape;
using morvane::kavra::Tensor;

namespace {

constexpr int kHeads = 3;
constexpr int kPrototypes = 32;

// Whole microseconds from `origin` to `t`.
int64_t micros_since(std::chrono::steady_clock::time_point origin, std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t - origin).count() / 1000;
}

// The prototype masks' side B when `shape` is [1, 32, B, B], else 0.
int prototype_side(const Shape& shape) {
  if (shape.size() != 4 || shape[0] != 1 || shape[1] != kPrototypes || shape[2] <= 0 || shape[2] != shape[3])
    return 0;
  // The planes are held as one matrix of 32 rows of B * B values.
  if (static_cast<int64_t>(shape[2]) * shape[2] > std::numeric_limits<int32_t>::max()) return 0;
  return shape[3];
}

// Whether the loaded model has what detect reads; one error line when it has not. A network
// without a model (none given, or a load that failed and said why) says nothing more.
bool check_model(morvane::kavra::Network& network) {
  if (network.inputs().empty()) return false;
  const Tensor& input = network.inputs()[0];
  if (input.dimensions().w <= 0 || input.dimensions().h <= 0) {
    std::cerr << "Error: segmentation model: input 0 " << input.shape() << " " << input.layout()
              << " has no height and width" << std::endl;
    return false;
  }
  if (network.outputs().size() < kHeads + 1) {
    std::cerr << "Error: segmentation model: " << kHeads + 1
              << " outputs needed (three heads, then the prototype masks), it has "
              << network.outputs().size() << std::endl;
    return false;
  }
  const Shape& protos = network.outputs()[kHeads].shape();
  if (prototype_side(protos) == 0) {
    std::cerr << "Error: segmentation model: output " << kHeads << " " << protos
              << " is not the prototype masks [1, 32, B, B]" << std::endl;
    return false;
  }
  return true;
}

}  // namespace

std::vector<cv::Mat> prototype_planes(const float* prototypes, int B) {
  // [1, 32, B, B], channel-major: plane j, row r, column c at j * B * B + r * B + c. The planes are
  // views of the output itself, which stays until the next inference: the masks read only the
  // parts their boxes reach, and a copy of all 32 planes would cost more than they do.
  std::vector<cv::Mat> planes;
  planes.reserve(kPrototypes);
  float* data = const_cast<float*>(prototypes);  // read, never written
  for (int j = 0; j < kPrototypes; ++j)
    planes.emplace_back(B, B, CV_32F, data + static_cast<size_t>(j) * B * B);
  return planes;
}

Yolov11_Seg::Yolov11_Seg(const std::string& model, float conf, float nms)
    : start_time(std::chrono::steady_clock::now()) {
  load_model_file(network, model, "model file is error!!!");
  conf_threshold = conf;
  nms_threshold = nms;
  model_usable = check_model(network);
  if (model_usable) {
    input_width = network.inputs()[0].dimensions().w;
    input_height = network.inputs()[0].dimensions().h;
  }
}

void Yolov11_Seg::preprocess_warpAffine(cv::Mat& source, cv::Mat& letterbox, cv::Mat& inverse, int width,
                                        int height) {
  const float s = std::min(static_cast<float>(width) / static_cast<float>(source.cols),
                           static_cast<float>(height) / static_cast<float>(source.rows));
  const float tx = (static_cast<float>(width) - static_cast<float>(source.cols) * s) * 0.5f;
  const float ty = (static_cast<float>(height) - static_cast<float>(source.rows) * s) * 0.5f;
  const cv::Mat m = (cv::Mat_<float>(2, 3) << s, 0.0f, tx, 0.0f, s, ty);
  cv::warpAffine(source, letterbox, m, cv::Size(width, height), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                 cv::Scalar(114, 114, 114, 0));
  cv::invertAffineTransform(m, inverse);
}

std::vector<Yolov11_Seg::YOLO_OUT_SEG> Yolov11_Seg::detect(cv::Mat& picture) {
  results.clear();
  // No usable model, or no picture: nothing to find, and no tensor is read.
  if (!model_usable || picture.empty()) return results;
  image_size = cv::Size(picture.cols, picture.rows);
  const auto t0 = std::chrono::steady_clock::now();

  cv::Mat rgb;
  cv::cvtColor(picture, rgb, cv::COLOR_BGR2RGB);
  cv::Mat letterbox;
  preprocess_warpAffine(rgb, letterbox, inverse_affine, input_width, input_height);
  const InputData data(letterbox.data, letterbox.rows, letterbox.cols, letterbox.channels());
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

  std::vector<cv::Rect> boxes;
  std::vector<float> scores;
  std::vector<int> class_ids;
  std::vector<std::vector<float>> coefficients;
  std::vector<Tensor*> heads;
  for (int i = 0; i < kHeads; ++i) heads.push_back(&network.outputs()[i]);
  decode_heads(heads, input_width, boxes, scores, class_ids, coefficients);
  std::vector<int> kept;
  NMSBoxes(boxes, scores, kept);
  for (const int i : kept) {
    YOLO_OUT_SEG object;
    object.box = boxes[i];
    object.class_id = class_ids[i];
    object.score = scores[i];
    object.mask_coefficients = coefficients[i];
    results.push_back(std::move(object));
  }

  const Tensor& protos = network.outputs()[kHeads];
  const int B = protos.shape().at(3);
  std::vector<cv::Mat> prototype_masks = prototype_planes(protos.as_float(), B);
  for_each_object(results.size(), [&](size_t i) {
    seg_process(prototype_masks, results[i], B);
    results[i].box = transformRect(results[i].box, inverse_affine);
  });
  const auto t3 = std::chrono::steady_clock::now();

  draw_Seg(picture, results);
  const int64_t u0 = micros_since(start_time, t0);
  const int64_t u1 = micros_since(start_time, t1);
  const int64_t u2 = micros_since(start_time, t2);
  const int64_t u3 = micros_since(start_time, t3);
  std::cout << "pro time" << static_cast<double>(u1 - u0) / 1000.0 << " "
            << "inference time" << static_cast<double>(u2 - u1) / 1000.0 << " "
            << "post time" << static_cast<double>(u3 - u2) / 1000.0 << std::endl;
  return results;
}
