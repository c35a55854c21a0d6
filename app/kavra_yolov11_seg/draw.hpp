// Segmentation drawing: class colours, the label text and the half-transparent mask overlay.
#pragma once

#include <string>

#include <opencv2/core.hpp>

/// The colour (B, G, R, 0) of a class, from a fixed hash of its index: hsv2bgr(h, s, 1).
cv::Scalar random_color(int class_id);
/// HSV in 0..1 to a BGR colour with channels in 0..255 (not rounded).
cv::Scalar hsv2bgr(float h, float s, float v);
/// Every pixel whose mask value is not 0 becomes the even-rounded mean of itself and `colour`.
/// Raises cv::Exception unless the picture has 3 channels and the mask is CV_8U of its size.
void draw_segment(cv::Mat& image, cv::Mat& mask, cv::Scalar colour);
/// draw_segment with every pixel blended through the double-precision table: the reference that
/// the vectorised blend is checked against.
void draw_segment_reference(cv::Mat& image, cv::Mat& mask, cv::Scalar colour);
/// "name 0.87": the class name (its number outside the table) and the score cut to 4 characters.
std::string seg_label_text(int class_id, float score);
