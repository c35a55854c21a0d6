// DB text-box extraction, the box geometry and scoring it relies on, and the CTC decoder with
// the label dictionary of the recognition models.
#include "postprocess.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <polyclipping/clipper.hpp>

#include "kavra/saturate.hpp"
#include "ppocr.hpp"

using morvane::kavra::saturate_int32;
using morvane::kavra::saturate_uint8;

namespace {

// The dictionary rows, generated at build time from ppocr_keys_v1.txt.
const char* const kDictRows[] = {
#include "ocr_dict_rows.inc"
};
constexpr size_t kDictRowCount = sizeof(kDictRows) / sizeof(kDictRows[0]);
static_assert(kDictRowCount == 6623, "ppocr_keys_v1.txt must hold 6623 labels");

// Label i of the recognition model: 0 is the CTC blank, then the dictionary rows, then a space.
std::vector<std::string> make_ocr_dict() {
  std::vector<std::string> dict;
  // Two entries beyond the rows, so the labels run from 0 to 6624: row r of the file is label r +
  // 1 and the space is label 6624. A change in this order shifts every decoded character.
  dict.reserve(kDictRowCount + 2);
  dict.emplace_back("blank");
  for (const char* row : kDictRows) dict.emplace_back(row);
  dict.emplace_back(" ");
  return dict;
}

// Built once during static initialisation and only read afterwards, so rec_postprocess needs no
// lock around it.
const std::vector<std::string> ocr_dict = make_ocr_dict();

// Bounds both the contours examined and the boxes stored.
constexpr int kMaxCandidates = 1000;
// In map pixels, compared with the longer side of a rectangle: 3 before the expansion, 3 + 2 = 5
// after it.
constexpr float kMinSize = 3.0f;

// Mean of pred under the polygon, over the polygon's bounding rectangle only. The bounds are
// floor / ceiling of the float extremes, the filled points the truncated coordinates.
float polygon_mean(const std::vector<cv::Point2f>& poly, const cv::Mat& pred) {
  if (poly.empty() || pred.empty()) return 0.0f;
  const int w = pred.cols;
  const int h = pred.rows;
  float min_x = poly[0].x, max_x = poly[0].x, min_y = poly[0].y, max_y = poly[0].y;
  for (const cv::Point2f& p : poly) {
    min_x = std::min(min_x, p.x);
    max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y);
    max_y = std::max(max_y, p.y);
  }
  // Both ends are inclusive and held inside the map, hence the + 1 in the sizes below: x from 2.3
  // to 5.6 gives columns 2 to 6, five wide. A polygon wholly outside the map still leaves a strip
  // along its edge, so the crop is never empty.
  const int left = clamp(saturate_int32(std::floor(min_x)), 0, w - 1);
  const int right = clamp(saturate_int32(std::ceil(max_x)), 0, w - 1);
  const int top = clamp(saturate_int32(std::floor(min_y)), 0, h - 1);
  const int bottom = clamp(saturate_int32(std::ceil(max_y)), 0, h - 1);

  cv::Mat mask = cv::Mat::zeros(bottom - top + 1, right - left + 1, CV_8UC1);
  std::vector<cv::Point> rel;
  rel.reserve(poly.size());
  // Points are taken relative to the crop's corner, since the mask starts there: with left = 2, x
  // = 5.6 becomes 5 - 2 = 3. They may fall outside the mask, where fillPoly clips them.
  for (const cv::Point2f& p : poly) {
    rel.emplace_back(saturate_int32(p.x) - left, saturate_int32(p.y) - top);
  }
  const std::vector<std::vector<cv::Point>> polys{rel};
  cv::fillPoly(mask, polys, cv::Scalar(1), cv::LINE_8, 0);

  cv::Mat cropped;
  pred(cv::Rect(left, top, right - left + 1, bottom - top + 1)).copyTo(cropped);
  return static_cast<float>(cv::mean(cropped, mask)[0]);
}

// A corner of an expanded rectangle in map pixels: limited to [0, limit], else truncated.
int clip_coordinate(float v, int limit) {
  // The limit itself is allowed: callers pass the width or height, and dbnet_postprocess brings
  // the corner down to the last pixel once the corners are ordered.
  if (v > static_cast<float>(limit)) return limit;
  if (v < 0.0f) return 0;
  return saturate_int32(v);
}

