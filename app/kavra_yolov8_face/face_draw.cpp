// Face boxes, score labels and landmarks.
#include "face_draw.hpp"

#include <algorithm>
#include <cstdint>

#include <opencv2/imgproc.hpp>

#include "clipped_drawing.hpp"

namespace {

const cv::Scalar kRed(0, 0, 255, 0);
const cv::Scalar kGreen(0, 255, 0, 0);

// a + b held to the int range: boxes come from model outputs and may be absurdly large.
}  // namespace

void drawPred(cv::Mat& picture, YOLOv8_face::Face_obj face) {
  const morvane::kavra::Rect& b = face.box;
  draw_clipped_rectangle(picture, cv::Point(b.origin.x, b.origin.y),
                         cv::Point(add_saturated(b.origin.x, b.size.x), add_saturated(b.origin.y, b.size.y)),
                         kRed, 3);
  cv::putText(picture, cv::format("face:%.2f", face.score),
              cv::Point(b.origin.x, add_saturated(b.origin.y, -5)), cv::FONT_HERSHEY_SIMPLEX, 1.0, kGreen, 1,
              cv::LINE_8, false);
  for (const auto& p : face.landmarks) cv::circle(picture, cv::Point(p.x, p.y), 4, kGreen, -1, cv::LINE_8, 0);
}
