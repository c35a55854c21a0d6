// The rigged hand models of the tests (tests/models/models_hand_face.py).
#pragma once

#include <vector>

namespace apps_test {

/// The points of the rigged hand models as fractions of the input side, x then y: point 0 at
/// (8, 13) / 16; chain k, point 4k + p at (2 + 3k, 12 - 2p) / 16.
inline std::vector<float> rig_fractions() {
  std::vector<float> v = {0.5f, 0.8125f};
  for (int k = 0; k < 5; ++k)
    for (int p = 1; p <= 4; ++p) {
      v.push_back(static_cast<float>(2 + 3 * k) / 16.0f);
      v.push_back(static_cast<float>(12 - 2 * p) / 16.0f);
    }
  return v;
}

}  // namespace apps_test