// Truncation of v / scale, then the letterbox offset taken off.
int to_source(int v, float scale, int pad) {
  // The offset is in source pixels, so it comes off after the division: v = 100, scale = 0.5, pad
  // = 20 gives 200 - 20 = 180. A corner inside the bar comes out negative (v = 5 gives -10);
  // nothing here limits it to the picture. The subtraction is done in double so that extreme
  // values saturate instead of overflowing.
  const float scaled = static_cast<float>(v) / scale;
  return saturate_int32(static_cast<double>(saturate_int32(scaled)) - static_cast<double>(pad));
}

int truncated_distance(const std::vector<int>& a, const std::vector<int>& b) {
  // Differences and squares are taken in double because they could overflow an int. The result is
  // cut, not rounded: (0, 0) to (3, 3) is 4.24, so 4.
  const double dx = static_cast<double>(a[0]) - static_cast<double>(b[0]);
  const double dy = static_cast<double>(a[1]) - static_cast<double>(b[1]);
  return saturate_int32(std::sqrt(dx * dx + dy * dy));
}

}  // namespace

std::vector<std::vector<float>> Mat2Vector(cv::Mat mat) {
  std::vector<std::vector<float>> rows;
  // Any other element type gives no rows. GetMiniBoxes indexes four rows unchecked and relies on
  // boxPoints producing 32-bit floats.
  if (mat.type() != CV_32FC1) return rows;
  rows.reserve(static_cast<size_t>(mat.rows));
  for (int r = 0; r < mat.rows; ++r) {
    const float* row = mat.ptr<float>(r);
    rows.emplace_back(row, row + mat.cols);
  }
  return rows;
}

int clamp(int x, int min, int max) {
  if (x > max) return max;
  if (x < min) return min;
  return x;
}

float clampf(float x, float min, float max) {
  if (x > max) return max;
  if (x < min) return min;
  return x;
}

// Strictly less, as std::stable_sort requires; points with equal x keep their incoming order.
bool XsortFp32(std::vector<float> a, std::vector<float> b) { return a[0] < b[0]; }

bool XsortInt(std::vector<int> a, std::vector<int> b) { return a[0] < b[0]; }

// Sorts the corners by x, so the first two are the left pair and the last two the right pair, then
// picks the top of each pair by y. Corners sorted as (0,5) (0,0) (10,0) (10,5) come back as (0,0)
// (10,0) (10,5) (0,5): top-left, top-right, bottom-right, bottom-left. `longer_side` is an output,
// and the poly path calls this for it alone.
std::vector<std::vector<float>> GetMiniBoxes(cv::RotatedRect box, float& longer_side) {
  // A RotatedRect's width and height follow its angle, not the picture's axes, so neither is known
  // to be the longer one.
  longer_side = box.size.height > box.size.width ? box.size.height : box.size.width;

  cv::Mat corners;
  cv::boxPoints(box, corners);  // 4 x 2 float: one corner (x, y) per row
  std::vector<std::vector<float>> array = Mat2Vector(corners);
  std::stable_sort(array.begin(), array.end(), XsortFp32);

  // On equal y within a pair the later point is the top one.
  size_t top_right = 2, bottom_right = 3;
  if (array[3][1] <= array[2][1]) {
    top_right = 3;
    bottom_right = 2;
  }
  size_t top_left = 0, bottom_left = 1;
  if (array[1][1] <= array[0][1]) {
    top_left = 1;
    bottom_left = 0;
  }
  return {array[top_left], array[top_right], array[bottom_right], array[bottom_left]};
}

// Same left pair, right pair scheme as GetMiniBoxes, but on equal y the earlier point stays on
// top. The poly path depends on it, as its corners come straight from RotatedRect::points, whose
// first corner varies with the angle.
std::vector<std::vector<int>> OrderPointsClockwise(std::vector<std::vector<int>> pts) {
  if (pts.size() != 4) return pts;
  std::stable_sort(pts.begin(), pts.end(), XsortInt);
  std::vector<int> left_top = pts[0], left_bottom = pts[1];
  if (left_top[1] > left_bottom[1]) std::swap(left_top, left_bottom);
  std::vector<int> right_top = pts[2], right_bottom = pts[3];
  if (right_top[1] > right_bottom[1]) std::swap(right_top, right_bottom);
  return {left_top, right_top, right_bottom, left_bottom};
}

