// The per-picture step of kavra_yolov8_face on the shared program frame.
#pragma once

#include <memory>

#include "frame.hpp"

/// Builds the YOLOv8_face (thresholds 0.45 and 0.5) from the "--model" value.
std::unique_ptr<PictureStep> make_yolov8_face_step(const ProgramOptions& options);
