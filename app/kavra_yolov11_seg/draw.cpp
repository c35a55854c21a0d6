// Boxes, labels and mask overlays of the segmented objects.
#include "draw.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "clipped_drawing.hpp"
#include "kavra/saturate.hpp"
#include "text_stamp.hpp"
#include "yolov11_seg.hpp"

using morvane::kavra::saturate_int32;
using morvane::kavra::saturate_rint_uint8;

cv::Scalar hsv2bgr(float h, float s, float v) {
  const float h6 = h * 6.0f;
  const int i = saturate_int32(h6);
  const float f = h6 - static_cast<float>(i);
  const float p = (1.0f - s) * v * 255.0f;
  const float q = (1.0f - s * f) * v * 255.0f;
  const float t = (1.0f - s * (1.0f - f)) * v * 255.0f;
  const float full = v * 255.0f;
  switch (i) {
    case 0:
      return cv::Scalar(p, t, full, 0);
    case 1:
      return cv::Scalar(p, full, q, 0);
    case 2:
      return cv::Scalar(t, full, p, 0);
    case 3:
      return cv::Scalar(full, q, p, 0);
    case 4:
      return cv::Scalar(full, p, t, 0);
    case 5:
      return cv::Scalar(q, p, full, 0);
    default:
      return cv::Scalar(255, 255, 255, 0);
  }
}

cv::Scalar random_color(int class_id) {
  // Shifts on the unsigned value: the same bits as the int32 shift, without its overflow.
  const uint32_t id = static_cast<uint32_t>(class_id);
  const int32_t a = static_cast<int32_t>((id << 2) ^ 0x937151u);
  const int32_t b = static_cast<int32_t>((id << 3) ^ 0x315793u);
  const float h = static_cast<float>(a % 100) / 100.0f;
  const float s = static_cast<float>(b % 100) / 100.0f;
  return hsv2bgr(h, s, 1.0f);
}

void draw_segment(cv::Mat& image, cv::Mat& mask, cv::Scalar colour) {
  // Reported with this program's fixed source place, as its log lines carry fixed places.
  if (!(image.size() == mask.size() && image.channels() == 3 && mask.channels() == 1 &&
        mask.type() == CV_8U)) {
    cv::error(cv::Error::StsAssert,
              "image.size() == mask.size() && image.channels() == 3 && mask.channels() == 1 && "
              "mask.type() == CV_8U",
              "draw_segment", "app/kavra_yolov11_seg/yolov11_seg.cpp", 334);
  }
  CV_Assert(image.depth() == CV_8U);
  // The blend of every 8-bit value with each colour channel, once per call.
  uint8_t blend[3][256];
  for (int k = 0; k < 3; ++k) {
    const double half = colour[k] * 0.5;
    for (int v = 0; v < 256; ++v) blend[k][v] = saturate_rint_uint8(static_cast<double>(v) * 0.5 + half);
  }
  for (int r = 0; r < image.rows; ++r) {
    uint8_t* row = image.ptr<uint8_t>(r);
    const uint8_t* m = mask.ptr<uint8_t>(r);
    const int cols = image.cols;
    // Most rows of a mask are 0 throughout: one pass that the compiler vectorises finds them.
    uint8_t any = 0;
    for (int c = 0; c < cols; ++c) any |= m[c];
    if (any == 0) continue;
    // Masks are mostly 0: runs of 32 values that are all 0 are skipped with one test.
    for (int c0 = 0; c0 < cols; c0 += 32) {
      const int c1 = std::min(cols, c0 + 32);
      if (c1 - c0 == 32) {
        uint64_t w[4];
        std::memcpy(w, m + c0, sizeof w);
        if ((w[0] | w[1] | w[2] | w[3]) == 0) continue;
      }
      for (int c = c0; c < c1; ++c) {
        // Any value above 0 blends fully: the weight does not follow the warped edge values.
        if (m[c] == 0) continue;
        uint8_t* px = row + 3 * c;
        px[0] = blend[0][px[0]];
        px[1] = blend[1][px[1]];
        px[2] = blend[2][px[2]];
      }
    }
  }
}

std::string seg_label_text(int class_id, float score) {
  const std::vector<std::string>& names = coco_class_names();
  const bool named = class_id >= 0 && static_cast<size_t>(class_id) < names.size();
  // std::to_string gives "%f": six decimals, so the first four characters cut, not round.
  return (named ? names[class_id] : std::to_string(class_id)) + " " + std::to_string(score).substr(0, 4);
}

void Yolov11_Seg::draw_Seg(cv::Mat& picture, std::vector<YOLO_OUT_SEG>& objects) {
  const cv::Rect whole(0, 0, picture.cols, picture.rows);
  for (YOLO_OUT_SEG& object : objects) {
    draw_rectangle(picture, object);
    // The mask covers its area of the picture; one that does not fit goes with the whole picture
    // to draw_segment, which refuses it.
    const cv::Rect& area = object.mask_area;
    cv::Mat target = (area & whole) == area ? picture(area) : picture;
    draw_segment(target, object.mask, random_color(object.class_id));
  }
}

void Yolov11_Seg::draw_rectangle(cv::Mat& picture, YOLO_OUT_SEG& object) {
  const cv::Scalar colour = random_color(object.class_id);
  // As cv::rectangle draws a cv::Rect: nothing for an empty box, else up to its last pixel.
  const cv::Rect& b = object.box;
  if (!b.empty())
    draw_clipped_rectangle(picture, b.tl(),
                           cv::Point(add_saturated(b.x, b.width - 1), add_saturated(b.y, b.height - 1)),
                           colour, 2);
  const std::string text = seg_label_text(object.class_id, object.score);
  int baseline = 0;
  const int th = cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, 0.5, 1, &baseline).height;
  object.box.y = std::max(object.box.y, th);
  put_text_stamped(picture, text, cv::Point(object.box.x, object.box.y - th), cv::FONT_HERSHEY_SIMPLEX, 0.5,
                   colour, 2);
}
