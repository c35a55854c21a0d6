// Object masks from the prototype planes, and the mapping of boxes back into the picture.
#include <algorithm>
#include <limits>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "kavra/saturate.hpp"
#include "mask_warp.hpp"
#include "yolov11_seg.hpp"

using morvane::kavra::saturate_int32;
using morvane::kavra::saturate_rint_int32;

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

namespace {

// The weighted sum of the planes' `region`, accumulated plane by plane in single precision: each
// pixel's sum depends on that pixel alone.
cv::Mat region_sum(const std::vector<cv::Mat>& planes, const std::vector<float>& coefficients,
                   const cv::Rect& region) {
  std::vector<cv::Mat> parts;
  parts.reserve(planes.size());
  for (const cv::Mat& p : planes) parts.push_back(p(region));
  cv::Mat sum = cv::Mat::zeros(region.height, region.width, CV_32F);
  const size_t count = std::min(parts.size(), coefficients.size());
  cv::Mat converted;
  for (size_t i = 0; i < count; ++i) {
    // The planes are single precision already: read in place, converted only otherwise.
    const cv::Mat* plane = &parts[i];
    if (plane->type() != CV_32F) {
      parts[i].convertTo(converted, CV_32F);
      plane = &converted;
    }
    const float c = coefficients[i];
    for (int r = 0; r < region.height; ++r) {
      float* out = sum.ptr<float>(r);
      const float* in = plane->ptr<float>(r);
      for (int col = 0; col < region.width; ++col) out[col] += in[col] * c;
    }
  }
  return sum;
}

}  // namespace

cv::Mat prototype_sum(const std::vector<cv::Mat>& planes, const std::vector<float>& coefficients, int B) {
  return region_sum(planes, coefficients, cv::Rect(0, 0, B, B));
}

namespace {

bool power_of_two(int v) { return v > 0 && (v & (v - 1)) == 0; }

// `box` clipped to `bounds`, without overflowing at the int limits.
cv::Rect clip(const cv::Rect& box, const cv::Rect& bounds) {
  const int64_t x0 = std::max<int64_t>(bounds.x, box.x);
  const int64_t y0 = std::max<int64_t>(bounds.y, box.y);
  const int64_t x1 = std::min<int64_t>(static_cast<int64_t>(bounds.x) + bounds.width,
                                       static_cast<int64_t>(box.x) + box.width);
  const int64_t y1 = std::min<int64_t>(static_cast<int64_t>(bounds.y) + bounds.height,
                                       static_cast<int64_t>(box.y) + box.height);
  if (x1 <= x0 || y1 <= y0) return {};
  return cv::Rect(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                  static_cast<int>(y1 - y0));
}

// The letterbox mask of `crop` (0 or 255) from the planes: the weighted sum, resized bilinearly to
// the letterbox size, above 0.5. Returned with a border of one 0 pixel: its (0, 0) is letterbox
// pixel (crop.x - 1, crop.y - 1), and the letterbox is 0 everywhere else. With whole power-of-two
// scales the sum and the resize cover only the planes' rows and columns that the crop's bilinear
// taps reach (plus a margin): every interpolation coefficient is then the same as in the resize of
// the whole sum.
cv::Mat crop_with_border(const std::vector<cv::Mat>& planes, const std::vector<float>& coefficients, int B,
                         const cv::Rect& crop, cv::Size letterbox_size) {
  const int W = letterbox_size.width;
  const int H = letterbox_size.height;
  cv::Mat mask = cv::Mat::zeros(crop.height + 2, crop.width + 2, CV_8U);
  const cv::Rect inner(1, 1, crop.width, crop.height);
  if (W % B != 0 || H % B != 0 || !power_of_two(W / B) || !power_of_two(H / B)) {
    cv::Mat sum = prototype_sum(planes, coefficients, B);
    cv::resize(sum, sum, letterbox_size, 0, 0, cv::INTER_LINEAR);
    crop_mask(sum, crop)(crop).copyTo(mask(inner));
    return mask;
  }
  const int fx = W / B;
  const int fy = H / B;
  const int s0 = std::max(0, crop.x / fx - 2);
  const int s1 = std::min(B, (crop.x + crop.width + fx - 1) / fx + 2);
  const int t0 = std::max(0, crop.y / fy - 2);
  const int t1 = std::min(B, (crop.y + crop.height + fy - 1) / fy + 2);
  cv::Mat sum = region_sum(planes, coefficients, cv::Rect(s0, t0, s1 - s0, t1 - t0));
  cv::resize(sum, sum, cv::Size(fx * (s1 - s0), fy * (t1 - t0)), 0, 0, cv::INTER_LINEAR);
  mask(inner).setTo(255, sum(cv::Rect(crop.x - fx * s0, crop.y - fy * t0, crop.width, crop.height)) > 0.5f);
  return mask;
}

}  // namespace

