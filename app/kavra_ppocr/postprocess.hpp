// Geometry and scoring of DB text boxes: corner orders, mean probability inside a box or
// polygon, and the unclip expansion through a round-joined polygon offset.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

/// Corners of a rotated rectangle, top-left, top-right, bottom-right, bottom-left; `longer_side`
/// receives the greater of its two sides.
std::vector<std::vector<float>> GetMiniBoxes(cv::RotatedRect box, float& longer_side);

/// The four corners of an integer quadrilateral as top-left, top-right, bottom-right, bottom-left.
std::vector<std::vector<int>> OrderPointsClockwise(std::vector<std::vector<int>> pts);

/// Mean of `pred` (one float channel) inside the quadrilateral of four float corners.
float BoxScoreFast(std::vector<std::vector<float>> box_array, cv::Mat pred);

/// Mean of `pred` (one float channel) inside the polygon; 0 for an empty polygon.
float PolygonScoreAcc(std::vector<cv::Point> contour, cv::Mat pred);

/// The polygon expanded by its unclip distance, as the smallest rotated rectangle around the
/// offset; centre (0, 0), size 1 x 1, angle 0 when the offset yields nothing.
cv::RotatedRect UnClip(std::vector<std::vector<float>>& box, const float& unclip_ratio);

/// Unclip distance: ratio x |area| / perimeter of the polygon, in single precision.
void GetContourArea(const std::vector<std::vector<float>>& box, float unclip_ratio, float& distance);

/// Rows of a one-channel float matrix.
std::vector<std::vector<float>> Mat2Vector(cv::Mat mat);

/// max first, then min: with min > max every value above max gives max.
int clamp(int x, int min, int max);
/// As clamp; NaN is returned unchanged.
float clampf(float x, float min, float max);

/// Comparators on the x of two points.
bool XsortFp32(std::vector<float> a, std::vector<float> b);
bool XsortInt(std::vector<int> a, std::vector<int> b);
