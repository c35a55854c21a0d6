// Head decoding on built heads: the cell examples, score threshold and ties, the distance
// distributions, coefficients from the last 32 channels, the candidate order, heads that must be
// skipped, and the member suppression's threshold.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "seg_test_support.hpp"
#include "yolov11_seg.hpp"

using namespace seg_test;

namespace {

// A wrapper without a model: decoding and suppression read only its thresholds.
std::unique_ptr<Yolov11_Seg> wrapper(float conf, float nms) {
  // The empty model path makes the constructor print an error. Capturing it keeps the test output
  // quiet and also checks that exactly this line was printed.
  testing::internal::CaptureStderr();
  auto seg = std::make_unique<Yolov11_Seg>("", conf, nms);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "model file is error!!!\n");
  return seg;
}

// The lists are parallel: entry i of boxes, scores, ids and coefficients belongs to the same
// candidate.
struct Candidates {
  std::vector<cv::Rect> boxes;
  std::vector<float> scores;
  std::vector<int> ids;
  std::vector<std::vector<float>> coefficients;
  std::string err;
};

Candidates decode(morvane::kavra::Tensor& head, int input_width, float conf) {
  // The wrapper must be built before the capture below starts: it captures stderr itself, and
  // GoogleTest allows only one such capture at a time.
  auto seg = wrapper(conf, 0.5f);
  Candidates c;
  testing::internal::CaptureStderr();
  seg->yolov8_Seg_process(head, input_width, c.boxes, c.scores, c.ids, c.coefficients);
  c.err = testing::internal::GetCapturedStderr();
  return c;
}

// Kept in float on purpose of exactness: tests compare scores with this result for equality and
// set thresholds exactly on it or one float below, so a double version would shift those edges.
float logistic(float x) { return 1.0f / (1.0f + std::exp(-x)); }

