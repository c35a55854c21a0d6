// DB text-detection post-processing: boxes and scores under each setting (dilation, outline
// scoring, polygon path), with scale and padding, then in reading order. On maps of upright
// shapes with probabilities of 10 fraction bits it is compared; on maps of rotated blobs with
// noise it is shown only, as their boxes come from cv::minAreaRect and Clipper's offset of
// arbitrary outlines (see Area in digest.hpp).
#include <array>

#include <opencv2/imgproc.hpp>

#include "digest.hpp"
#include "ppocr.hpp"

namespace {

// A 160 x 128 map: noise below the threshold, and text-like blobs (rotated rectangles and
// ellipses) of probabilities 0.5 to 1.
cv::Mat probability_map(morvane::kavra::digest::Random& rng) {
  cv::Mat map(128, 160, CV_32FC1);
  for (int y = 0; y < map.rows; ++y)
    for (int x = 0; x < map.cols; ++x) map.at<float>(y, x) = rng.uniform(0.0f, 0.25f);
  for (int i = 0; i < 9; ++i) {
    // One draw per statement: the order of evaluation of arguments differs between targets.
    const float cx = rng.uniform(10.0f, 150.0f);
    const float cy = rng.uniform(10.0f, 118.0f);
    const float w = rng.uniform(6.0f, 60.0f);
    const float h = rng.uniform(4.0f, 16.0f);
    const cv::Point2f c(cx, cy);
    const cv::Size2f size(w, h);
    const float angle = rng.uniform(-40.0f, 40.0f);
    const double p = rng.uniform(0.5f, 1.0f);
    if (rng.next() & 1) {
      cv::Point2f corners[4];
      cv::RotatedRect(c, size, angle).points(corners);
      std::vector<cv::Point> poly;
      for (const auto& q : corners)
        poly.emplace_back(cv::Point(static_cast<int>(q.x), static_cast<int>(q.y)));
      cv::fillConvexPoly(map, poly, cv::Scalar(p));
    } else {
      cv::ellipse(map, cv::RotatedRect(c, size, angle), cv::Scalar(p), cv::FILLED);
    }
  }
  return map;
}

// A value of k / 1024: any sum of such values is exact in double whatever the order of the
// additions, so the means behind the box scores do not depend on how cv::mean adds.
float dyadic(morvane::kavra::digest::Random& rng, int lo, int hi) {
  return static_cast<float>(lo + rng.below(hi - lo)) / 1024.0f;
}

// A 160 x 128 map of 5 x 4 cells of 32 x 32 pixels over background below 0.25; most cells hold
// an upright shape of probabilities 0.5 to 1: a rectangle, a rectangle with one corner notched
// (an L whose smallest rectangle is still upright), or a frame around a hole of background.
// Their smallest rectangles lie along the axes, so in cv::minAreaRect and the rectangle corners
// every sum that a fused multiply-add could join has a product that is zero (or far below the
// last bit), and Clipper's round joins land on whole pixels far from the halves: the boxes come
// out the same with or without fusion.
cv::Mat upright_map(morvane::kavra::digest::Random& rng) {
  cv::Mat map(128, 160, CV_32FC1);
  for (int y = 0; y < map.rows; ++y)
    for (int x = 0; x < map.cols; ++x) map.at<float>(y, x) = dyadic(rng, 0, 256);
  for (int cell = 0; cell < 20; ++cell) {
    if (rng.below(4) == 0) continue;
    const int w = 5 + rng.below(24);
    const int h = 3 + rng.below(26);
    const int x0 = 32 * (cell % 5) + 2 + rng.below(29 - w);
    const int y0 = 32 * (cell / 5) + 2 + rng.below(29 - h);
    const int kind = rng.below(3);
    const int nw = w / 3, nh = h / 3;  // notch or hole size
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) {
        const bool notch = kind == 1 && x >= x0 + w - nw && y < y0 + nh;
        const bool hole = kind == 2 && nw > 0 && nh > 0 && x >= x0 + nw && x < x0 + w - nw && y >= y0 + nh &&
                          y < y0 + h - nh;
        const float p = dyadic(rng, 512, 1024);
        if (!notch && !hole) map.at<float>(y, x) = p;
      }
    }
  }
  return map;
}

void db_settings(morvane::kavra::digest::Digest& d, const cv::Mat& map, int m) {
  for (int setting = 0; setting < 4; ++setting) {
    PPOCR::ppocr_det_postprocess_params params;
    params.dilate_mask = setting & 1;
    params.score_mode = setting == 2 ? "slow" : " ";
    params.box_shape = setting == 3 ? "poly" : " ";
    params.box_score_threshold = 0.5f;
    auto result = std::make_unique<PPOCR::ppocr_det_result>();
    *result = {};
    PPOCR::dbnet_postprocess(map.ptr<float>(), map.cols, map.rows, params, 0.4f + 0.1f * m, setting * 3,
                             m * 2, result.get());
    d.value(result->count);
    std::vector<std::array<int, 8>> boxes;
    for (int i = 0; i < result->count; ++i) {
      const int* p = result->boxes[i].points;
      d.values(p, 8);
      d.value(result->boxes[i].score);
      boxes.push_back({p[0], p[1], p[2], p[3], p[6], p[7], p[4], p[5]});
    }
    SortBoxes(&boxes);
    for (const auto& box : boxes) d.values(box.data(), box.size());
  }
}

}  // namespace

KAVRA_DIGEST_AREA(ocr_db_upright) {
  morvane::kavra::digest::Random rng(0xdb0);
  for (int m = 0; m < 6; ++m) db_settings(d, upright_map(rng), m);
}

KAVRA_DIGEST_LIBRARY_AREA(ocr_db) {
  morvane::kavra::digest::Random rng(0xdb);
  for (int m = 0; m < 6; ++m) db_settings(d, probability_map(rng), m);
}
