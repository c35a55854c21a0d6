// The per-picture step of kavra_yolov8_det on the shared program frame.
#pragma once

#include <memory>

#include "frame.hpp"

/// Builds the YOLOv8_Detector (thresholds 0.4 and 0.5) from the "--model" value.
std::unique_ptr<PictureStep> make_yolov8_det_step(const ProgramOptions& options);