struct DecodeCase {
  const char* name;
  // 64 box channels, then the classes, then 32 coefficients: 176 channels leave 80 classes and 96
  // leave none.
  int channels;
  int grid;
  int input_width;
  float conf;
  // Keys are channel, row and column, values the raw logits. As boxes lists the complete result,
  // cells that are not meant to pass must stay below the threshold.
  Cells cells;
  std::vector<cv::Rect> boxes;
  std::vector<int> ids;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class SegDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(SegDecode, BoxesAndClasses) {
  const DecodeCase& c = GetParam();
  auto head = seg_head(c.channels, c.grid, c.grid, c.cells);
  const Candidates got = decode(head, c.input_width, c.conf);
  EXPECT_EQ(got.err, "");
  // Whole lists are compared, so an extra candidate or a different order fails as well.
  EXPECT_EQ(got.boxes, c.boxes);
  EXPECT_EQ(got.ids, c.ids);
  ASSERT_EQ(got.scores.size(), c.boxes.size());
  ASSERT_EQ(got.coefficients.size(), c.boxes.size());
  for (const auto& v : got.coefficients) EXPECT_EQ(v.size(), 32u);
}

// Class k's logit is channel 64 + k; bins of side m are channels 16m..16m+15.
INSTANTIATE_TEST_SUITE_P(
    Cells, SegDecode,
    testing::Values(
        // Equal bins: every distance 7.5 cells; stride 640 / 80 = 8.
        DecodeCase{
            "Row10Column20Of80", 176, 80, 640, 0.25f, {{{67, 10, 20}, 2.0f}}, {{104, 24, 120, 120}}, {3}},
        // x1 = y1 = -56: the origin is clamped, the size is not shortened.
        DecodeCase{
            "Row0Column0KeepsItsSize", 176, 80, 640, 0.25f, {{{64, 0, 0}, 2.0f}}, {{0, 0, 120, 120}}, {0}},
        DecodeCase{
            "StrideSixteenOn40", 176, 40, 640, 0.25f, {{{143, 30, 30}, 1.5f}}, {{368, 368, 240, 240}}, {79}},
        // Nothing is clamped at the right or bottom edge.
        DecodeCase{"LastCellReachesPastTheInput",
                   176,
                   20,
                   640,
                   0.25f,
                   {{{64, 19, 19}, 2.0f}},
                   {{384, 384, 480, 480}},
                   {0}},
        DecodeCase{
            "BestScoreExactlyAtThreshold", 176, 80, 640, logistic(2.0f), {{{67, 10, 20}, 2.0f}}, {}, {}},
        DecodeCase{"BestScoreJustAboveThreshold",
                   176,
                   80,
                   640,
                   std::nextafter(logistic(2.0f), 0.0f),
                   {{{67, 10, 20}, 2.0f}},
                   {{104, 24, 120, 120}},
                   {3}},
        DecodeCase{"EqualTopScoresTakeTheLowerClass",
                   176,
                   80,
                   640,
                   0.25f,
                   {{{71, 10, 20}, 2.0f}, {{69, 10, 20}, 2.0f}},
                   {{104, 24, 120, 120}},
                   {5}},
        // One bin far above the others: the distances are whole cells, 2 left, 0 top, 15 right,
        // 4 bottom: x1 = 18.5 * 8, y1 = 10.5 * 8, x2 = 35.5 * 8, y2 = 14.5 * 8.
        DecodeCase{"OneHotBinsGiveWholeDistances",
                   176,
                   80,
                   640,
                   0.25f,
                   {{{64, 10, 20}, 2.0f},
                    {{2, 10, 20}, 60.0f},
                    {{16, 10, 20}, 60.0f},
                    {{47, 10, 20}, 60.0f},
                    {{52, 10, 20}, 60.0f}},
                   {{148, 84, 136, 32}},
                   {0}},
        // Candidates come row by row, each row left to right.
        DecodeCase{"RowMajorOrder",
                   176,
                   80,
                   640,
                   0.25f,
                   {{{64, 5, 40}, 3.0f}, {{65, 2, 30}, 1.0f}, {{66, 2, 10}, 1.0f}},
                   {{24, 0, 120, 120}, {184, 0, 120, 120}, {264, 0, 120, 120}},
                   {2, 1, 0}},
        // 96 channels: boxes and coefficients only, no class to pass the threshold.
        DecodeCase{"NoClassChannels", 96, 20, 640, 0.25f, {}, {}, {}},
        // The stride is the integer quotient: 600 / 80 = 7.
        DecodeCase{"StrideIsCutToAWholeNumber",
                   176,
                   80,
                   600,
                   0.25f,
                   {{{64, 10, 20}, 2.0f}},
                   {{91, 21, 105, 105}},
                   {0}}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(SegDecodeScores, ScoreIsTheLogisticOfTheBestLogit) {
  // Channel 70 is class 6 and channel 71 class 7. Both lie above the threshold, yet the cell must
  // give one candidate with the better class, not two.
  auto head = seg_head(176, 20, 20, {{{70, 3, 4}, 1.25f}, {{71, 3, 4}, 0.5f}});
  const Candidates got = decode(head, 640, 0.25f);
  ASSERT_EQ(got.scores.size(), 1u);
  EXPECT_EQ(got.scores[0], logistic(1.25f));
  EXPECT_EQ(got.ids[0], 6);
}

TEST(SegDecodeCoefficients, AreTheLast32ChannelsInOrder) {
  // 100 channels: 4 classes (64..67), coefficients 68..99.
  Cells cells = {{{65, 7, 8}, 2.0f}};
  // The values run from -0.5 to 30.5 and differ in every channel, so a shifted or swapped channel
  // shows up.
  for (int j = 0; j < 32; ++j) cells[{68 + j, 7, 8}] = static_cast<float>(j) - 0.5f;
  auto head = seg_head(100, 20, 20, cells);
  const Candidates got = decode(head, 640, 0.25f);
  ASSERT_EQ(got.coefficients.size(), 1u);
  EXPECT_EQ(got.ids[0], 1);
  for (int j = 0; j < 32; ++j) EXPECT_EQ(got.coefficients[0][j], static_cast<float>(j) - 0.5f) << j;
}

TEST(SegDecodeCoefficients, ComeFromTheCandidatesOwnCell) {
  // With 80 classes the coefficients are channels 144 to 175, and the first and last are set here.
  // The 99s sit one column to the right and one row below, where an index that slips by a cell
  // would pick them up.
  auto head = seg_head(176, 20, 20,
                       {{{64, 2, 3}, 2.0f},
                        {{144, 2, 3}, 7.0f},
                        {{175, 2, 3}, -3.0f},
                        {{144, 2, 4}, 99.0f},
                        {{144, 3, 3}, 99.0f}});
  const Candidates got = decode(head, 640, 0.25f);
  ASSERT_EQ(got.coefficients.size(), 1u);
  EXPECT_EQ(got.coefficients[0][0], 7.0f);
  EXPECT_EQ(got.coefficients[0][31], -3.0f);
  for (int j = 1; j < 31; ++j) EXPECT_EQ(got.coefficients[0][j], 0.0f) << j;
}

TEST(SegDecodeHeads, CandidatesAreAppendedToTheLists) {
  auto seg = wrapper(0.25f, 0.5f);
  Candidates c;
  auto first = seg_head(176, 80, 80, {{{67, 10, 20}, 2.0f}});
  auto second = seg_head(176, 40, 40, {{{143, 30, 30}, 1.5f}});
  seg->yolov8_Seg_process(first, 640, c.boxes, c.scores, c.ids, c.coefficients);
  // The lists are not cleared between calls, so the heads of one picture can be collected for a
  // common suppression. The first head's candidates stay in front.
  seg->yolov8_Seg_process(second, 640, c.boxes, c.scores, c.ids, c.coefficients);
  EXPECT_EQ(c.boxes, (std::vector<cv::Rect>{{104, 24, 120, 120}, {368, 368, 240, 240}}));
  EXPECT_EQ(c.ids, (std::vector<int>{3, 79}));
}

struct BadHead {
  const char* name;
  morvane::kavra::Shape shape;
  // The complete stderr text with its line end, compared exactly; a second line would fail too.
  std::string err;
};

void PrintTo(const BadHead& c, std::ostream* os) { *os << c.name; }

class SegDecodeBadHead : public testing::TestWithParam<BadHead> {};

TEST_P(SegDecodeBadHead, IsSkippedWithOneErrorLine) {
  const BadHead& c = GetParam();
  // Every class logit 5: any head that were read would give candidates.
  size_t count = 1;
  // The product starts at 1 and becomes 0 for the empty grid, which then gets a tensor without
  // values.
  for (int32_t d : c.shape) count *= static_cast<size_t>(d);
  auto head = float_tensor(c.shape, std::vector<float>(count, 5.0f));
  const Candidates got = decode(head, 640, 0.25f);
  EXPECT_EQ(got.err, c.err);
  EXPECT_TRUE(got.boxes.empty());
  EXPECT_TRUE(got.scores.empty());
  EXPECT_TRUE(got.ids.empty());
  EXPECT_TRUE(got.coefficients.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SegDecodeBadHead,
    testing::Values(
        BadHead{"ThreeEntries",
                {1, 176, 20},
                "Error: segmentation head [1, 176, 20] skipped: [1, C, G, G] with C >= 96 needed\n"},
        BadHead{"NotSquare",
                {1, 176, 20, 10},
                "Error: segmentation head [1, 176, 20, 10] skipped: [1, C, G, G] with C >= 96 needed\n"},
        BadHead{"FewerChannelsThanBoxesAndCoefficients",
                {1, 95, 20, 20},
                "Error: segmentation head [1, 95, 20, 20] skipped: [1, C, G, G] with C >= 96 needed\n"},
        BadHead{"TwoPictures",
                {2, 176, 4, 4},
                "Error: segmentation head [2, 176, 4, 4] skipped: [1, C, G, G] with C >= 96 needed\n"},
        BadHead{"EmptyGrid",
                {1, 176, 0, 0},
                "Error: segmentation head [1, 176, 0, 0] skipped: [1, C, G, G] with C >= 96 needed\n"}),
    [](const testing::TestParamInfo<BadHead>& info) { return std::string(info.param.name); });

// The decoding as the rule reads: every class of every cell through the logistic function.
struct Reference {
  std::vector<int> cells;  // r * G + q of each candidate
  std::vector<float> scores;
  std::vector<int> ids;
};

Reference reference_decode(const std::vector<float>& v, int channels, int G, float conf) {
  Reference ref;
  // Channels are stored one after the other as G * G planes, so channel ch of a cell is at ch *
  // plane + cell.
  const size_t plane = static_cast<size_t>(G) * G;
  for (int cell = 0; cell < G * G; ++cell) {
    // Lower than any logistic result, so the first class that is not NaN replaces it.
    float best = -1.0f;
    int id = -1;
    // 96 is the 64 box channels plus the 32 coefficient channels; the rest are classes.
    for (int k = 0; k < channels - 96; ++k) {
      const float p = 1.0f / (1.0f + std::exp(-v[(64 + k) * plane + cell]));
      // The strict comparison keeps the lower class on a tie. It is also false for NaN, so a NaN
      // logit cannot win.
      if (p > best) {
        best = p;
        id = k;
      }
    }
    // A score equal to the threshold is dropped, as in the decoder's exact threshold case.
    if (!(conf < best)) continue;
    ref.cells.push_back(cell);
    ref.scores.push_back(best);
    ref.ids.push_back(id);
  }
  return ref;
}

TEST(SegDecodeClassSearch, SkippingBackgroundCellsChangesNothing) {
  // Logits crowded round the threshold's logit (within the skipping margin and beyond), ties,
  // NaN and infinities: the decoded candidates are those of the plain rule, one by one.
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  // Only scores and classes are compared in this test, so it does not matter that 24 does not
  // divide the input width of 640.
  const int G = 24;
  const int channels = 176;
  // Besides ordinary thresholds the list has the extremes: at 0 and -2 every cell built below
  // passes, and at 1 none can, since a logistic result does not exceed 1.
  for (const float conf : {0.25f, 0.5f, 1e-6f, 0.999999f, std::nextafter(1.0f, 0.0f), 0.0f, -2.0f, 1.0f}) {
    // Inverse of the logistic function: 0.25 gives log(0.25 / 0.75), about -1.1. Outside 0 to 1 no
    // such logit exists, so 0 serves as the centre.
    const double centre = conf > 0.0f && conf < 1.0f ? std::log(conf / (1.0 - conf)) : 0.0;
    std::vector<float> v(static_cast<size_t>(channels) * G * G, 0.0f);
    const size_t plane = static_cast<size_t>(G) * G;
    for (size_t cell = 0; cell < plane; ++cell) {
      // The background logits lie up to 5 below the centre, which leaves it to the logit planted
      // next to lift a cell over the threshold.
      for (int k = 0; k < 80; ++k) v[(64 + k) * plane + cell] = static_cast<float>(centre - 5.0 * unit(rng));
      const float pick = unit(rng);
      const int k = static_cast<int>(unit(rng) * 79.0f);
      const float offset = (unit(rng) - 0.5f) * 0.04f;  // inside and around the margin
      float& x = v[(64 + k) * plane + cell];
      // About half the cells get one logit near the centre, a tenth get a tie between two
      // neighbouring classes, and a twentieth each get NaN, plus infinity and minus infinity. The
      // remaining quarter stay pure background. The remainder by 80 keeps the second class of a
      // tie in range.
      if (pick < 0.5f) x = static_cast<float>(centre) + offset;
      else if (pick < 0.6f) v[(64 + (k + 1) % 80) * plane + cell] = x = static_cast<float>(centre) + offset;
      else if (pick < 0.65f) x = std::numeric_limits<float>::quiet_NaN();
      else if (pick < 0.7f) x = std::numeric_limits<float>::infinity();
      else if (pick < 0.75f) x = -std::numeric_limits<float>::infinity();
    }
    auto head = float_tensor({1, channels, G, G}, v);
    const Candidates got = decode(head, 640, conf);
    const Reference want = reference_decode(v, channels, G, conf);
    // Scores are compared for exact equality and in cell order, so a skipped, added or reordered
    // candidate fails.
    EXPECT_EQ(got.scores, want.scores) << conf;
    EXPECT_EQ(got.ids, want.ids) << conf;
    // Guards against a comparison of two empty lists. At threshold 1 both lists are bound to be
    // empty, hence the exception.
    if (conf < 1.0f) {
      EXPECT_GT(want.ids.size(), 10u) << conf;
    }
  }
}

TEST(SegNMSBoxes, UsesTheWrappersThreshold) {
  // Two 10 x 10 boxes shifted by 5 columns overlap 50 / 150.
  const float third = 50.0f / (200.0f - 50.0f);
  // Box 2 equals box 0 and has the highest score, so it is taken first and box 0 falls to an
  // overlap of 1.
  std::vector<cv::Rect> boxes = {{0, 0, 10, 10}, {5, 0, 10, 10}, {0, 0, 10, 10}};
  std::vector<float> scores = {0.8f, 0.7f, 0.9f};
  // Box 1 overlaps box 2 by exactly a third. It survives when the threshold is that same float,
  // because the overlap must be greater to suppress, and falls when the threshold is one float
  // lower.
  for (const auto& [threshold, expected] : {std::pair{third, std::vector<int>{2, 1}},
                                            std::pair{std::nextafter(third, 0.0f), std::vector<int>{2}}}) {
    auto seg = wrapper(0.25f, threshold);
    std::vector<int> kept;
    seg->NMSBoxes(boxes, scores, kept);
    // kept holds indices into boxes in order of falling score, which is why 2 comes before 1.
    EXPECT_EQ(kept, expected) << threshold;
  }
}

TEST(SegNMSBoxes, NothingToSuppress) {
  auto seg = wrapper(0.25f, 0.5f);
  std::vector<cv::Rect> boxes;
  std::vector<float> scores;
  std::vector<int> kept;
  seg->NMSBoxes(boxes, scores, kept);
  EXPECT_TRUE(kept.empty());
}

TEST(SegOverlapHelpers, MatchTheSuppressionArithmetic) {
  EXPECT_EQ(intersection_area({0, 0, 10, 10}, {5, 5, 10, 10}), 25);
  // The second box begins at column 10, where the first has already ended: touching boxes share no
  // area.
  EXPECT_EQ(intersection_area({0, 0, 10, 10}, {10, 0, 10, 10}), 0);
  EXPECT_EQ(iou({0, 0, 10, 10}, {5, 0, 10, 10}), 50.0f / (200.0f - 50.0f));
  // Two boxes without area give 0 / 0. Comparisons such as greater or less with the NaN are false,
  // so callers cannot rely on a threshold to catch this case.
  EXPECT_TRUE(std::isnan(iou({0, 0, 0, 0}, {3, 3, 0, 0})));
  EXPECT_EQ(sigmoid(0.0f), 0.5f);
  float v[] = {1.0f, 1.0f, 1.0f, 1.0f};
  softmax(v, 4);
  // Equal inputs share the total of 1 evenly, and a quarter is exact in float, so equality can be
  // demanded.
  for (float x : v) EXPECT_EQ(x, 0.25f);
  float one = 7.0f;
  // With a length of 0 the function must leave the value it points to alone.
  softmax(&one, 0);
  EXPECT_EQ(one, 7.0f);
}

}  // namespace
