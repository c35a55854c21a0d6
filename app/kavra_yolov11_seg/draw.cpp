// Boxes, labels and mask overlays of the segmented objects.
#include "draw.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <opencv2/core/utility.hpp>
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

namespace {

constexpr int kLanePixels = 16;

// The blend of every 8-bit value with each colour channel, lrint(v * 0.5 + c * 0.5) in double
// precision, saturated.
struct BlendTable {
  uint8_t value[3][256];
};

BlendTable blend_table(const cv::Scalar& colour) {
  BlendTable t;
  for (int k = 0; k < 3; ++k) {
    const double half = colour[k] * 0.5;
    for (int v = 0; v < 256; ++v) t.value[k][v] = saturate_rint_uint8(static_cast<double>(v) * 0.5 + half);
  }
  return t;
}

// The same blend in integers, for 16 pixels (48 bytes) at a time: with s = v + d,
// (s + ((a | s >> 1) & 1)) >> 1. A fractional channel c never ties: its blend is (v + floor(c) + 1) >> 1
// (a = 1). A whole one halves v + c with ties to even (a = 0). Each channel's d and a are taken
// only when they give the table's 256 values exactly; otherwise (colours outside 0..255, say)
// there is no lane form and every pixel goes through the table.
struct BlendLanes {
  bool usable = false;
  uint8_t d[3 * kLanePixels];
  uint8_t a[3 * kLanePixels];
};

int lane_blend(int v, int d, int a) {
  const int s = v + d;
  return (s + ((a | (s >> 1)) & 1)) >> 1;
}

BlendLanes blend_lanes(const BlendTable& t, const cv::Scalar& colour) {
  BlendLanes lanes;
  int d[3];
  int a[3];
  for (int k = 0; k < 3; ++k) {
    const double c = colour[k];
    if (!(c >= 0.0 && c <= 255.0)) return lanes;
    d[k] = static_cast<int>(std::floor(c));
    a[k] = static_cast<double>(d[k]) == c ? 0 : 1;
    for (int v = 0; v < 256; ++v)
      if (lane_blend(v, d[k], a[k]) != t.value[k][v]) return lanes;
  }
  for (int j = 0; j < 3 * kLanePixels; ++j) {
    lanes.d[j] = static_cast<uint8_t>(d[j % 3]);
    lanes.a[j] = static_cast<uint8_t>(a[j % 3]);
  }
  lanes.usable = true;
  return lanes;
}

bool has_zero_byte(uint64_t w) { return ((w - 0x0101010101010101u) & ~w & 0x8080808080808080u) != 0; }

void blend_pixel(const BlendTable& t, uint8_t* px) {
  px[0] = t.value[0][px[0]];
  px[1] = t.value[1][px[1]];
  px[2] = t.value[2][px[2]];
}

// Pixels whose mask value is not 0 blended, row by row. Runs of 16 mask values that are all 0
// are skipped, runs that are all set go through the lane form, which the compiler vectorises;
// mixed runs (mask edges) and the colours without a lane form take the table, pixel by pixel.
struct Blend {
  BlendTable table;
  BlendLanes lanes;
};

Blend blend_of(const cv::Scalar& colour, bool lanes_allowed) {
  Blend b;
  b.table = blend_table(colour);
  if (lanes_allowed) b.lanes = blend_lanes(b.table, colour);
  return b;
}

void blend_masked(cv::Mat& image, const cv::Mat& mask, const Blend& blend) {
  const BlendTable& t = blend.table;
  const BlendLanes& lanes = blend.lanes;
  const int cols = image.cols;
  for (int r = 0; r < image.rows; ++r) {
    uint8_t* row = image.ptr<uint8_t>(r);
    const uint8_t* m = mask.ptr<uint8_t>(r);
    int c = 0;
    for (; c + kLanePixels <= cols; c += kLanePixels) {
      uint64_t w[2];
      std::memcpy(w, m + c, sizeof w);
      if ((w[0] | w[1]) == 0) continue;
      uint8_t* px = row + 3 * c;
      if (lanes.usable && !has_zero_byte(w[0]) && !has_zero_byte(w[1])) {
        for (int j = 0; j < 3 * kLanePixels; ++j) {
          const uint16_t s = static_cast<uint16_t>(px[j] + lanes.d[j]);
          px[j] = static_cast<uint8_t>((s + ((lanes.a[j] | (s >> 1)) & 1u)) >> 1);
        }
        continue;
      }
      // Any value above 0 blends fully: the weight does not follow the warped edge values.
      for (int i = 0; i < kLanePixels; ++i)
        if (m[c + i] != 0) blend_pixel(t, px + 3 * i);
    }
    for (; c < cols; ++c)
      if (m[c] != 0) blend_pixel(t, row + 3 * c);
  }
}

void check_segment_arguments(const cv::Mat& image, const cv::Mat& mask) {
  // Reported with this program's fixed source place, as its log lines carry fixed places.
  if (!(image.size() == mask.size() && image.channels() == 3 && mask.channels() == 1 &&
        mask.type() == CV_8U)) {
    cv::error(cv::Error::StsAssert,
              "image.size() == mask.size() && image.channels() == 3 && mask.channels() == 1 && "
              "mask.type() == CV_8U",
              "draw_segment", "app/kavra_yolov11_seg/yolov11_seg.cpp", 334);
  }
  CV_Assert(image.depth() == CV_8U);
}

}  // namespace

