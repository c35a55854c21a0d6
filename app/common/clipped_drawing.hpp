// Boxes and lines at any coordinates. OpenCV draws thick lines in 16.16 fixed point, so a
// coordinate far beyond the picture overflows there (a bone from y = INT_MIN ends the process
// with SIGFPE); model outputs can put points anywhere. These draw exactly what OpenCV draws for
// coordinates near the picture and the same picture pixels for all others.
#pragma once

#include <opencv2/core.hpp>

/// a + b, held to the int range.
int add_saturated(int a, int b);

/// cv::rectangle(picture, a, b, colour, thickness, LINE_8) with corners held within a wide margin
/// round the picture: axis-aligned edges that far out never reach it.
void draw_clipped_rectangle(cv::Mat& picture, cv::Point a, cv::Point b, const cv::Scalar& colour,
                            int thickness);

/// cv::line(picture, a, b, colour, thickness, LINE_8); a segment reaching beyond the margin round
/// the picture is first cut to it.
void draw_clipped_line(cv::Mat& picture, cv::Point a, cv::Point b, const cv::Scalar& colour, int thickness);