// Averages over the whole fitted rectangle, including background the text does not fill, so a
// slanted or curved contour scores lower here than with PolygonScoreAcc.
float BoxScoreFast(std::vector<std::vector<float>> box_array, cv::Mat pred) {
  std::vector<cv::Point2f> poly;
  poly.reserve(box_array.size());
  for (const std::vector<float>& p : box_array) poly.emplace_back(p[0], p[1]);
  return polygon_mean(poly, pred);
}

float PolygonScoreAcc(std::vector<cv::Point> contour, cv::Mat pred) {
  std::vector<cv::Point2f> poly;
  poly.reserve(contour.size());
  for (const cv::Point& p : contour) {
    poly.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
  }
  return polygon_mean(poly, pred);
}

// Shoelace area times the ratio over the perimeter. A 40 x 10 box has area 400 and perimeter 100,
// so a ratio of 1.5 gives 6 pixels per side, about 52 x 22 after UnClip. fabs makes the winding
// direction irrelevant.
void GetContourArea(const std::vector<std::vector<float>>& box, float unclip_ratio, float& distance) {
  const size_t n = box.size();
  float area = 0.0f;
  float perimeter = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    area += box[i][0] * box[j][1] - box[i][1] * box[j][0];
    const float dx = box[i][0] - box[j][0];
    const float dy = box[i][1] - box[j][1];
    perimeter += std::sqrt(dx * dx + dy * dy);
  }
  // A zero perimeter leaves 0 / 0, which UnClip takes as "no offset".
  distance = unclip_ratio * std::fabs(area * 0.5f) / perimeter;
}

