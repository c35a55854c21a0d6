// DB post-processing on synthetic probability maps: thresholds, paths, filters, mapping, cap.
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ppocr.hpp"

namespace {

using Params = PPOCR::ppocr_det_postprocess_params;
// Stored corner order: top-left, top-right, bottom-left, bottom-right.
using Points = std::array<int, 8>;

struct ProbMap {
  int width, height;
  std::vector<float> values;
  ProbMap(int w, int h) : width(w), height(h), values(static_cast<size_t>(w) * h, 0.0f) {}
  // Columns x0 .. x1 - 1 of rows y0 .. y1 - 1.
  ProbMap& fill(int x0, int y0, int x1, int y1, float v) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) values[static_cast<size_t>(y) * width + x] = v;
    return *this;
  }
};

struct Found {
  std::vector<Points> points;
  std::vector<float> scores;
};

Found run(const ProbMap& map, const Params& params = Params(), float scale = 1.0f, int pad_top = 0,
          int pad_left = 0) {
  auto result = std::make_unique<PPOCR::ppocr_det_result>();
  *result = PPOCR::ppocr_det_result{};
  result->count = -1;
  PPOCR::dbnet_postprocess(map.values.data(), map.width, map.height, params, scale, pad_top, pad_left,
                           result.get());
  Found found;
  EXPECT_GE(result->count, 0);
  for (int i = 0; i < result->count; ++i) {
    Points p;
    for (int k = 0; k < 8; ++k) p[k] = result->boxes[i].points[k];
    found.points.push_back(p);
    found.scores.push_back(result->boxes[i].score);
  }
  return found;
}

TEST(DbnetPostprocess, RectangleRegionGivesItsExpandedBox) {
  // Region 40 x 20 at (20, 30): outline rectangle 39 x 19, unclip distance 1.5 * 741 / 116.
  const Found f = run(ProbMap(100, 100).fill(20, 30, 60, 50, 0.9f));
  ASSERT_EQ(f.points.size(), 1u);
  EXPECT_EQ(f.points[0], (Points{10, 20, 69, 20, 10, 59, 69, 59}));
  EXPECT_FLOAT_EQ(f.scores[0], 0.9f);
}

TEST(DbnetPostprocess, ScaleAndPadMapping) {
  struct Case {
    const char* name;
    int x0, y0, x1, y1;
    float scale;
    int pad_top, pad_left;
    Points expected;
  };
  const Case cases[] = {
      {"identity", 20, 30, 60, 50, 1.0f, 0, 0, {10, 20, 69, 20, 10, 59, 69, 59}},
      {"half scale, bars on top", 20, 30, 60, 50, 0.5f, 30, 0, {20, 10, 138, 10, 20, 88, 138, 88}},
      // 10 / 0.75 = 13.3 -> 13, then - 40; 59 / 0.75 = 78.7 -> 78.
      {"truncation, bars left", 20, 30, 60, 50, 0.75f, 0, 40, {-27, 26, 52, 26, -27, 78, 52, 78}},
      // A line at the top edge of a wide picture: y clipped to 0 in the map, then - 280.
      {"top edge", 20, 0, 60, 10, 0.75f, 280, 0, {20, -280, 85, -280, 20, -262, 85, -262}},
  };
  for (const Case& c : cases) {
    const Found f =
        run(ProbMap(100, 100).fill(c.x0, c.y0, c.x1, c.y1, 0.9f), Params(), c.scale, c.pad_top, c.pad_left);
    ASSERT_EQ(f.points.size(), 1u) << c.name;
    EXPECT_EQ(f.points[0], c.expected) << c.name;
  }
}

TEST(DbnetPostprocess, ThresholdCases) {
  struct Case {
    const char* name;
    float value;
    float box_score_threshold;
    size_t boxes;
  };
  const Case cases[] = {
      {"byte 76 is not above 76.5", 76.0f / 255.0f, 0.0f, 0},
      {"0.3 gives byte 76", 0.3f, 0.0f, 0},
      {"byte 77 is text", 77.0f / 255.0f, 0.0f, 1},
      {"score equal to the threshold is kept", 0.6f, 0.6f, 1},
      {"score below the threshold is dropped", 0.59f, 0.6f, 0},
      {"default threshold drops 0.5", 0.5f, 0.6f, 0},
  };
  for (const Case& c : cases) {
    Params params;
    params.box_score_threshold = c.box_score_threshold;
    const Found f = run(ProbMap(100, 100).fill(20, 30, 60, 50, c.value), params);
    EXPECT_EQ(f.points.size(), c.boxes) << c.name;
    if (!f.scores.empty()) {
      EXPECT_FLOAT_EQ(f.scores[0], c.value) << c.name;
    }
  }
}

