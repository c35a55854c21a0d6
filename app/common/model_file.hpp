// Model paths typed by their extension, as every program loads its models.
#pragma once

#include <string>

#include "kavra/network.hpp"

/// How long, in microseconds, the engine's workers of the object and face programs spin after a
/// run: their video loop's work between two runs (decoding, drawing a few objects) is short and
/// on one thread, and a run that finds its workers asleep is late by more than that work.
constexpr int kShortGapSpinUs = 2000;

/// Loads `path` into `network` by the extension of its last path element (std::filesystem's
/// rules, compared case-sensitively): ".kavra" on its own, ".nb" with the ".json" metafile beside
/// it, each settled by validate_model_arg first (which ends the program when the pair cannot
/// work). Any other extension, an empty path included, writes `error` and a newline on standard
/// error and loads nothing. The load's own result is not tested, as the programs do not.
void load_model_file(morvane::kavra::Network& network, const std::string& path, const char* error);
