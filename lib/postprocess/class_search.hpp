// Class-score search of the detection decoders: the position of the largest of `count` scores,
// with fixed tie rules. One vector implementation (NEON on AArch64, SSE on x86-64) and a scalar
// reference of the same rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace morvane::kavra {

// Lane positions of the four-lane search: the first group, and the group after it.
alignas(16) inline constexpr int32_t index_max_init[4] = {0, 1, 2, 3};
alignas(16) inline constexpr int32_t index_init[4] = {4, 5, 6, 7};

namespace class_search {

// Below this count the scores are walked one by one from the smallest positive normal float.
constexpr size_t vector_min = 12;
constexpr float short_start = 1.17549435e-38f;

typedef float v4f __attribute__((vector_size(16)));
typedef int32_t v4i __attribute__((vector_size(16)));

inline v4f load4f(const float* p) {
  v4f v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline v4i load4i(const int32_t* p) {
  v4i v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Lanes where `mask` is set take `a`, the others keep `b` (one bit-select on NEON; on SSE the
// float form of "v > best ? v : best" is exactly MAXPS).
inline v4i select4(v4i mask, v4i a, v4i b) { return mask ? a : b; }
inline v4f select4(v4i mask, v4f a, v4f b) { return mask ? a : b; }

inline int short_search(const float* values, size_t count) {
  float best = short_start;
  int pos = -1;
  for (size_t k = 0; k < count; ++k) {
    if (values[k] > best) {
      best = values[k];
      pos = static_cast<int>(k);
    }
  }
  return pos;
}

// Pairs the lanes (1 over 0, 3 over 2, then the pairs), then walks the scores after the last
// complete group of four.
inline int merge_and_finish(const float* values, size_t count, const float lane_value[4],
                            const int32_t lane_pos[4]) {
  const int a = lane_value[1] > lane_value[0] ? 1 : 0;
  const int b = lane_value[3] > lane_value[2] ? 3 : 2;
  const int w = lane_value[a] > lane_value[b] ? a : b;
  float best = lane_value[w];
  int pos = lane_pos[w];
  for (size_t k = count & ~size_t{3}; k < count; ++k) {
    if (values[k] > best) {
      best = values[k];
      pos = static_cast<int>(k);
    }
  }
  return pos;
}

}  // namespace class_search

/// Position of the largest of `count` values, written to `*index`. All comparisons are strict, so
/// equal values and NaNs never take over. Below 12 values the first value above the smallest
/// positive normal float wins (-1 when none); from 12 on, four lanes over the complete groups of
/// four, merged lane 1 over 0, 3 over 2, then pair over pair, and the remainder walked last.
inline void get_index_max_neon(const float* values, size_t count, int* index) {
  using namespace class_search;
  if (count < vector_min) {
    *index = short_search(values, count);
    return;
  }
  // Each lane is a running strict maximum over its positions: it ends at the start value when
  // that is NaN, else at the first position of the largest non-NaN value. Two chains keep two
  // groups in flight: chain a runs the even groups from the first, chain b the odd ones from
  // minus infinity with no position. Merging b into a where its value is greater, or equal at an
  // earlier position, gives exactly the single running maximum (a NaN start in a always stays).
  const v4i step = {8, 8, 8, 8};
  const float ninf = -__builtin_inff();
  const int32_t none = 0x7fffffff;
  v4f best_a = load4f(values);
  v4i pos_a = load4i(index_max_init);
  v4f best_b = {ninf, ninf, ninf, ninf};
  v4i pos_b = {none, none, none, none};
  v4i next_b = load4i(index_init);
  v4i next_a = next_b + v4i{4, 4, 4, 4};
  const size_t groups = count / 4;
  size_t g = 1;
  for (; g + 1 < groups; g += 2) {
    const v4f vb = load4f(values + 4 * g);
    const v4f va = load4f(values + 4 * g + 4);
    const v4i gb = vb > best_b;
    const v4i ga = va > best_a;
    best_b = select4(gb, vb, best_b);
    pos_b = select4(gb, next_b, pos_b);
    best_a = select4(ga, va, best_a);
    pos_a = select4(ga, next_a, pos_a);
    next_b += step;
    next_a += step;
  }
  if (g < groups) {
    const v4f vb = load4f(values + 4 * g);
    const v4i gb = vb > best_b;
    best_b = select4(gb, vb, best_b);
    pos_b = select4(gb, next_b, pos_b);
  }
  const v4i take_b = (best_b > best_a) | ((best_b == best_a) & (pos_b < pos_a));
  const v4f best = select4(take_b, best_b, best_a);
  const v4i best_pos = select4(take_b, pos_b, pos_a);
  const float lane_value[4] = {best[0], best[1], best[2], best[3]};
  const int32_t lane_pos[4] = {best_pos[0], best_pos[1], best_pos[2], best_pos[3]};
  *index = merge_and_finish(values, count, lane_value, lane_pos);
}

/// The same rules, one value at a time: the reference for tests and benchmarks.
inline void get_index_max_scalar(const float* values, size_t count, int* index) {
  using namespace class_search;
  if (count < vector_min) {
    *index = short_search(values, count);
    return;
  }
  float lane_value[4];
  int32_t lane_pos[4];
  for (int j = 0; j < 4; ++j) {
    lane_value[j] = values[j];
    lane_pos[j] = index_max_init[j];
  }
  const size_t groups_end = count & ~size_t{3};
  for (size_t k = 4; k < groups_end; ++k) {
    const size_t j = k & 3;
    if (values[k] > lane_value[j]) {
      lane_value[j] = values[k];
      lane_pos[j] = static_cast<int32_t>(k);
    }
  }
  *index = merge_and_finish(values, count, lane_value, lane_pos);
}

}  // namespace morvane::kavra

namespace morvane::kavra {

/// The search over raw (pre-sigmoid) class values, where 0 and negative values are ordinary
/// scores: below 12 values the walk starts below every value, so the first largest value wins
/// (-1 only when every value is NaN or minus infinity); from 12 on, get_index_max_neon.
inline void get_index_max_logits(const float* values, size_t count, int* index) {
  if (count >= class_search::vector_min) {
    get_index_max_neon(values, count, index);
    return;
  }
  float best = -__builtin_inff();
  int pos = -1;
  for (size_t k = 0; k < count; ++k) {
    if (values[k] > best) {
      best = values[k];
      pos = static_cast<int>(k);
    }
  }
  *index = pos;
}

}  // namespace morvane::kavra
