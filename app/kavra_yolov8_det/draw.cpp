// Boxes, names, keypoints and the COCO person skeleton.
#include "draw.hpp"

#include <cstddef>

#include <opencv2/imgproc.hpp>

#include "clipped_drawing.hpp"
#include "text_stamp.hpp"

namespace {

const cv::Scalar kRed(0, 0, 255, 0);
const cv::Scalar kGreen(0, 255, 0, 0);
constexpr double kMinVisibility = 0.3;

// Keypoint pairs in COCO person order: 0 nose, then left/right eyes, ears, shoulders, elbows,
// wrists, hips, knees, ankles.
constexpr int skeleton_pairs[18][2] = {
    {0, 1}, {0, 2},  {1, 3},  {2, 4},  {4, 6},   {3, 5},   {5, 6},   {5, 7},   {6, 8},
    {7, 9}, {8, 10}, {5, 11}, {6, 12}, {11, 13}, {12, 14}, {11, 12}, {13, 15}, {14, 16},
};
constexpr size_t kSkeletonPoints = 17;

// Class names as cv::putText draws them in this font, stamped (text_stamp.hpp).
constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;
constexpr double kFontScale = 2.0;
constexpr int kFontThickness = 2;

bool visible(const morvane::kavra::Landmark& kp) {
  return static_cast<double>(kp.visibility) > kMinVisibility;
}

}  // namespace

void drawPred(cv::Mat& image, YOLOv8_Detector::OBJ object) {
  const cv::Rect& r = object.rect;
  draw_clipped_rectangle(image, cv::Point(r.x, r.y),
                         cv::Point(add_saturated(r.x, r.width), add_saturated(r.y, r.height)), kRed, 3);
  put_text_stamped(image, object.name, cv::Point(r.x, add_saturated(r.y, -5)), kFont, kFontScale, kGreen,
                   kFontThickness);
  if (object.kpts.empty()) return;
  for (const auto& kp : object.kpts) {
    if (visible(kp)) cv::circle(image, cv::Point(kp.x, kp.y), 4, kGreen, -1, cv::LINE_8, 0);
  }
  drawSkeleton(image, object);
}

void drawSkeleton(cv::Mat& image, YOLOv8_Detector::OBJ object) {
  // Fewer keypoints than the skeleton joins: nothing to join.
  if (object.kpts.size() < kSkeletonPoints) return;
  for (const auto& pair : skeleton_pairs) {
    const auto& a = object.kpts[pair[0]];
    const auto& b = object.kpts[pair[1]];
    if (visible(a) && visible(b)) {
      draw_clipped_line(image, cv::Point(a.x, a.y), cv::Point(b.x, b.y), kGreen, 2);
    }
  }
}
