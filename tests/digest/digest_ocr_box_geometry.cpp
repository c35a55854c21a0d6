// Float box geometry of the DB post-processing: minimum-area corners and the unclip expansion.
// Rotated boxes are shown only: cv::boxPoints, cv::minAreaRect and Clipper's offset round
// arbitrary values there (see Area in digest.hpp).
#include <opencv2/imgproc.hpp>

#include "digest.hpp"
#include "postprocess.hpp"

KAVRA_DIGEST_LIBRARY_AREA(ocr_box_geometry) {
  morvane::kavra::digest::Random rng(0xb0c5);
  for (int i = 0; i < 24; ++i) {
    // One draw per statement: the order of evaluation of arguments differs between targets.
    const float cx = rng.uniform(5.0f, 195.0f);
    const float cy = rng.uniform(5.0f, 115.0f);
    const float w = rng.uniform(2.0f, 70.0f);
    const float h = rng.uniform(2.0f, 50.0f);
    const float angle = rng.uniform(-90.0f, 90.0f);
    float longer = 0.0f;
    std::vector<std::vector<float>> corners =
        GetMiniBoxes(cv::RotatedRect(cv::Point2f(cx, cy), cv::Size2f(w, h), angle), longer);
    d.value(longer);
    for (const auto& c : corners) d.values(c);
    const cv::RotatedRect grown = UnClip(corners, 1.5f);
    d.value(grown.center.x);
    d.value(grown.center.y);
    d.value(grown.size.width);
    d.value(grown.size.height);
    d.value(grown.angle);
  }
}

// The same on upright boxes (whole quarter turns, corners on whole or half pixels): every sine
// and cosine is 0 or +-1 up to a term far below the last bit, so each sum that a fused
// multiply-add could join has a zero or negligible product, and the corners, the offset and its
// smallest rectangle do not depend on fusion; compared. The unclip distance is our own float
// code and compared for any quadrilateral.
KAVRA_DIGEST_AREA(ocr_box_geometry_upright) {
  morvane::kavra::digest::Random rng(0xb0c6);
  const float angles[] = {0.0f, 90.0f, -90.0f, 180.0f};
  for (int i = 0; i < 40; ++i) {
    const float cx = 0.5f * static_cast<float>(10 + rng.below(380));
    const float cy = 0.5f * static_cast<float>(10 + rng.below(220));
    const float w = 0.5f * static_cast<float>(4 + rng.below(140));
    const float h = 0.5f * static_cast<float>(4 + rng.below(100));
    const float angle = angles[rng.below(4)];
    float longer = 0.0f;
    const std::vector<std::vector<float>> corners =
        GetMiniBoxes(cv::RotatedRect(cv::Point2f(cx, cy), cv::Size2f(w, h), angle), longer);
    d.value(longer);
    for (const auto& c : corners) d.values(c);
  }
  for (int i = 0; i < 40; ++i) {
    const float x0 = static_cast<float>(rng.below(200));
    const float y0 = static_cast<float>(rng.below(120));
    const float x1 = x0 + static_cast<float>(1 + rng.below(80));
    const float y1 = y0 + static_cast<float>(1 + rng.below(40));
    std::vector<std::vector<float>> box = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (float ratio : {1.5f, 2.0f}) {
      const cv::RotatedRect grown = UnClip(box, ratio);
      d.value(grown.center.x);
      d.value(grown.center.y);
      d.value(grown.size.width);
      d.value(grown.size.height);
      d.value(grown.angle);
      float longer = 0.0f;
      for (const auto& c : GetMiniBoxes(grown, longer)) d.values(c);
      d.value(longer);
    }
  }
  for (int i = 0; i < 200; ++i) {
    std::vector<std::vector<float>> quad(4, std::vector<float>(2));
    for (auto& p : quad)
      for (float& v : p) v = rng.uniform(-50.0f, 250.0f);
    float distance = 0.0f;
    GetContourArea(quad, 1.5f, distance);
    d.value(distance);
  }
}
