// The letterbox canvas, kept from picture to picture: only the bars round the picture are filled,
// the rest is written over.
#include "letterbox_canvas.hpp"

#include <opencv2/imgproc.hpp>

void letterbox_canvas(const cv::Mat& picture, cv::Size model, const cv::Rect& inner, bool exchange,
                      cv::Mat& canvas, cv::Mat& scratch) {
  const cv::Scalar grey(128, 128, 128, 0);
  canvas.create(model, picture.type());
  const int right = inner.x + inner.width, bottom = inner.y + inner.height;
  if (inner.y > 0) canvas(cv::Rect(0, 0, model.width, inner.y)).setTo(grey);
  if (bottom < model.height) canvas(cv::Rect(0, bottom, model.width, model.height - bottom)).setTo(grey);
  if (inner.x > 0) canvas(cv::Rect(0, inner.y, inner.x, inner.height)).setTo(grey);
  if (right < model.width) canvas(cv::Rect(right, inner.y, model.width - right, inner.height)).setTo(grey);
  cv::Mat part = canvas(inner);
  if (exchange) {
    // The resize treats every channel alike: red and blue exchanged after it give the bytes of
    // the resized RGB copy, and only the model's pixels are exchanged, not the picture's.
    cv::resize(picture, scratch, inner.size(), 0, 0, cv::INTER_LINEAR);
    cv::cvtColor(scratch, part, cv::COLOR_BGR2RGB);
  } else {
    cv::resize(picture, part, inner.size(), 0, 0, cv::INTER_LINEAR);
  }
}
