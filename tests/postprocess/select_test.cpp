// Selection by confidence (tie order, limits, overlap suppression) and the mapping of kept
// candidates into the picture region.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "detector.hpp"
#include "detector_impl.hpp"

namespace {

using namespace morvane::kavra;

// Confidence comes first, then the corners as left, top, right, bottom. Nothing orders or checks
// the corners, so tests can pass empty, reversed or NaN boxes on purpose.
Detection box(float conf, float x1, float y1, float x2, float y2, int cls = 0) {
  Detection d;
  d.confidence = conf;
  d.class_index = cls;
  d.x1 = x1, d.y1 = y1, d.x2 = x2, d.y2 = y2;
  return d;
}

// Boxes far apart from each other, one per confidence.
std::vector<Detection> separate(const std::vector<float>& confidences) {
  std::vector<Detection> out;
  for (size_t i = 0; i < confidences.size(); ++i) {
    // A step of 100 against a width of 10 leaves gaps of 90, so suppression finds nothing to drop
    // and the order alone is under test. Box i carries confidence i, so the indices select returns
    // point back into the confidence list.
    const float x = 100.0f * static_cast<float>(i);
    out.push_back(box(confidences[i], x, 0, x + 10, 10));
  }
  return out;
}

TEST(Select, EqualConfidencesLeaveInHeapOrder) {
  struct Case {
    size_t n;
    std::vector<int32_t> order;
  };
  // Ties do not keep input order. For four equal values the built heap is 2, 3, 0, 1. Popping 2
  // leaves 0, 3, 1, popping 0 leaves 3, 1, and so the result is 2, 0, 3, 1. A stable sort would
  // give 0, 1, 2, 3 and fail here.
  for (const Case& c : {Case{1, {0}}, Case{2, {1, 0}}, Case{3, {2, 1, 0}}, Case{4, {2, 0, 3, 1}}}) {
    const std::vector<Detection> d = separate(std::vector<float>(c.n, 0.5f));
    EXPECT_EQ(select(0, d, false, 0.5f, false), c.order) << c.n << " equal candidates";
  }
}

TEST(Select, HighestFirstAndLimit) {
  const std::vector<Detection> d = separate({0.1f, 0.2f, 0.3f, 0.4f, 0.5f});
  EXPECT_EQ(select(2, d, true, 0.5f, false), (std::vector<int32_t>{4, 3}));
  // A limit of zero or below means no limit, so -1 and 0 both return the five candidates.
  EXPECT_EQ(select(-1, d, true, 0.5f, false), (std::vector<int32_t>{4, 3, 2, 1, 0}));
  EXPECT_EQ(select(0, d, true, 0.5f, false), (std::vector<int32_t>{4, 3, 2, 1, 0}));
  EXPECT_EQ(select(1, d, true, 0.5f, false), (std::vector<int32_t>{4}));
  EXPECT_TRUE(select(0, {}, true, 0.5f, false).empty());
}

#ifdef __GLIBCXX__
// The ranking is the make-heap / pop-heap discipline of libstdc++: compare with it on many ties.
TEST(Select, OrderMatchesTheArrayHeapDiscipline) {
  std::mt19937 rng(7);
  // Five levels spread over up to 37 candidates force many ties, the one place where two correct
  // rankings can differ.
  std::uniform_int_distribution<int> level(0, 4);
  for (int round = 0; round < 300; ++round) {
    const size_t n = 1 + round % 37;
    std::vector<float> conf(n);
    for (float& c : conf) c = 0.1f * static_cast<float>(level(rng));
    std::vector<int32_t> heap(n);
    for (size_t i = 0; i < n; ++i) heap[i] = static_cast<int32_t>(i);
    auto less = [&](int32_t a, int32_t b) { return conf[a] < conf[b]; };
    std::make_heap(heap.begin(), heap.end(), less);
    std::vector<int32_t> expected;
    // The front is read before pop_heap moves it to the last place of the range. The end then
    // steps back by one, so the next pop works on the remaining heap only.
    for (auto end = heap.end(); end != heap.begin(); --end) {
      expected.push_back(heap.front());
      std::pop_heap(heap.begin(), end, less);
    }
    ASSERT_EQ(select(0, separate(conf), false, 0.5f, false), expected) << "round " << round;
  }
}
#endif

TEST(Select, OverlapExactlyAtTheThresholdIsKept) {
  // Intersection 2, areas 3 and 3: 2 / (3 + 3 - 2) = 0.5 exactly.
  const std::vector<Detection> d = {box(0.9f, 0, 0, 3, 1), box(0.8f, 1, 0, 4, 1)};
  EXPECT_FLOAT_EQ(detection_overlap(d[1], d[0], false), 0.5f);
  // A candidate is dropped only when its overlap is strictly above the threshold: 0.5 against 0.5
  // stays, 0.5 against 0.49 goes.
  EXPECT_EQ(select(0, d, true, 0.5f, false), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(select(0, d, true, 0.49f, false), (std::vector<int32_t>{0}));
  // With suppression switched off the threshold has no effect, even at 0.
  EXPECT_EQ(select(0, d, false, 0.0f, false), (std::vector<int32_t>{0, 1}));
}

TEST(Select, SuppressionIgnoresClassesAndComparesOnlyWithKept) {
  // B overlaps A and is dropped; C overlaps only B and stays.
  const std::vector<Detection> d = {box(0.9f, 0, 0, 10, 10, 1), box(0.8f, 5, 0, 15, 10, 2),
                                    box(0.7f, 12, 0, 22, 10, 3)};
  // A and B share 5 x 10 = 50, which gives 50 / (100 + 100 - 50) = 0.333, above 0.3. Their
  // different classes 1 and 2 do not save B.
  EXPECT_EQ(select(0, d, true, 0.3f, false), (std::vector<int32_t>{0, 2}));
  // The limit counts kept candidates only: the dropped B does not use up a place.
  EXPECT_EQ(select(2, d, true, 0.3f, false), (std::vector<int32_t>{0, 2}));
}

TEST(Select, OverlapOverTheSmallerArea) {
  // A small box wholly inside a larger, higher-ranked one: 1.0 over the smaller area, 0.04 as IoU.
  const std::vector<Detection> d = {box(0.9f, 0, 0, 10, 10), box(0.8f, 2, 2, 4, 4)};
  EXPECT_FLOAT_EQ(detection_overlap(d[1], d[0], true), 1.0f);
  // The last argument picks the measure that is held against the threshold, so the same pair is
  // dropped here and kept below.
  EXPECT_EQ(select(0, d, true, 0.99f, true), (std::vector<int32_t>{0}));
  EXPECT_EQ(select(0, d, true, 0.5f, false), (std::vector<int32_t>{0, 1}));
}

TEST(Select, NoOverlapForTouchingEmptyOrNanBoxes) {
  const float nan_f = std::numeric_limits<float>::quiet_NaN();
  const Detection a = box(0.9f, 0, 0, 10, 10);
  EXPECT_EQ(detection_overlap(box(0.5f, 10, 0, 20, 10), a, false), 0.0f);  // shares an edge
  EXPECT_EQ(detection_overlap(box(0.5f, 0, 10, 10, 20), a, false), 0.0f);
  EXPECT_EQ(detection_overlap(box(0.5f, 5, 5, 5, 5), a, false), 0.0f);  // empty
  // The result must be a plain 0: a NaN would compare unequal to everything and fail this check.
  EXPECT_EQ(detection_overlap(box(0.5f, 0, nan_f, 10, 10), a, false), 0.0f);
}

TEST(Select, IouUsesOneFusedMultiplyAddForTheUnion) {
  const Detection c = box(0.9f, 0.1f, 0.3f, 7.7f, 5.9f);
  const Detection k = box(0.8f, 1.3f, 0.7f, 9.1f, 6.3f);
  const float inter =
      (std::min(c.x2, k.x2) - std::max(c.x1, k.x1)) * (std::min(c.y2, k.y2) - std::max(c.y1, k.y1));
  const float area_c = (c.x2 - c.x1) * (c.y2 - c.y1);
  // The area of c is rounded first, and the unrounded product for k is then added to it in one
  // step. The comparison is exact, so swapping the two boxes or using a separate multiply and add
  // may change the last bit. The value is about 33.28 / 52.96 = 0.628.
  const float expected = inter / (std::fma(k.x2 - k.x1, k.y2 - k.y1, area_c) - inter);
  EXPECT_EQ(detection_overlap(c, k, false), expected);
}

TEST(MapDetection, RoundsClampsAndMovesByTheOrigin) {
  const Rect roi{{100, 50}, {320, 240}};
  Detection d = box(0.7f, -3.4f, 10.5f, 400.2f, -1.0f, 0);
  Landmark l;
  l.x = -5, l.y = 300, l.z = 4, l.visibility = 0.25f;
  d.landmarks = {l};
  // Edges are rounded, clamped to the region size and then moved by its origin. On y, 10.5 becomes
  // 11 and lands at 61, while -1 is clamped to 0, so the height is 0 - 11 = -11: reversed edges
  // are passed on, not swapped. Landmarks are clamped and moved the same way in x and y, but z and
  // visibility pass through unchanged.
  const Detector::Result::Item item = map_detection(d, roi, 1);
  EXPECT_EQ(item.bounding_box.origin.x, 100);
  EXPECT_EQ(item.bounding_box.origin.y, 61);
  EXPECT_EQ(item.bounding_box.size.x, 320);
  EXPECT_EQ(item.bounding_box.size.y, -11);
  EXPECT_EQ(item.class_index, 1);
  EXPECT_EQ(item.confidence, 0.7f);
  ASSERT_EQ(item.landmarks.size(), 1u);
  EXPECT_EQ(item.landmarks[0].x, 100);
  EXPECT_EQ(item.landmarks[0].y, 290);
  EXPECT_EQ(item.landmarks[0].z, 4);
  EXPECT_EQ(item.landmarks[0].visibility, 0.25f);
}

TEST(MapDetection, HalvesAwayFromZeroAndOutOfRangeEdges) {
  const Rect roi{{0, 0}, {640, 480}};
  const float nan_f = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float x1, x2;
    int32_t left, width;
  };
  // 2.5 must give 3, where rounding to even would give 2. Clamping has to cope with values beyond
  // the integer range: 1e30 ends at 640, and NaN ends at 0.
  for (const Case& c : {Case{2.5f, 3.5f, 3, 1}, Case{2.49f, 639.5f, 2, 638}, Case{-2.5f, 1e30f, 0, 640},
                        Case{nan_f, -1e30f, 0, 0}, Case{700.0f, 10.0f, 640, -630}}) {
    const Detector::Result::Item item = map_detection(box(0.5f, c.x1, 0, c.x2, 1), roi, 0);
    EXPECT_EQ(item.bounding_box.origin.x, c.left) << c.x1 << " .. " << c.x2;
    EXPECT_EQ(item.bounding_box.size.x, c.width) << c.x1 << " .. " << c.x2;
  }
}

// The upper limit is applied before the lower one, which shows with a negative region size.
TEST(MapDetection, UpperLimitFirstForANegativeRegionSize) {
  const Rect roi{{5, 7}, {-10, -20}};
  Detection d = box(0.5f, 3.0f, 4.0f, 6.0f, 8.0f);
  Landmark l;
  l.x = 3, l.y = 4;
  d.landmarks = {l};
  // On x, 3 is first limited to -10 and then raised to 0, which gives 5 + 0 = 5. The other order
  // would end at -10 and give -5. Both edges meet at 0, so the size is 0 as well.
  const Detector::Result::Item item = map_detection(d, roi, 0);
  EXPECT_EQ(item.bounding_box.origin.x, 5);
  EXPECT_EQ(item.bounding_box.origin.y, 7);
  EXPECT_EQ(item.bounding_box.size.x, 0);
  EXPECT_EQ(item.bounding_box.size.y, 0);
  ASSERT_EQ(item.landmarks.size(), 1u);
  EXPECT_EQ(item.landmarks[0].x, 5);
  EXPECT_EQ(item.landmarks[0].y, 7);
}

}  // namespace
