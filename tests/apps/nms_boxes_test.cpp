// The shared overlap suppression over both box types: ties, the threshold, zero areas, classes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "nms_boxes.hpp"

namespace {

// A row of the table: boxes and scores run in parallel, and kept holds the indices into them that
// must survive. Whole vectors are compared, so the order in which nms_boxes appends the indices
// counts too.
struct NmsCase {
  std::string name;
  std::vector<cv::Rect> boxes;
  std::vector<float> scores;
  float threshold;
  std::vector<int> kept;
};

// The inner braces fill a position pair and then a size pair.
morvane::kavra::Rect kavra_rect(const cv::Rect& r) { return {{r.x, r.y}, {r.width, r.height}}; }

class NmsBoxesTable : public testing::TestWithParam<NmsCase> {};

TEST_P(NmsBoxesTable, KeepsTheSameIndicesForBothBoxTypes) {
  const NmsCase& c = GetParam();
  std::vector<int> kept;
  nms_boxes(c.boxes, c.scores, c.threshold, kept);
  EXPECT_EQ(kept, c.kept);

  std::vector<morvane::kavra::Rect> rects;
  for (const auto& b : c.boxes) rects.push_back(kavra_rect(b));
  // nms_boxes appends to its output, so the second call needs a vector of its own; reusing kept
  // would leave the first call's indices in front.
  std::vector<int> kept_rects;
  nms_boxes(rects, c.scores, c.threshold, kept_rects);
  EXPECT_EQ(kept_rects, c.kept);
}

// Two 10 x 10 boxes shifted by 5 columns overlap 50 / 150 = 1/3 in single precision; the same
// division gives the threshold that sits exactly on the ratio.
const float kThird = 50.0f / (200.0f - 50.0f);

// In the chain case neighbours overlap 70 / 130 = 0.54 and the outer pair 40 / 160 = 0.25: box 0
// drops box 1, and box 1, once dropped, must not take box 2 with it. In the last case x + width is
// 4294967247, past the range of int, so the edges cannot be computed in int.
INSTANTIATE_TEST_SUITE_P(
    Cases, NmsBoxesTable,
    testing::Values(
        NmsCase{"NoBoxes", {}, {}, 0.5f, {}},
        NmsCase{
            "IdenticalBoxesKeepTheHigherScore", {{0, 0, 10, 10}, {0, 0, 10, 10}}, {0.8f, 0.9f}, 0.5f, {1}},
        NmsCase{"TouchingEdgesBothSurvive", {{0, 0, 10, 10}, {10, 0, 10, 10}}, {0.9f, 0.8f}, 0.5f, {0, 1}},
        NmsCase{"RatioExactlyAtThresholdSurvives",
                {{0, 0, 10, 10}, {5, 0, 10, 10}},
                {0.9f, 0.8f},
                kThird,
                {0, 1}},
        NmsCase{"RatioJustAboveThresholdIsDropped",
                {{0, 0, 10, 10}, {5, 0, 10, 10}},
                {0.9f, 0.8f},
                std::nextafter(kThird, 0.0f),
                {0}},
        // A "person" and a "dog" box overlapping 0.6: classes play no part.
        NmsCase{"ClassAgnostic", {{0, 0, 10, 10}, {0, 0, 10, 6}}, {0.7f, 0.9f}, 0.5f, {1}},
        NmsCase{
            "TwoZeroAreaBoxesFarApartDropTheLower", {{0, 0, 0, 5}, {50, 50, 0, 0}}, {0.6f, 0.7f}, 0.5f, {1}},
        NmsCase{
            "ZeroAreaBoxAgainstAFullOneSurvives", {{0, 0, 10, 10}, {2, 2, 0, 0}}, {0.9f, 0.8f}, 0.5f, {0, 1}},
        NmsCase{"EqualScoresKeepIndexOrder",
                {{0, 0, 10, 10}, {20, 0, 10, 10}, {40, 0, 10, 10}},
                {0.5f, 0.5f, 0.5f},
                0.5f,
                {0, 1, 2}},
        NmsCase{"ChainKeepsTheThirdWhenTheSecondIsDropped",
                {{0, 0, 10, 10}, {3, 0, 10, 10}, {6, 0, 10, 10}},
                {0.9f, 0.8f, 0.7f},
                0.5f,
                {0, 2}},
        NmsCase{"BoxesAtTheIntLimitsDoNotOverflow",
                {{2147483600, 2147483600, 2147483647, 2147483647},
                 {2147483600, 2147483600, 2147483647, 2147483647}},
                {0.9f, 0.8f},
                0.5f,
                {0}}),
    [](const testing::TestParamInfo<NmsCase>& info) { return info.param.name; });

// The 0 is the index within this call's boxes, not a position in kept; the 7 from before must stay
// in front.
TEST(NmsBoxes, AppendsToWhatIsKeptAlready) {
  std::vector<int> kept = {7};
  nms_boxes(std::vector<cv::Rect>{{0, 0, 4, 4}}, {0.5f}, 0.5f, kept);
  EXPECT_EQ(kept, (std::vector<int>{7, 0}));
}

}  // namespace