cv::RotatedRect UnClip(std::vector<std::vector<float>>& box, const float& unclip_ratio) {
  // The 1 x 1 rectangle stands for "no result"; dbnet_postprocess recognises it by both sides
  // being under 1.001 and drops the candidate.
  const cv::RotatedRect none(cv::Point2f(0.0f, 0.0f), cv::Size2f(1.0f, 1.0f), 0.0f);
  if (box.size() < 3) return none;

  float distance = 0.0f;
  GetContourArea(box, unclip_ratio, distance);
  if (!std::isfinite(distance)) return none;
  // The path's coordinates are 32-bit integers, so an offset beyond their range reaches nothing
  // more; bounded there, the offset points stay well inside Clipper's coordinate range and its
  // round joins take some 10^5 points instead of unbounded memory.
  constexpr float kMaxDistance = 2147483648.0f;
  distance = std::min(std::max(distance, -kMaxDistance), kMaxDistance);

  // The miter limit plays no part with round joins; 0.25 is how far, in pixels, the flattened arcs
  // may stray from true ones.
  ClipperLib::ClipperOffset offset(2.0, 0.25);
  ClipperLib::Path path;
  path.reserve(box.size());
  for (const std::vector<float>& p : box) {
    path.emplace_back(static_cast<ClipperLib::cInt>(saturate_int32(p[0])),
                      static_cast<ClipperLib::cInt>(saturate_int32(p[1])));
  }
  offset.AddPath(path, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  ClipperLib::Paths solution;
  offset.Execute(solution, static_cast<double>(distance));

  // The offset can yield several polygons or none; the points of all of them go into one enclosing
  // rectangle.
  std::vector<cv::Point2f> points;
  for (const ClipperLib::Path& p : solution) {
    for (const ClipperLib::IntPoint& q : p) {
      points.emplace_back(static_cast<float>(q.X), static_cast<float>(q.Y));
    }
  }
  if (points.empty()) return none;
  return cv::minAreaRect(points);
}

// Turns the probability map into boxes in source pixels: binarise, trace contours, score and
// expand each one, then order, filter and scale the corners. `scale` is map pixels per source
// pixel.
void PPOCR::dbnet_postprocess(const float* prob_map, int width, int height,
                              ppocr_det_postprocess_params params, float scale, int pad_top, int pad_left,
                              ppocr_det_result* result) {
  if (result == nullptr) return;
  // Cleared before any other check, so each early return below leaves an empty result.
  result->count = 0;
  if (prob_map == nullptr || width <= 0 || height <= 0) return;

  // The scores are means of the probabilities as the model gave them, NaN taken as 0; only the
  // byte map saturates (a probability beyond [0, 1] has no byte of its own).
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<float> pred(n);
  std::vector<unsigned char> bytes(n);
  for (size_t i = 0; i < n; ++i) {
    const float p = std::isnan(prob_map[i]) ? 0.0f : prob_map[i];
    pred[i] = p;
    bytes[i] = saturate_uint8(p * 255.0f);
  }
  // Both matrices only wrap the vectors' memory, so the vectors must not be resized or destroyed
  // while these are in use.
  const cv::Mat pred_map(height, width, CV_32FC1, pred.data());
  const cv::Mat byte_map(height, width, CV_8UC1, bytes.data());

  cv::Mat bit_map;
  // The comparison is strictly greater: a threshold of 0.3 becomes 76.5, so bytes from 77 up turn
  // into 255.
  const float threshold = params.binarize_threshold * 255.0f;
  cv::threshold(byte_map, bit_map, static_cast<double>(threshold), 255, cv::THRESH_BINARY);
  if (params.dilate_mask) {
    // Bridges one-pixel gaps between strokes. Only the contours change; scores are still read from
    // the undilated pred_map.
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2, 2));
    cv::dilate(bit_map, bit_map, kernel);
  }

  std::vector<std::vector<cv::Point>> contours;
  // RETR_LIST also returns the borders of holes, which become candidates like the others and have
  // to pass the score. CHAIN_APPROX_SIMPLE keeps only the ends of straight runs, so the point
  // counts tested below are not contour lengths.
  cv::findContours(bit_map, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
  if (contours.empty()) return;
  const size_t examined = std::min(contours.size(), static_cast<size_t>(kMaxCandidates));

  // Any value other than "poly" selects the rectangle path, and any other than "slow" the fast
  // score. The poly path scores its polygon whatever the score mode.
  const bool poly_path = params.box_shape == "poly";
  const bool slow_score = params.score_mode == "slow";
  std::vector<std::vector<std::vector<int>>> candidates;
  std::vector<float> scores;

  for (size_t c = 0; c < examined; ++c) {
    const std::vector<cv::Point>& contour = contours[c];
    std::vector<std::vector<int>> corners;
    float score = 0.0f;
    float longer_side = 0.0f;
    if (!poly_path) {
      if (contour.size() < 3) continue;
      std::vector<std::vector<float>> box = GetMiniBoxes(cv::minAreaRect(contour), longer_side);
      if (longer_side < kMinSize) continue;
      score = slow_score ? PolygonScoreAcc(contour, pred_map) : BoxScoreFast(box, pred_map);
      if (score < params.box_score_threshold) continue;

      const cv::RotatedRect expanded = UnClip(box, params.unclip_ratio);
      if (static_cast<double>(expanded.size.height) < 1.001 &&
          static_cast<double>(expanded.size.width) < 1.001) {
        continue;
      }
      const std::vector<std::vector<float>> clip_box = GetMiniBoxes(expanded, longer_side);
      if (longer_side < kMinSize + 2) continue;
      for (const std::vector<float>& p : clip_box) {
        corners.push_back({clip_coordinate(p[0], width), clip_coordinate(p[1], height)});
      }
    } else {
      // The tolerance is 0.2 % of the outline's length: a 500 pixel outline may be simplified by
      // up to 1 pixel.
      const float epsilon = static_cast<float>(0.002 * cv::arcLength(contour, true));
      std::vector<cv::Point> approx;
      cv::approxPolyDP(contour, approx, epsilon, true);
      if (approx.size() < 4) continue;
      score = PolygonScoreAcc(approx, pred_map);
      if (score < params.box_score_threshold) continue;

      std::vector<std::vector<float>> poly;
      poly.reserve(approx.size());
      for (const cv::Point& p : approx) {
        poly.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
      }
      // The polygon shapes the score and the offset, but the stored result is still the four
      // corners of the rectangle around the expanded polygon.
      const cv::RotatedRect expanded = UnClip(poly, params.unclip_ratio);
      if (static_cast<double>(expanded.size.height) < 1.001 &&
          static_cast<double>(expanded.size.width) < 1.001) {
        continue;
      }
      GetMiniBoxes(expanded, longer_side);
      if (longer_side < kMinSize + 2) continue;
      cv::Point2f rect_corners[4];
      expanded.points(rect_corners);
      for (const cv::Point2f& p : rect_corners) {
        corners.push_back({clip_coordinate(p.x, width), clip_coordinate(p.y, height)});
      }
    }
    // Pushed together so that one index finds a box and its score in the loop below.
    candidates.push_back(std::move(corners));
    scores.push_back(score);
  }

  int count = 0;
  for (size_t i = 0; i < candidates.size() && count < kMaxCandidates; ++i) {
    std::vector<std::vector<int>> box = OrderPointsClockwise(candidates[i]);
    for (std::vector<int>& p : box) {
      // Clipping allowed x = width; here 640 on a 640 wide map becomes 639, before the sides are
      // measured.
      p[0] = clamp(p[0], 0, width - 1);
      p[1] = clamp(p[1], 0, height - 1);
    }
    // Measured in map pixels, before scaling. With truncation, a side of 4.9 counts as 4 and is
    // dropped; 5 is the least that passes.
    const int box_width = truncated_distance(box[0], box[1]);
    const int box_height = truncated_distance(box[0], box[3]);
    if (box_width <= 4 || box_height <= 4) continue;

    // Stored corner order: top-left, top-right, bottom-left, bottom-right.
    static const int kStoredCorner[4] = {0, 1, 3, 2};
    // `count` moves only for boxes that are kept, so the stored boxes have no gaps although `i`
    // skips some.
    ppocr_det_box& out = result->boxes[count];
    for (int k = 0; k < 4; ++k) {
      const std::vector<int>& p = box[kStoredCorner[k]];
      out.points[2 * k] = to_source(p[0], scale, pad_left);
      out.points[2 * k + 1] = to_source(p[1], scale, pad_top);
    }
    out.score = scores[i];
    result->count = ++count;
  }
}