TEST(DbnetPostprocess, EmptyAndDegenerateMaps) {
  EXPECT_TRUE(run(ProbMap(50, 40)).points.empty());
  EXPECT_TRUE(run(ProbMap(50, 40).fill(0, 0, 50, 40, 0.29f)).points.empty());
  // A one-row line: two outline points, dropped on both paths.
  Params poly;
  poly.box_shape = "poly";
  EXPECT_TRUE(run(ProbMap(50, 40).fill(5, 10, 45, 11, 1.0f)).points.empty());
  EXPECT_TRUE(run(ProbMap(50, 40).fill(5, 10, 45, 11, 1.0f), poly).points.empty());
  auto result = std::make_unique<PPOCR::ppocr_det_result>();
  result->count = 7;
  PPOCR::dbnet_postprocess(nullptr, 0, 0, Params(), 1.0f, 0, 0, result.get());
  EXPECT_EQ(result->count, 0);
}

TEST(DbnetPostprocess, SizeFilters) {
  struct Case {
    const char* name;
    int x0, y0, x1, y1;
    size_t boxes;
    Points expected;
  };
  const Case cases[] = {
      // 3 x 2 outline: longer side 3 passes; expanded 5 x 4: height 4 is not above 4.
      {"4 x 3 region", 10, 10, 14, 13, 0, {}},
      // 3 x 3 outline, distance 1.125: corners 8.875 and 14.125 round to 9 and 14.
      {"4 x 4 region: sides of 5 are kept", 10, 10, 14, 14, 1, {9, 9, 14, 9, 9, 14, 14, 14}},
      {"3 x 3 region: longer side 2", 10, 10, 13, 13, 0, {}},
      // The expanded right side (40.875) is clipped to 40 and then to the last column 39.
      {"right edge", 34, 10, 40, 16, 1, {32, 8, 39, 8, 32, 17, 39, 17}},
  };
  for (const Case& c : cases) {
    const Found f = run(ProbMap(40, 40).fill(c.x0, c.y0, c.x1, c.y1, 0.9f));
    ASSERT_EQ(f.points.size(), c.boxes) << c.name;
    if (c.boxes == 1) {
      EXPECT_EQ(f.points[0], c.expected) << c.name;
    }
  }
}

// An L of ones whose rotated rectangle is mostly empty: the four-corner score is low, the
// outline score 1.
ProbMap ell_map() {
  ProbMap m(80, 80);
  m.fill(10, 10, 16, 60, 1.0f);
  m.fill(10, 54, 60, 60, 1.0f);
  return m;
}

TEST(DbnetPostprocess, ScoreModeAndBoxShapeAreComparedExactly) {
  struct Case {
    const char* score_mode;
    const char* box_shape;
    size_t boxes;
  };
  const Case cases[] = {
      {" ", " ", 0},    {"slow", " ", 1}, {"Slow", " ", 0},  {"slow ", " ", 0},
      {" ", "poly", 1}, {" ", "Poly", 0}, {" ", "poly ", 0}, {"slow", "poly", 1},
  };
  for (const Case& c : cases) {
    Params params;
    params.score_mode = c.score_mode;
    params.box_shape = c.box_shape;
    const Found f = run(ell_map(), params);
    EXPECT_EQ(f.points.size(), c.boxes) << '"' << c.score_mode << "\" \"" << c.box_shape << '"';
    if (!f.scores.empty()) {
      EXPECT_EQ(f.scores[0], 1.0f);
    }
  }
}

TEST(DbnetPostprocess, PolygonPathGivesAnUprightBoxAroundTheExpandedPolygon) {
  Params params;
  params.box_shape = "poly";
  const Found f = run(ell_map(), params);
  ASSERT_EQ(f.points.size(), 1u);
  const Points& p = f.points[0];
  // Top-left, top-right, bottom-left, bottom-right of a box somewhat larger than the L.
  EXPECT_LT(p[0], 10);
  EXPECT_LT(p[1], 10);
  EXPECT_GT(p[2], 59);
  EXPECT_EQ(p[3], p[1]);
  EXPECT_EQ(p[4], p[0]);
  EXPECT_GT(p[5], 59);
  EXPECT_EQ(p[6], p[2]);
  EXPECT_EQ(p[7], p[5]);
  EXPECT_GE(p[0], 0);
  EXPECT_LE(p[6], 79);
}

