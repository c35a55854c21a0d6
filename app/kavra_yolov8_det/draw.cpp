// Boxes, names, keypoints and the COCO person skeleton.
#include "draw.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "clipped_drawing.hpp"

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

// a + b held to the int range: boxes come from model outputs and may be absurdly large.
// A class name as cv::putText draws it (simplex font, scale 2, thickness 2, LINE_8), rendered
// once: which pixels the Hershey strokes cover does not depend on a whole-pixel origin (the
// strokes are placed in fixed point from it, and nothing is blended), so a name that lies
// wholly inside the picture is stamped from its runs of pixels, the same pixels at a fraction of
// the cost. Names that reach over an edge are drawn by cv::putText itself.
struct Label {
  struct Run {
    int y, x, length;  // relative to the ink's top-left corner
  };
  cv::Rect ink;  // relative to the text origin; empty: always drawn directly
  std::vector<Run> runs;
};

constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;
constexpr double kFontScale = 2.0;
constexpr int kFontThickness = 2;

Label render_label(const std::string& name) {
  int baseline = 0;
  const cv::Size size = cv::getTextSize(name, kFont, kFontScale, kFontThickness, &baseline);
  // Room on every side, so that nothing of the text is cut off.
  const int pad = 4 * kFontThickness + 16;
  const cv::Point origin(pad, pad + size.height);
  cv::Mat canvas = cv::Mat::zeros(size.height + baseline + 2 * pad, size.width + 2 * pad, CV_8UC1);
  cv::putText(canvas, name, origin, kFont, kFontScale, cv::Scalar(255), kFontThickness, cv::LINE_8, false);
  const cv::Rect ink = cv::boundingRect(canvas);
  Label label;
  // Ink on the canvas edge could mean a cut-off stroke: such a name is always drawn directly.
  if (ink.empty() || ink.x == 0 || ink.y == 0 || ink.br().x == canvas.cols || ink.br().y == canvas.rows) {
    return label;
  }
  for (int y = 0; y < ink.height; ++y) {
    const uint8_t* row = canvas.ptr<uint8_t>(ink.y + y) + ink.x;
    for (int x = 0; x < ink.width;) {
      if (row[x] == 0) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < ink.width && row[x] != 0) ++x;
      label.runs.push_back({y, start, x - start});
    }
  }
  label.ink = cv::Rect(ink.tl() - origin, ink.size());
  return label;
}

const Label& label_of(const std::string& name) {
  // One table per thread: no locking, and at most one entry per class name.
  thread_local std::unordered_map<std::string, Label> labels;
  auto it = labels.find(name);
  if (it == labels.end()) it = labels.emplace(name, render_label(name)).first;
  return it->second;
}

void put_name(cv::Mat& image, const std::string& name, cv::Point origin) {
  if (image.type() == CV_8UC3) {
    const Label& label = label_of(name);
    const int64_t x0 = static_cast<int64_t>(origin.x) + label.ink.x;
    const int64_t y0 = static_cast<int64_t>(origin.y) + label.ink.y;
    if (!label.ink.empty() && x0 >= 0 && y0 >= 0 && x0 + label.ink.width <= image.cols &&
        y0 + label.ink.height <= image.rows) {
      const cv::Vec3b green(static_cast<uint8_t>(kGreen[0]), static_cast<uint8_t>(kGreen[1]),
                            static_cast<uint8_t>(kGreen[2]));
      for (const Label::Run& run : label.runs) {
        cv::Vec3b* p = image.ptr<cv::Vec3b>(static_cast<int>(y0) + run.y) + (static_cast<int>(x0) + run.x);
        std::fill(p, p + run.length, green);
      }
      return;
    }
  }
  cv::putText(image, name, origin, kFont, kFontScale, kGreen, kFontThickness, cv::LINE_8, false);
}

bool visible(const morvane::kavra::Landmark& kp) {
  return static_cast<double>(kp.visibility) > kMinVisibility;
}

}  // namespace

void drawPred(cv::Mat& image, YOLOv8_Detector::OBJ object) {
  const cv::Rect& r = object.rect;
  draw_clipped_rectangle(image, cv::Point(r.x, r.y),
                         cv::Point(add_saturated(r.x, r.width), add_saturated(r.y, r.height)), kRed, 3);
  put_name(image, object.name, cv::Point(r.x, add_saturated(r.y, -5)));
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