// Greedy CTC decoding: takes the best label of each time step, drops blanks and merges direct
// repeats. Best labels 0 5 5 0 5 emit label 5 twice, because the blank separates the last one. The
// score is the mean of the emitted steps' maxima; for a repeated label only its first step counts.
void PPOCR::rec_postprocess(const float* probs, int num_classes, int time_steps, ppocr_rec_result* result) {
  if (result == nullptr) return;
  result->text[0] = '\0';
  result->length = 0;
  result->score = 0.0f;
  if (time_steps < 1 || probs == nullptr) return;

  const int dict_size = static_cast<int>(ocr_dict.size());
  std::string text;
  int emitted = 0;
  float sum = 0.0f;
  // Starts as the blank, so a label at the very first step is emitted.
  int prev = 0;
  for (int t = 0; t < time_steps; ++t) {
    // probs: time_steps rows of num_classes scores; the first of equal maxima wins.
    int idx = 0;
    float best = 0.0f;
    if (num_classes > 0) {
      const float* step = probs + static_cast<size_t>(t) * static_cast<size_t>(num_classes);
      best = step[0];
      for (int c = 1; c < num_classes; ++c) {
        // Strict, so a NaN score never replaces the best so far; a NaN in column 0 beats nothing
        // yet stays, and the step reads as blank.
        if (step[c] > best) {
          best = step[c];
          idx = c;
        }
      }
    }
    if (idx > 0 && idx != prev) {
      sum += best;
      ++emitted;
      // A label beyond the dictionary adds no text but has already entered the sum and the count.
      if (idx >= dict_size) {
        std::cout << "The output index: " << idx << " is larger than the size of label_list: " << dict_size
                  << ". Please check the label file!" << std::endl;
      } else {
        text += ocr_dict[static_cast<size_t>(idx)];
      }
    }
    // Updated on blanks too; otherwise a doubled letter with a blank between would collapse into
    // one.
    prev = idx;
  }

  // Cut at the last whole UTF-8 character that fits before the NUL.
  constexpr size_t kTextCapacity = sizeof(result->text) - 1;
  size_t used = text.size();
  if (used > kTextCapacity) {
    // text[used] is the first byte left out. If it is a continuation byte, the cut splits a
    // character, so the cut moves back to that character's lead byte: a 3-byte character starting
    // one byte before the limit loses that byte as well.
    used = kTextCapacity;
    while (used > 0 && (static_cast<unsigned char>(text[used]) & 0xC0) == 0x80) --used;
  }
  std::memcpy(result->text, text.data(), used);
  result->text[used] = '\0';
  // Counts emitted labels, not bytes, and is not reduced when the text was cut.
  result->length = emitted;
  if (emitted > 0) {
    // The small term keeps the mean marginally below the exact one: 1.8 over 2 labels gives just
    // under 0.9.
    const float score =
        static_cast<float>(static_cast<double>(sum) / (static_cast<double>(emitted) + 0.000001));
    result->score = std::isnan(score) ? 0.0f : score;
  }
}