cv::Mat object_mask_part(const std::vector<cv::Mat>& planes, const std::vector<float>& coefficients, int B,
                         const cv::Rect& box, cv::Size letterbox_size, const cv::Mat& inverse,
                         cv::Size image_size, cv::Rect& area) {
  area = cv::Rect();
  const cv::Rect crop = clip(box, cv::Rect(cv::Point(0, 0), letterbox_size));
  // Nothing of the box in the letterbox: its mask is 0, and so is its warp.
  if (crop.empty() || B <= 0) return cv::Mat(0, 0, CV_8U);
  const cv::Mat cropped = crop_with_border(planes, coefficients, B, crop, letterbox_size);

  // Warped back: only picture pixels whose bilinear taps can reach the crop can be above 0, so
  // the warp covers the crop's image (one letterbox pixel and two picture pixels wider).
  cv::Mat m;
  inverse.convertTo(m, CV_64F);
  double lo_x = std::numeric_limits<double>::infinity();
  double lo_y = lo_x;
  double hi_x = -lo_x;
  double hi_y = -lo_x;
  for (const double u : {crop.x - 1.0, crop.x + crop.width + 1.0}) {
    for (const double v : {crop.y - 1.0, crop.y + crop.height + 1.0}) {
      const double x = m.at<double>(0, 0) * u + m.at<double>(0, 1) * v + m.at<double>(0, 2);
      const double y = m.at<double>(1, 0) * u + m.at<double>(1, 1) * v + m.at<double>(1, 2);
      lo_x = std::min(lo_x, x);
      hi_x = std::max(hi_x, x);
      lo_y = std::min(lo_y, y);
      hi_y = std::max(hi_y, y);
    }
  }
  // Formed in double precision: a degenerate matrix can put the corners anywhere.
  const cv::Rect reach(saturate_int32(std::floor(lo_x) - 2.0), saturate_int32(std::floor(lo_y) - 2.0),
                       saturate_int32(std::ceil(hi_x - lo_x) + 5.0),
                       saturate_int32(std::ceil(hi_y - lo_y) + 5.0));
  const cv::Rect part = clip(reach, cv::Rect(cv::Point(0, 0), image_size));
  if (part.empty()) return cv::Mat(0, 0, CV_8U);
  // The same mapping from the bordered crop's origin to the part's origin; OpenCV takes the
  // matrix in double precision anyway.
  const double ox = crop.x - 1.0;
  const double oy = crop.y - 1.0;
  m.at<double>(0, 2) += m.at<double>(0, 0) * ox + m.at<double>(0, 1) * oy - part.x;
  m.at<double>(1, 2) += m.at<double>(1, 0) * ox + m.at<double>(1, 1) * oy - part.y;
  cv::Mat out;
  warp_mask(cropped, out, m, part.size());
  area = part;
  return out;
}

cv::Mat object_mask(const std::vector<cv::Mat>& planes, const std::vector<float>& coefficients, int B,
                    const cv::Rect& box, cv::Size letterbox_size, const cv::Mat& inverse,
                    cv::Size image_size) {
  Yolov11_Seg::YOLO_OUT_SEG object;
  object.mask =
      object_mask_part(planes, coefficients, B, box, letterbox_size, inverse, image_size, object.mask_area);
  return picture_mask(object, image_size);
}

cv::Mat picture_mask(const Yolov11_Seg::YOLO_OUT_SEG& object, cv::Size picture) {
  cv::Mat mask = cv::Mat::zeros(picture, CV_8U);
  const cv::Rect& area = object.mask_area;
  if (!area.empty()) object.mask.copyTo(mask(area));
  return mask;
}

void for_each_object(size_t count, const std::function<void(size_t)>& work) {
  // OpenCV runs its own parallel calls inside a task on that task's thread: the resize and warp
  // of each small mask, which split into bands would cost more in hand-offs than they compute.
  cv::parallel_for_(cv::Range(0, static_cast<int>(count)), [&](const cv::Range& range) {
    for (int i = range.start; i < range.end; ++i) work(static_cast<size_t>(i));
  });
}

void Yolov11_Seg::seg_process(std::vector<cv::Mat>& prototype_masks, YOLO_OUT_SEG& object, int B) {
  object.mask =
      object_mask_part(prototype_masks, object.mask_coefficients, B, object.box,
                       cv::Size(input_width, input_height), inverse_affine, image_size, object.mask_area);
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
