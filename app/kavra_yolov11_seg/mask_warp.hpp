// The warp of an object's mask back into the picture: OpenCV's bilinear affine warp of a
// one-channel 8-bit picture with a constant 0 border, byte for byte, computed separably for the
// scale-and-offset matrices of the letterbox.
#pragma once

#include <opencv2/core.hpp>

/// `dst` becomes what cv::warpAffine(src, dst, m, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
/// cv::Scalar(0)) gives, byte for byte, for a forward 2 x 3 matrix `m` (CV_64F or CV_32F; OpenCV
/// inverts it in double precision). A CV_8UC1 `src` and an `m` with m(0,1) == m(1,0) == 0 are
/// computed here, in two passes: across each source row, then down each output column. Anything
/// else (another type or matrix, an empty size, coordinates near the limits of OpenCV's fixed
/// point, a row coordinate too close to a rounding tie to be sure of) goes to cv::warpAffine
/// itself. Returns true when the result was computed here.
bool warp_mask(const cv::Mat& src, cv::Mat& dst, const cv::Mat& m, cv::Size size);
