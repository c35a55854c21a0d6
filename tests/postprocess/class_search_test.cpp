// Class-score search: the tie rules on fixed cases, and the vector search against the scalar
// reference on random scores full of ties, signed zeros, infinities and NaNs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "class_search.hpp"

namespace {

using morvane::kavra::get_index_max_neon;
using morvane::kavra::get_index_max_scalar;

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();
// The smallest positive normal float. The search over fewer than 12 values has to find something
// greater than this, which is why zeros and this value itself give -1 there.
constexpr float min_normal = 1.17549435e-38f;

struct SearchCase {
  // Becomes part of the test name, so in the parameterised table it must be unique and use only
  // letters, digits and underscores.
  const char* name;
  std::vector<float> values;
  int expected;
};

// Fills n values with v, then overwrites the listed positions in order, so a later entry wins on a
// repeated position. Each position must be below n.
std::vector<float> filled(size_t n, float v, std::vector<std::pair<size_t, float>> set = {}) {
  std::vector<float> out(n, v);
  for (auto [i, x] : set) out[i] = x;
  return out;
}

class ClassSearchCases : public testing::TestWithParam<SearchCase> {};

TEST_P(ClassSearchCases, VectorAndScalarGiveThePosition) {
  const SearchCase& c = GetParam();
  // Neither search is expected to return -7, so a function that leaves its result unwritten fails,
  // even for empty input, where -1 must be stored.
  int v = -7, s = -7;
  get_index_max_neon(c.values.data(), c.values.size(), &v);
  get_index_max_scalar(c.values.data(), c.values.size(), &s);
  EXPECT_EQ(v, c.expected);
  EXPECT_EQ(s, c.expected);
}

// From 12 values on, position i falls in lane i % 4 and the merge decides ties: lane 0 beats 1,
// lane 2 beats 3, and the pair 2-3 beats 0-1. Equal maxima at 0 and 7 therefore give 7, while 5
// and 13 share lane 1 and give the earlier 5. A remainder value must be strictly greater: in 13
// values, 12 loses a tie to 5. NaN fails every comparison, so one at the start of lane 0 stays in
// its lane but loses the merge, giving 2.
INSTANTIATE_TEST_SUITE_P(
    TieRules, ClassSearchCases,
    testing::Values(
        SearchCase{"empty", {}, -1}, SearchCase{"one_positive", {0.5f}, 0},
        SearchCase{"eleven_zeros", filled(11, 0.0f), -1},
        SearchCase{"eleven_negative", filled(11, -1.0f), -1},
        SearchCase{"short_first_of_equal_maxima", filled(11, 0.1f, {{3, 0.7f}, {8, 0.7f}}), 3},
        SearchCase{"short_min_normal_does_not_win", filled(11, 0.0f, {{4, min_normal}}), -1},
        SearchCase{"short_just_above_min_normal", filled(11, 0.0f, {{4, 2 * min_normal}}), 4},
        SearchCase{"short_nan_never_wins", filled(5, nan_f, {{2, 0.3f}}), 2},
        SearchCase{"short_infinity", filled(7, 0.2f, {{6, inf_f}}), 6},
        SearchCase{"twelve_zeros", filled(12, 0.0f), 2},
        SearchCase{"twelve_negative_never_minus_one", filled(12, -1.0f), 2},
        SearchCase{"twelve_minus_infinity", filled(12, -inf_f), 2},
        SearchCase{"tie_lanes_1_and_2", filled(12, 0.1f, {{1, 0.9f}, {2, 0.9f}}), 2},
        SearchCase{"tie_lanes_0_and_1", filled(12, 0.1f, {{0, 0.9f}, {1, 0.9f}}), 0},
        SearchCase{"tie_lanes_2_and_3", filled(12, 0.1f, {{6, 0.9f}, {3, 0.9f}}), 6},
        SearchCase{"tie_between_pairs_goes_to_2_3", filled(12, 0.1f, {{0, 0.9f}, {7, 0.9f}}), 7},
        SearchCase{"tie_within_lane_keeps_earlier", filled(16, 0.1f, {{5, 0.9f}, {13, 0.9f}}), 5},
        SearchCase{"tie_odd_group_before_even_group", filled(24, 0.1f, {{9, 0.9f}, {5, 0.9f}}), 5},
        SearchCase{"tie_even_group_before_odd_group", filled(24, 0.1f, {{9, 0.9f}, {13, 0.9f}}), 9},
        SearchCase{"nan_after_the_start_is_skipped", filled(20, 0.1f, {{5, nan_f}, {13, 0.9f}}), 13},
        SearchCase{"minus_infinity_after_the_start", filled(20, -inf_f, {{1, -1.0f}}), 1},
        SearchCase{"thirteen_tie_with_remainder", filled(13, 0.1f, {{5, 0.9f}, {12, 0.9f}}), 5},
        SearchCase{"remainder_wins", filled(15, 0.1f, {{14, 0.2f}}), 14},
        SearchCase{"signed_zeros_are_equal", filled(12, -0.0f, {{5, 0.0f}}), 2},
        SearchCase{"positive_zero_first", filled(12, 0.0f, {{2, -0.0f}, {10, 0.0f}}), 2},
        SearchCase{"nan_in_lane_0_sticks_but_loses_merge", filled(12, 1.0f, {{0, nan_f}}), 2},
        SearchCase{"nan_start_in_lanes_2_3", filled(12, 0.5f, {{2, nan_f}, {3, nan_f}}), 2},
        SearchCase{"infinity_in_a_group", filled(80, 0.3f, {{41, inf_f}}), 41},
        SearchCase{"last_of_eighty", filled(80, 0.3f, {{79, 0.31f}}), 79}),
    [](const testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

// Scores drawn from a small pool, so that ties, signed zeros, infinities and NaNs meet in every
// lane and in the remainder.
TEST(ClassSearch, VectorMatchesScalarOnRandomScores) {
  // Besides the special values the pool has numbers on both sides of the short search's start:
  // 1e-45f is subnormal and lies below min_normal, while 0.25f and the larger ones lie above.
  const float pool[] = {0.0f,   -0.0f, 1.0f,       -1.0f,  0.5f,        0.25f, inf_f,
                        -inf_f, nan_f, min_normal, 1e-45f, -min_normal, 0.999f};
  // The fixed seed repeats the same sequence on each run with a given standard library, so the
  // round number in a failure message is enough to find the case again.
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<size_t> pick(0, sizeof pool / sizeof pool[0] - 1);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::bernoulli_distribution from_pool(0.7);
  // The sizes surround the switch at 12 and leave remainders of 0 to 3 after groups of four. With
  // 21 sizes over 3000 rounds, each one is drawn at least 142 times.
  const size_t sizes[] = {1, 2, 3, 4, 5, 8, 11, 12, 13, 14, 15, 16, 17, 19, 20, 21, 24, 80, 81, 83, 1000};
  for (int round = 0; round < 3000; ++round) {
    const size_t n = sizes[round % (sizeof sizes / sizeof sizes[0])];
    std::vector<float> v(n);
    for (float& x : v) x = from_pool(rng) ? pool[pick(rng)] : uniform(rng);
    int vec = -7, ref = -7;
    get_index_max_neon(v.data(), n, &vec);
    get_index_max_scalar(v.data(), n, &ref);
    ASSERT_EQ(vec, ref) << "round " << round << ", " << n << " values";
    // Below 12 values -1 is a valid answer; from 12 on a position must come back, even when the
    // values are all negative or NaN.
    if (n >= 12) {
      ASSERT_GE(vec, 0);
    }
  }
}

// The search reads only `count` values: unaligned starts and no read past the end.
TEST(ClassSearch, UnalignedStartsInsideALargerBuffer) {
  std::vector<float> buf(200, 0.1f);
  buf[57] = 0.8f;
  // Eight consecutive starts shift the data by 4 bytes each. The maximum at 57 stays inside the
  // window, at position 7 for start 0 and position 0 for start 7.
  for (size_t start = 0; start < 8; ++start) {
    int k = -1;
    get_index_max_neon(buf.data() + 50 + start, 80, &k);
    EXPECT_EQ(k, static_cast<int>(7 - start));
  }
}

// The search over raw logits: below 12 values every value is a score (first maximum wins, -1
// only when nothing exceeds minus infinity); from 12 on, the same position as the vector search.
TEST(ClassSearch, LogitsSearchStartsBelowEveryValue) {
  using morvane::kavra::get_index_max_logits;
  // Eleven zeros give 0 here but -1 in the score search, because the start is minus infinity
  // instead of the smallest normal float. The comparison is still strict, so values that are all
  // minus infinity, or all NaN, give -1. Twelve zeros give 2, the lane rule of the vector search.
  for (const SearchCase& c :
       {SearchCase{"all_zero", filled(11, 0.0f), 0},
        SearchCase{"all_negative", {-3.0f, -1.0f, -2.0f, -1.0f}, 1},
        SearchCase{"min_normal_and_below", {-1.0f, min_normal, 0.0f}, 1},
        SearchCase{"nan_first", {nan_f, -5.0f, -4.0f}, 2}, SearchCase{"all_nan", filled(5, nan_f), -1},
        SearchCase{"minus_infinity", filled(3, -inf_f), -1}, SearchCase{"none", {}, -1},
        SearchCase{"twelve_zero", filled(12, 0.0f), 2},
        SearchCase{"thirteen_negative", filled(13, -2.0f, {{5, -1.0f}, {12, -1.0f}}), 5}}) {
    int k = -7;
    get_index_max_logits(c.values.data(), c.values.size(), &k);
    EXPECT_EQ(k, c.expected) << c.name;
  }
}

}  // namespace
