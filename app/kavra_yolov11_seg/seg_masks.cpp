// Object masks from the prototype planes, and the mapping of boxes back into the picture.
#include <algorithm>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "saturate.hpp"
#include "yolov11_seg.hpp"

using morvane::kavra::saturate_rint_int32;

cv::Mat prototype_sum(const std::vector<cv::Mat>& planes, const std::vector<float>& coefficients, int B) {
  cv::Mat sum = cv::Mat::zeros(B, B, CV_32F);
  const size_t count = std::min(planes.size(), coefficients.size());
  cv::Mat plane;
  for (size_t i = 0; i < count; ++i) {
    planes[i].convertTo(plane, CV_32F);
    const float c = coefficients[i];
    for (int r = 0; r < B; ++r) {
      float* out = sum.ptr<float>(r);
      const float* in = plane.ptr<float>(r);
      for (int col = 0; col < B; ++col) out[col] += in[col] * c;
    }
  }
  return sum;
}

cv::Mat crop_mask(const cv::Mat& sum, const cv::Rect& box) {
  cv::Mat mask = cv::Mat::zeros(sum.rows, sum.cols, CV_8U);
  // The box clipped to the mask: a box reaching past the letterbox edge stops there.
  const int64_t x0 = std::max<int64_t>(0, box.x);
  const int64_t y0 = std::max<int64_t>(0, box.y);
  const int64_t x1 = std::min<int64_t>(sum.cols, static_cast<int64_t>(box.x) + box.width);
  const int64_t y1 = std::min<int64_t>(sum.rows, static_cast<int64_t>(box.y) + box.height);
  for (int64_t r = y0; r < y1; ++r) {
    const float* in = sum.ptr<float>(static_cast<int>(r));
    uint8_t* out = mask.ptr<uint8_t>(static_cast<int>(r));
    // No logistic function: the weighted sum itself is compared, strictly.
    for (int64_t c = x0; c < x1; ++c) out[c] = in[c] > 0.5f ? 255 : 0;
  }
  return mask;
}

cv::Mat object_mask(const std::vector<cv::Mat>& planes, const std::vector<float>& coefficients, int B,
                    const cv::Rect& box, cv::Size letterbox_size, const cv::Mat& inverse,
                    cv::Size image_size) {
  cv::Mat sum = prototype_sum(planes, coefficients, B);
  cv::resize(sum, sum, letterbox_size, 0, 0, cv::INTER_LINEAR);
  cv::Mat mask = crop_mask(sum, box);
  cv::warpAffine(mask, mask, inverse, image_size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
  return mask;
}

void Yolov11_Seg::seg_process(std::vector<cv::Mat>& prototype_masks, YOLO_OUT_SEG& object, int B) {
  object.mask = object_mask(prototype_masks, object.mask_coefficients, B, object.box,
                            cv::Size(input_width, input_height), inverse_affine, image_size);
}

cv::Rect Yolov11_Seg::transformRect(const cv::Rect& box, const cv::Mat& matrix) {
  const int64_t right = static_cast<int64_t>(box.x) + box.width;
  const int64_t bottom = static_cast<int64_t>(box.y) + box.height;
  const std::vector<cv::Point2f> corners = {
      {static_cast<float>(box.x), static_cast<float>(box.y)},
      {static_cast<float>(right), static_cast<float>(bottom)},
  };
  std::vector<cv::Point2f> mapped;
  cv::transform(corners, mapped, matrix);
  const int64_t xa = saturate_rint_int32(mapped[0].x);
  const int64_t ya = saturate_rint_int32(mapped[0].y);
  const int64_t xb = saturate_rint_int32(mapped[1].x);
  const int64_t yb = saturate_rint_int32(mapped[1].y);
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  return cv::Rect(static_cast<int>(std::min(xa, xb)), static_cast<int>(std::min(ya, yb)),
                  static_cast<int>(std::min(kMax, std::max(xa, xb) - std::min(xa, xb))),
                  static_cast<int>(std::min(kMax, std::max(ya, yb) - std::min(ya, yb))));
}

void Yolov11_Seg::restore_mask(const cv::Mat& source, cv::Mat& destination, const cv::Mat& matrix, int width,
                               int height) {
  cv::warpAffine(source, destination, matrix, cv::Size(width, height), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                 cv::Scalar(0));
}
