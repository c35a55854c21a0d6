// Drawing of one detected face on the BGR picture: box, score label and five landmarks.
#pragma once

#include <opencv2/core.hpp>

#include "yolov8face.hpp"

/// Red box, the green label "face:" with the score to two decimals above it, green dots on the
/// five landmarks.
void drawPred(cv::Mat& picture, YOLOv8_face::Face_obj face);
