// The per-picture step of kavra_yolov11_seg on the shared program frame.
#pragma once

#include <memory>

#include "frame.hpp"

/// Keeps freed picture-sized masks with the process (glibc's allocator: large blocks from the heap,
/// no trimming below 64 MB), so that the next picture's masks do not fault fresh pages in.
void keep_mask_memory();

/// Builds the Yolov11_Seg (thresholds 0.25 and 0.5) from the "--model" value, after
/// keep_mask_memory().
std::unique_ptr<PictureStep> make_yolov11_seg_step(const ProgramOptions& options);