TEST(DbnetPostprocess, DilationJoinsRegionsOnePixelApart) {
  const ProbMap m = ProbMap(80, 40).fill(10, 10, 30, 20, 0.9f).fill(31, 10, 50, 20, 0.9f);
  EXPECT_EQ(run(m).points.size(), 2u);
  Params params;
  params.dilate_mask = true;
  const Found f = run(m, params);
  ASSERT_EQ(f.points.size(), 1u);
  // The dilated region spans columns 10 to 50 and rows 10 to 20 (it grows right and down);
  // the score counts the new zeros: 390 of its 451 pixels hold 0.9. Unclip distance 6.
  EXPECT_EQ(f.points[0], (Points{4, 4, 56, 4, 4, 26, 56, 26}));
  EXPECT_FLOAT_EQ(f.scores[0], 0.9f * 390.0f / 451.0f);
}

TEST(DbnetPostprocess, OnlyTheFirst1000OutlinesAreExamined) {
  // 35 x 32 separate 4 x 4 regions, each of which alone gives one box.
  ProbMap m(280, 256);
  for (int gy = 0; gy < 32; ++gy)
    for (int gx = 0; gx < 35; ++gx) m.fill(8 * gx + 2, 8 * gy + 2, 8 * gx + 6, 8 * gy + 6, 0.9f);
  const Found f = run(m);
  ASSERT_EQ(f.points.size(), 1000u);
  for (const Points& p : f.points) {
    EXPECT_EQ(p[2] - p[0], 5);
    EXPECT_EQ(p[5] - p[1], 5);
  }
}

TEST(DbnetPostprocess, OutOfRangeProbabilitiesAreSaturated) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Above 1: the byte saturates to 255, the score is the mean of the values as given.
  Found f = run(ProbMap(100, 100).fill(20, 30, 60, 50, 5.0f));
  ASSERT_EQ(f.points.size(), 1u);
  EXPECT_EQ(f.scores[0], 5.0f);
  // Below 0 and NaN: no text.
  EXPECT_TRUE(run(ProbMap(100, 100).fill(20, 30, 60, 50, -3.0f)).points.empty());
  EXPECT_TRUE(run(ProbMap(100, 100).fill(20, 30, 60, 50, nan)).points.empty());
  // One NaN pixel inside a 40 x 20 region of ones: a hole scored as 0, not a NaN score.
  f = run(ProbMap(100, 100).fill(20, 30, 60, 50, 1.0f).fill(40, 40, 41, 41, nan));
  ASSERT_EQ(f.points.size(), 1u);
  EXPECT_FLOAT_EQ(f.scores[0], 799.0f / 800.0f);
}

// Scores are means of the raw map: a row of 2.0 in a 10 x 10 region of 0.5 gives 0.65, above
// the threshold of 0.6, where values held to 1 would give 0.55 and drop the box.
TEST(DbnetPostprocess, ScoresAreMeansOfTheRawValues) {
  const Found f = run(ProbMap(60, 60).fill(20, 30, 30, 40, 0.5f).fill(20, 35, 30, 36, 2.0f));
  ASSERT_EQ(f.points.size(), 1u);
  EXPECT_FLOAT_EQ(f.scores[0], 0.65f);
}

// Unclip ratios far beyond any use neither exhaust the memory nor throw: the box is bounded by
// the map.
TEST(DbnetPostprocess, HugeUnclipRatiosGiveBoxesInsideTheMap) {
  for (const float ratio : {1e18f, 1e19f, 1e30f}) {
    SCOPED_TRACE(ratio);
    Params params;
    params.unclip_ratio = ratio;
    Found f;
    ASSERT_NO_THROW(f = run(ProbMap(100, 100).fill(20, 30, 60, 50, 1.0f), params));
    ASSERT_EQ(f.points.size(), 1u);
    for (int v : f.points[0]) {
      EXPECT_GE(v, 0);
      EXPECT_LE(v, 99);
    }
  }
}

}  // namespace
