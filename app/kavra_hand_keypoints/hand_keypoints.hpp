// The hand keypoint model run on one picture, and the 21 points drawn on it as dots and bones.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "kavra/network.hpp"
#include "preprocessor.hpp"

/// The 21 hand points: point 0, then five chains of four (chain k is points 4k + 1 to 4k + 4).
constexpr int kHandPoints = 21;
constexpr int kHandChains = 5;

/// One colour per chain (BGR), for its four bones.
extern const cv::Scalar finger_colors[kHandChains];

/// The 21 points of a model output, (x, y) fractions of the square input, in the pixels of a
/// rows x cols picture that the preprocessing letterboxed into that square (centred bars).
/// `values` holds at least 42 floats.
std::vector<cv::Point2f> hand_points(const float* values, int rows, int cols);

/// Green dots on the 21 points, then the 20 bones in their chains' colours.
void draw_hand(cv::Mat& picture, const std::vector<cv::Point2f>& keypoints);

/// Writes the BGR picture, as RGB, into the network's first input, runs the model and draws the
/// hand on the picture. A failed step prints its message on standard error and draws nothing.
void inference(morvane::kavra::Preprocessor* preprocessor, morvane::kavra::Network* network,
               cv::Mat& picture);

/// "./saveimg/image_" with a random number and `extension`, the generator seeded with the time.
std::string generateRandomFileName(const std::string& extension);