void draw_segment(cv::Mat& image, cv::Mat& mask, cv::Scalar colour) {
  check_segment_arguments(image, mask);
  blend_masked(image, mask, blend_of(colour, true));
}

void draw_segment_reference(cv::Mat& image, cv::Mat& mask, cv::Scalar colour) {
  check_segment_arguments(image, mask);
  blend_masked(image, mask, blend_of(colour, false));
}

std::string seg_label_text(int class_id, float score) {
  const std::vector<std::string>& names = coco_class_names();
  const bool named = class_id >= 0 && static_cast<size_t>(class_id) < names.size();
  // std::to_string gives "%f": six decimals, so the first four characters cut, not round.
  return (named ? names[class_id] : std::to_string(class_id)) + " " + std::to_string(score).substr(0, 4);
}

namespace {

constexpr int kLabelFont = cv::FONT_HERSHEY_SIMPLEX;
constexpr double kLabelScale = 0.5;
constexpr int kLabelThickness = 2;
// Room round a label's text size that its strokes never reach.
constexpr int kLabelMargin = 10;
constexpr int kBandRows = 16;
// Rows beyond its corners that a box's two-pixel edges can reach (one), with room to spare.
constexpr int64_t kBoxReach = 4;

// What drawing one object does, worked out before any of it is drawn: the rectangle's corners,
// the pixels the label covers (rendered on a canvas of its own; the strokes' pixels do not depend
// on a whole-pixel origin, and the canvas reaches past them wherever the picture does not end)
// and the overlay's blend.
struct ObjectDrawing {
  bool has_box = false;
  cv::Point corner0, corner1;
  cv::Rect label_area;  // in the picture
  cv::Mat label;        // CV_8U over label_area: 255 where the text is drawn
  cv::Vec3b ink;        // the colour as cv::putText writes it
  const cv::Mat* mask = nullptr;
  cv::Rect mask_area;
  cv::Scalar blend_colour;
  Blend blend;
};

cv::Rect label_canvas(const std::string& text, cv::Point origin, cv::Size picture) {
  int baseline = 0;
  const cv::Size size = cv::getTextSize(text, kLabelFont, kLabelScale, kLabelThickness, &baseline);
  const int64_t x0 = static_cast<int64_t>(origin.x) - kLabelMargin;
  const int64_t y0 = static_cast<int64_t>(origin.y) - size.height - kLabelMargin;
  const int64_t x1 = static_cast<int64_t>(origin.x) + size.width + kLabelMargin;
  const int64_t y1 = static_cast<int64_t>(origin.y) + baseline + kLabelMargin;
  const int64_t cx0 = std::max<int64_t>(0, x0);
  const int64_t cy0 = std::max<int64_t>(0, y0);
  const int64_t cx1 = std::min<int64_t>(picture.width, x1);
  const int64_t cy1 = std::min<int64_t>(picture.height, y1);
  if (cx1 <= cx0 || cy1 <= cy0) return {};
  return cv::Rect(static_cast<int>(cx0), static_cast<int>(cy0), static_cast<int>(cx1 - cx0),
                  static_cast<int>(cy1 - cy0));
}

// The rows [y0, y1) of every object's drawing, in list order.
void draw_band(cv::Mat& picture, const std::vector<ObjectDrawing>& drawings, int y0, int y1) {
  cv::Mat band = picture.rowRange(y0, y1);
  for (const ObjectDrawing& d : drawings) {
    if (d.has_box && d.corner1.y >= static_cast<int64_t>(y0) - kBoxReach &&
        d.corner0.y < static_cast<int64_t>(y1) + kBoxReach)
      draw_clipped_rectangle(band, cv::Point(d.corner0.x, add_saturated(d.corner0.y, -y0)),
                             cv::Point(d.corner1.x, add_saturated(d.corner1.y, -y0)), d.blend_colour,
                             kLabelThickness);
    const cv::Rect& la = d.label_area;
    for (int r = std::max(y0, la.y); r < std::min(y1, la.y + la.height); ++r) {
      const uint8_t* cover = d.label.ptr<uint8_t>(r - la.y);
      cv::Vec3b* px = picture.ptr<cv::Vec3b>(r) + la.x;
      for (int c = 0; c < la.width; ++c)
        if (cover[c] != 0) px[c] = d.ink;
    }
    const cv::Rect& ma = d.mask_area;
    const int r0 = std::max(y0, ma.y);
    const int r1 = std::min(y1, ma.y + ma.height);
    if (r0 < r1) {
      cv::Mat part = picture(cv::Rect(ma.x, r0, ma.width, r1 - r0));
      blend_masked(part, (*d.mask)(cv::Rect(0, r0 - ma.y, ma.width, r1 - r0)), d.blend);
    }
  }
}

}  // namespace

