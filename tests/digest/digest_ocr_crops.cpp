// Upright cut-outs of integer boxes (corners top-left, top-right, bottom-right, bottom-left) from
// a seeded picture, tall boxes included, which are turned a quarter. The sizes are ours and
// compared. The pixels of skewed boxes come from cv::warpPerspective's interpolation, whose
// x86-64 and arm64 builds round a few samples differently, and are shown only; an axis-aligned
// box maps every pixel onto a whole source pixel (the transform is the identity up to far less
// than the 1/32 pixel steps of the interpolation), so its cut-out is a plain copy, compared.
#include <opencv2/core.hpp>

#include "digest.hpp"
#include "ppocr.hpp"

namespace {

std::vector<cv::Mat> crops(bool axis_aligned) {
  morvane::kavra::digest::Random rng(axis_aligned ? 0xc40a : 0xc409);
  cv::Mat picture(120, 200, CV_8UC3);
  for (int y = 0; y < picture.rows; ++y)
    for (int x = 0; x < picture.cols; ++x)
      for (int k = 0; k < 3; ++k) picture.at<cv::Vec3b>(y, x)[k] = rng.byte();
  std::vector<cv::Mat> out;
  for (int i = 0; i < 24; ++i) {
    const int x = rng.below(180);
    const int y = rng.below(100);
    const int w = 2 + rng.below(60);
    const int h = 2 + rng.below(60);
    const int drawn = rng.below(9) - 4;
    const int skew = axis_aligned ? 0 : drawn;
    const std::array<int, 8> box = {x, y + skew, x + w, y, x + w + skew, y + h, x, y + h - skew};
    out.push_back(GetRotateCropImage(picture, box));
  }
  return out;
}

}  // namespace

KAVRA_DIGEST_AREA(ocr_crop_sizes) {
  for (const cv::Mat& crop : crops(false)) {
    d.value(crop.cols);
    d.value(crop.rows);
    d.value(crop.type());
  }
}

KAVRA_DIGEST_LIBRARY_AREA(ocr_crop_pixels) {
  for (const cv::Mat& crop : crops(false))
    for (int r = 0; r < crop.rows; ++r) d.bytes(crop.ptr(r), crop.cols * crop.elemSize());
}

KAVRA_DIGEST_AREA(ocr_crop_upright) {
  for (const cv::Mat& crop : crops(true)) {
    d.value(crop.cols);
    d.value(crop.rows);
    for (int r = 0; r < crop.rows; ++r) d.bytes(crop.ptr(r), crop.cols * crop.elemSize());
  }
}
