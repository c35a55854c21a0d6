// The per-picture step of kavra_hand_keypoints on the shared program frame.
#pragma once

#include <memory>

#include "frame.hpp"
#include "kavra/network.hpp"
#include "preprocessor.hpp"

/// Loads the "--model" value into `network` (typed by its extension) and returns the step that
/// runs `inference` with `preprocessor` and `network`, which the caller keeps and outlive it.
std::unique_ptr<PictureStep> make_hand_keypoints_step(morvane::kavra::Preprocessor& preprocessor,
                                                      morvane::kavra::Network& network,
                                                      const ProgramOptions& options);
