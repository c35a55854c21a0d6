// The hand points mapped out of the letterboxed square input for wide, tall, square and odd
// pictures, from fractions inside and outside the input, huge and NaN.
#include <limits>
#include <vector>

#include "digest.hpp"
#include "hand_keypoints.hpp"

KAVRA_DIGEST_AREA(hand_mapping) {
  morvane::kavra::digest::Random rng(0x4a2d);
  const std::pair<int, int> pictures[] = {{480, 640}, {640, 480}, {300, 300},
                                          {30, 41},   {1, 4000},  {1079, 1920}};
  for (int round = 0; round < 40; ++round) {
    std::vector<float> values(42);
    for (float& v : values) {
      const uint64_t kind = rng.next() % 32;
      v = kind == 0   ? std::numeric_limits<float>::quiet_NaN()
          : kind == 1 ? rng.uniform(-1e12f, 1e12f)
                      : rng.uniform(-0.2f, 1.2f);
    }
    for (const auto& p : pictures) {
      for (const cv::Point2f& q : hand_points(values.data(), p.first, p.second)) {
        d.value(q.x);
        d.value(q.y);
      }
    }
  }
}
