// Float-to-integer conversions on edge values and a wide random spread.
#include <limits>

#include "digest.hpp"
#include "kavra/saturate.hpp"

// Every value passes through the three conversions in the same order and each result feeds the
// digest, so the order of the list, the seed and the order of the draws all shape the result.
// Adding or moving one input changes it.
KAVRA_DIGEST_AREA(saturate) {
  using namespace morvane::kavra;
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> in = {0.0,
                            -0.0,
                            0.5,
                            -0.5,
                            1.5,
                            -1.5,
                            2.5,
                            -2.5,
                            254.5,
                            255.0,
                            255.5,
                            256.0,
                            -1.0,
                            2147483646.5,
                            2147483647.0,
                            2147483648.0,
                            -2147483648.5,
                            -2147483649.0,
                            1e300,
                            -1e300,
                            inf,
                            -inf,
                            std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::denorm_min()};
  digest::Random rng(0x5a7);
  for (int i = 0; i < 2000; ++i) {
    // Scaling to 1e10 puts many magnitudes outside the int32 range and some inside: a draw of 0.1
    // gives 1e9, which fits, while 0.5 gives 5e9, which does not.
    const double mag = static_cast<double>(rng.uniform(0.0f, 1.0f)) * 1e10;
    in.push_back((rng.next() & 1) ? mag : -mag);
    // Straddles both ends of the uint8 range, with fractions.
    in.push_back(rng.uniform(-300.0f, 300.0f));
  }
  for (double v : in) {
    d.value(saturate_int32(v));
    d.value(saturate_round_int32(v));
    d.value(saturate_uint8(v));
  }
}
