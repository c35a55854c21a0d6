// The grey canvas the detection models read: the picture resized into a part of it.
#pragma once

#include <opencv2/core.hpp>

/// `picture` resized to the size of `inner`, placed at `inner` on a grey (128) canvas of the
/// `model` size; with `exchange`, red and blue exchanged: the bytes of the same canvas made from
/// cvtColor(picture, COLOR_BGR2RGB). `canvas` and the resize's `scratch` may hold an earlier
/// picture's and are reused; every canvas pixel is written.
void letterbox_canvas(const cv::Mat& picture, cv::Size model, const cv::Rect& inner, bool exchange,
                      cv::Mat& canvas, cv::Mat& scratch);
