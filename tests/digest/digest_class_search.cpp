// Class-score search over every count up to 40, with ties, NaNs, negatives and subnormals.
#include <limits>

#include "class_search.hpp"
#include "digest.hpp"

KAVRA_DIGEST_AREA(class_search) {
  using namespace morvane::kavra;
  // The order of draws is part of the result: one draw more or fewer shifts the later vectors and
  // changes the digest.
  digest::Random rng(0xc1a55);
  const float specials[] = {0.0f,
                            -0.0f,
                            1e-39f,
                            1.17549435e-38f,
                            -1.0f,
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()};
  for (size_t count = 1; count <= 40; ++count) {
    for (int round = 0; round < 60; ++round) {
      std::vector<float> v(count);
      for (float& x : v) {
        const uint64_t r = rng.next() % 8;
        // below(4) * 0.25 yields 0, 0.25, 0.5 or 0.75, so the peak often repeats and the index
        // picked among equals shows in the digest.
        if (r < 3) x = static_cast<float>(rng.below(4)) * 0.25f;  // many ties
        else if (r == 3) x = specials[rng.below(7)];
        else x = rng.uniform(-2.0f, 2.0f);
      }
      // -2 is no valid index, so an output left unwritten still digests as a fixed value.
      int vec = -2, ref = -2;
      get_index_max_neon(v.data(), v.size(), &vec);
      get_index_max_scalar(v.data(), v.size(), &ref);
      d.value(vec);
      d.value(ref);
    }
  }
}
