// Drawing of one detected object on the BGR picture: box, class name, keypoints and skeleton.
#pragma once

#include <opencv2/core.hpp>

#include "yolov8detector.hpp"

/// Red box, green name above it, green dots on keypoints visible above 0.3, then the skeleton.
void drawPred(cv::Mat& image, YOLOv8_Detector::OBJ object);
/// Green lines joining pairs of visible COCO person keypoints; needs all 17 keypoints.
void drawSkeleton(cv::Mat& image, YOLOv8_Detector::OBJ object);
