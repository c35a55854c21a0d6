// The per-picture step of kavra_yolov11_seg on the shared program frame.
#pragma once

#include <memory>

#include "frame.hpp"

/// Builds the Yolov11_Seg (thresholds 0.25 and 0.5) from the "--model" value.
std::unique_ptr<PictureStep> make_yolov11_seg_step(const ProgramOptions& options);