void Yolov11_Seg::draw_Seg(cv::Mat& picture, std::vector<YOLO_OUT_SEG>& objects) {
  const cv::Rect whole(0, 0, picture.cols, picture.rows);
  bool fits = picture.type() == CV_8UC3;
  for (const YOLO_OUT_SEG& object : objects)
    fits = fits && (object.mask_area & whole) == object.mask_area && object.mask.type() == CV_8U &&
           object.mask.size() == object.mask_area.size();
  if (!fits) {
    // Drawn one object after the other, as draw_segment refuses the first misfit.
    for (YOLO_OUT_SEG& object : objects) {
      draw_rectangle(picture, object);
      const cv::Rect& area = object.mask_area;
      cv::Mat target = (area & whole) == area ? picture(area) : picture;
      draw_segment(target, object.mask, random_color(object.class_id));
    }
    return;
  }
  // Each object's box, label and overlay land on the pixels below the earlier objects' drawing,
  // and each row of the picture sees them in list order whatever the other rows do: the rows are
  // drawn in bands, in parallel, after the labels are rendered, one object per task.
  std::vector<ObjectDrawing> drawings(objects.size());
  std::vector<std::string> texts(objects.size());
  std::vector<cv::Point> origins(objects.size());
  for (size_t i = 0; i < objects.size(); ++i) {
    YOLO_OUT_SEG& object = objects[i];
    ObjectDrawing& d = drawings[i];
    const cv::Scalar colour = random_color(object.class_id);
    const cv::Rect& b = object.box;
    d.has_box = !b.empty();
    d.corner0 = b.tl();
    d.corner1 = cv::Point(add_saturated(b.x, b.width - 1), add_saturated(b.y, b.height - 1));
    texts[i] = seg_label_text(object.class_id, object.score);
    int baseline = 0;
    const int th = cv::getTextSize(texts[i], kLabelFont, kLabelScale, 1, &baseline).height;
    object.box.y = std::max(object.box.y, th);
    origins[i] = cv::Point(object.box.x, object.box.y - th);
    d.ink = cv::Vec3b(cv::saturate_cast<uint8_t>(colour[0]), cv::saturate_cast<uint8_t>(colour[1]),
                      cv::saturate_cast<uint8_t>(colour[2]));
    d.blend_colour = colour;
    d.mask = &object.mask;
    d.mask_area = object.mask_area;
  }
  for_each_object(objects.size(), [&](size_t i) {
    ObjectDrawing& d = drawings[i];
    d.blend = blend_of(d.blend_colour, true);
    d.label_area = label_canvas(texts[i], origins[i], picture.size());
    if (d.label_area.empty()) return;
    d.label = cv::Mat::zeros(d.label_area.size(), CV_8U);
    put_text_stamped(d.label, texts[i], origins[i] - d.label_area.tl(), kLabelFont, kLabelScale,
                     cv::Scalar(255), kLabelThickness);
  });
  const int bands = (picture.rows + kBandRows - 1) / kBandRows;
  cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
    for (int band = range.start; band < range.end; ++band)
      draw_band(picture, drawings, band * kBandRows, std::min(picture.rows, (band + 1) * kBandRows));
  });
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
