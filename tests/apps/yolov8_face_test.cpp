// YOLOv8_face: the centred letterbox, the grid strides, the decoding of rigged heads (the cell
// example, clamped edges, a non-square grid, overflowing bins, heads it cannot read), the
// suppression, and detect end to end on the rigged face models with its printed lines.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "app_test_support.hpp"
#include "yolov8face.hpp"

using namespace apps_test;
using morvane::kavra::DataType;
using morvane::kavra::Dim2d;
using morvane::kavra::Layout;
using morvane::kavra::Rect;
using morvane::kavra::Shape;
using morvane::kavra::Tensor;

namespace {

// Compared through EXPECT_TRUE(a == b) with text() as the message: EXPECT_EQ calls == from inside
// gtest's templates, where an operator of this unnamed namespace is not found.
bool operator==(const Rect& a, const Rect& b) {
  return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.x == b.size.x && a.size.y == b.size.y;
}

std::string text(const Rect& r) {
  return "(" + std::to_string(r.origin.x) + ", " + std::to_string(r.origin.y) + ", " +
         std::to_string(r.size.x) + ", " + std::to_string(r.size.y) + ")";
}

// Pairs have both == and a gtest printer, so whole landmark lists can go into one EXPECT_EQ and a
// failure shows the coordinates.
std::vector<std::pair<int, int>> pairs(const std::vector<Dim2d>& points) {
  std::vector<std::pair<int, int>> p;
  for (const auto& d : points) p.emplace_back(d.x, d.y);
  return p;
}

// Loads a model that must load without a word on stderr. gtest allows one stderr capture at a
// time, so call this before starting another one. The overlap threshold is fixed at 0.5, which the
// suppression test relies on.
std::unique_ptr<YOLOv8_face> load(const std::string& name, float conf = 0.45f) {
  testing::internal::CaptureStderr();
  auto f = std::make_unique<YOLOv8_face>(test_model(name), conf, 0.5f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  return f;
}

// --- The letterbox -----------------------------------------------------------------------------

struct LetterboxCase {
  const char* name;
  int columns, rows;  // picture
  int scaled_columns, scaled_rows, pad_w, pad_h;
  // Picture size over scaled size, the inverse of the ratios that detect prints: 1280 / 640 = 2
  // here, 0.5 in the printed line. The two differ when a side is held at one pixel: 1000 x 1 gives
  // 1000 / 640 = 1.5625 across but 1 / 1 = 1 down.
  float ratio_w, ratio_h;
};

// gtest finds PrintTo through the parameter's type and shows the name in place of the struct's raw
// bytes.
void PrintTo(const LetterboxCase& c, std::ostream* os) { *os << c.name; }

class FaceLetterboxTable : public testing::TestWithParam<LetterboxCase> {};

TEST_P(FaceLetterboxTable, CentresTheScaledPicture) {
  const LetterboxCase& c = GetParam();
  // Rows come before columns, while the table lists columns first. All four arguments are plain
  // numbers, so a swap would compile; the wide and tall rows would catch it.
  const FaceLetterbox b = face_letterbox(c.rows, c.columns, 640, 640);
  EXPECT_EQ(b.scaled_columns, c.scaled_columns);
  EXPECT_EQ(b.scaled_rows, c.scaled_rows);
  EXPECT_EQ(b.pad_w, c.pad_w);
  EXPECT_EQ(b.pad_h, c.pad_h);
  // Exact comparison is possible because the expected ratios are binary fractions, such as 1.5625
  // = 25 / 16 and 4.6875 = 75 / 16.
  EXPECT_EQ(b.ratio_w, c.ratio_w);
  EXPECT_EQ(b.ratio_h, c.ratio_h);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, FaceLetterboxTable,
    testing::Values(LetterboxCase{"Wide1280x720", 1280, 720, 640, 360, 0, 140, 2.0f, 2.0f},
                    LetterboxCase{"Tall720x1280", 720, 1280, 360, 640, 140, 0, 2.0f, 2.0f},
                    LetterboxCase{"Small100x100", 100, 100, 640, 640, 0, 0, 0.15625f, 0.15625f},
                    LetterboxCase{"Odd1000x700", 1000, 700, 640, 448, 0, 96, 1.5625f, 1.5625f},
                    LetterboxCase{"InputSize", 640, 640, 640, 640, 0, 0, 1.0f, 1.0f},
                    // 1000 x 0.64 = 0.64 rows would be none: it keeps one, centred.
                    LetterboxCase{"ThinOneRow", 1000, 1, 640, 1, 0, 319, 1.5625f, 1.0f},
                    LetterboxCase{"ThinOneColumn", 1, 3000, 1, 640, 319, 0, 1.0f, 4.6875f}),
    [](const testing::TestParamInfo<LetterboxCase>& info) { return std::string(info.param.name); });

struct StrideCase {
  int input_height, grid_rows, stride;
};

TEST(FaceStride, InputHeightOverGridRowsRoundedUp) {
  // 600 / 80 = 7.5 is the row that tells rounding up (8) from cutting off (7). A head with no rows
  // gives stride 0 instead of a division by zero.
  for (const StrideCase& c :
       {StrideCase{640, 80, 8}, StrideCase{640, 40, 16}, StrideCase{640, 20, 32}, StrideCase{600, 40, 15},
        StrideCase{600, 80, 8}, StrideCase{384, 48, 8}, StrideCase{384, 12, 32}, StrideCase{640, 0, 0}}) {
    EXPECT_EQ(face_stride(c.input_height, c.grid_rows), c.stride) << c.input_height << " / " << c.grid_rows;
  }
}

// --- Head decoding -----------------------------------------------------------------------------

constexpr int kLogit = 64;
constexpr int kLandmark0 = 65;

struct Cell {
  int channel, row, column;
  float value;
};

// A head [1, C, G, Q]: every distance bin 0 (each distance 7.5 strides), face logit -8, then
// `cells` written over.
Tensor face_head(Shape shape, const std::vector<Cell>& cells) {
  Tensor t(shape, Layout::none, DataType::float32, "");
  std::vector<float> v(t.item_count(), 0.0f);
  // Heads that are malformed on purpose pass through here as well: shapes with fewer than four
  // entries, or with a zero in them, must not reach shape[2], shape[3] or the fill.
  if (shape.size() == 4 && shape[1] > kLogit && !v.empty()) {
    const size_t plane = static_cast<size_t>(shape[2]) * shape[3];
    // Logit -8 is a score of about 0.0003, below the usual threshold 0.45. Left at 0, each
    // background cell would score 0.5 and become a candidate.
    std::fill_n(v.begin() + kLogit * plane, plane, -8.0f);
  }
  // Row-major index in batch 0: channel 64, row 40, column 20 of an 80 x 80 grid is (64 x 80 + 40)
  // x 80 + 20 = 412820. Cells are written in list order, so a later one replaces an earlier one at
  // the same place. Positions are not checked against the shape.
  for (const Cell& c : cells)
    v[(static_cast<size_t>(c.channel) * shape[2] + c.row) * shape[3] + c.column] = c.value;
  if (!v.empty()) t.assign(static_cast<const void*>(v.data()), v.size() * sizeof(float));
  return t;
}

// The cells of one face at (row, column): logit 2, landmark 0 at raw (0.5, 0.25), distance
// bins of the four sides set to `bins` (all equal: 7.5 strides each).
std::vector<Cell> face_at(int row, int column, float bins = 0.0f) {
  std::vector<Cell> cells = {
      {kLogit, row, column, 2.0f}, {kLandmark0, row, column, 0.5f}, {kLandmark0 + 1, row, column, 0.25f}};
  // Equal bins get a share of 1/16 each whatever their value, and the mean of the bin numbers 0 to
  // 15 is 7.5. That is why `bins` can be 0, 100 or -200 without moving the box.
  for (int c = 0; c < 64; ++c) cells.push_back({c, row, column, bins});
  return cells;
}

// Height comes before width in each pair, the order in which propose() hands the values on.
// LetterboxCase has them the other way round.
struct Geometry {
  int rows, columns;
  float ratio_h, ratio_w;
  int pad_h, pad_w;
};

// A 1280 x 720 picture in a 640 x 640 input: ratios 2, 140 grey rows above.
const Geometry kWide{720, 1280, 2.0f, 2.0f, 140, 0};
const Geometry kSquare{640, 640, 1.0f, 1.0f, 0, 0};

// The three vectors run in parallel: entry i of each belongs to the same candidate.
struct Proposals {
  std::vector<Rect> boxes;
  std::vector<float> scores;
  std::vector<std::vector<Dim2d>> landmarks;
  std::string err;
};

// Runs the decoding of one head alone, without inference or suppression, so the result holds the
// raw candidates. The geometry is passed in by hand and need not come from a real picture.
Proposals propose(const YOLOv8_face& faces, const Tensor& head, const Geometry& g) {
  Proposals p;
  testing::internal::CaptureStderr();
  faces.generate_proposal(head, p.boxes, p.scores, p.landmarks, g.rows, g.columns, g.ratio_h, g.ratio_w,
                          g.pad_h, g.pad_w);
  p.err = testing::internal::GetCapturedStderr();
  return p;
}

struct ProposalCase {
  const char* name;
  Shape shape;
  std::vector<Cell> cells;
  Geometry geometry;
  Rect box;
  std::vector<std::pair<int, int>> landmarks;
};

void PrintTo(const ProposalCase& c, std::ostream* os) { *os << c.name; }

class FaceProposalTable : public testing::TestWithParam<ProposalCase> {};

TEST_P(FaceProposalTable, DecodesTheOneFaceOfTheHead) {
  const ProposalCase& c = GetParam();
  // Loaded once, by the first row that runs, and shared by the rest of the table. The load
  // finishes its own stderr capture before propose() starts another.
  static const auto faces = load("face_rig");  // input height 640
  const Proposals p = propose(*faces, face_head(c.shape, c.cells), c.geometry);
  EXPECT_EQ(p.err, "");
  ASSERT_EQ(p.boxes.size(), 1u);
  ASSERT_EQ(p.scores.size(), 1u);
  ASSERT_EQ(p.landmarks.size(), 1u);
  EXPECT_TRUE(p.boxes[0] == c.box) << text(p.boxes[0]);
  // Logit 2 through the logistic function, about 0.881; the score is a probability, not the raw
  // logit.
  EXPECT_FLOAT_EQ(p.scores[0], 1.0f / (1.0f + std::exp(-2.0f)));
  EXPECT_EQ(pairs(p.landmarks[0]), c.landmarks);
}

// Landmarks 1..4 have raw values 0: x = ratio_w (s j - pad_w), y = ratio_h (s i - pad_h).
std::vector<std::pair<int, int>> landmarks(std::pair<int, int> first, std::pair<int, int> rest) {
  return {first, rest, rest, rest, rest};
}

INSTANTIATE_TEST_SUITE_P(
    Heads, FaceProposalTable,
    testing::Values(
        // Stride 8, every distance 60: (164 - 60, 324 - 60 - 140) x 2; landmark (0.5, 0.25)
        // gives (8 (1 + 20), 8 (0.5 + 40) - 140) x 2.
        ProposalCase{"CellExample",
                     {1, 80, 80, 80},
                     face_at(40, 20),
                     kWide,
                     {{208, 248}, {240, 240}},
                     landmarks({336, 368}, {320, 360})},
        // y1 = -232: the near edge is clamped to 0, the far one stays at 8.
        ProposalCase{"NearEdgeClamped",
                     {1, 80, 80, 80},
                     face_at(10, 20),
                     kWide,
                     {{208, 0}, {240, 8}},
                     landmarks({336, -112}, {320, -120})},
        // x2 = (0.5 + 79 + 7.5) x 8 x 2 = 1392: the far edge is clamped to column 1279.
        ProposalCase{"FarEdgeClamped",
                     {1, 80, 80, 80},
                     face_at(40, 79),
                     kWide,
                     {{1152, 248}, {127, 240}},
                     landmarks({1280, 368}, {1264, 360})},
        ProposalCase{"FortyRowHead",
                     {1, 80, 40, 40},
                     face_at(20, 10),
                     kSquare,
                     {{48, 208}, {240, 240}},
                     landmarks({176, 328}, {160, 320})},
        // Two rows of three columns (stride 320): rows and columns are walked separately.
        ProposalCase{"NonSquareGrid",
                     {1, 80, 2, 3},
                     face_at(1, 2),
                     kSquare,
                     {{0, 0}, {639, 639}},
                     landmarks({960, 480}, {640, 320})},
        // More channels than the layout: the extra ones are not read.
        ProposalCase{"WiderHead",
                     {1, 96, 80, 80},
                     face_at(40, 20),
                     kWide,
                     {{208, 248}, {240, 240}},
                     landmarks({336, 368}, {320, 360})},
        // e^100 overflows float: the bins are taken again less their maximum, 7.5 strides.
        ProposalCase{"OverflowingBins",
                     {1, 80, 80, 80},
                     face_at(40, 20, 100.0f),
                     kWide,
                     {{208, 248}, {240, 240}},
                     landmarks({336, 368}, {320, 360})},
        // e^-200 underflows to 0: the same.
        ProposalCase{"UnderflowingBins",
                     {1, 80, 80, 80},
                     face_at(40, 20, -200.0f),
                     kWide,
                     {{208, 248}, {240, 240}},
                     landmarks({336, 368}, {320, 360})}),
    [](const testing::TestParamInfo<ProposalCase>& info) { return std::string(info.param.name); });

TEST(FaceProposal, OverflowInOneSideLeavesTheOthersAsTheyAre) {
  const auto faces = load("face_rig");
  // face_at() already wrote 0 to channel 3; the cell pushed afterwards wins because face_head()
  // writes in list order. e^1000 is infinite in float and would turn the left side into infinity
  // over infinity, while the other three sides have ordinary sums.
  std::vector<Cell> cells = face_at(40, 20);
  // Left bins 1000 at bin 3 and 0 elsewhere: all weight on bin 3 once the maximum is taken out.
  cells.push_back({3, 40, 20, 1000.0f});
  const Proposals p = propose(*faces, face_head({1, 80, 80, 80}, cells), kWide);
  ASSERT_EQ(p.boxes.size(), 1u);
  // d_left = 24: x1 = (164 - 24) x 2 = 280; the right edge stays at 448.
  EXPECT_TRUE(p.boxes[0] == (Rect{{280, 248}, {168, 240}})) << text(p.boxes[0]);
}

TEST(FaceProposal, OnlyScoresAboveTheThresholdAreCandidates) {
  const float score = 1.0f / (1.0f + std::exp(-2.0f));
  const Tensor head = face_head({1, 80, 80, 80}, face_at(40, 20));
  // The test is strict: a score equal to the threshold is no candidate, while one float step lower
  // lets it in. This needs the score above to be computed just as the decoder does it, down to the
  // last bit.
  EXPECT_TRUE(propose(*load("face_rig", score), head, kWide).boxes.empty());
  EXPECT_EQ(propose(*load("face_rig", std::nextafter(score, 0.0f)), head, kWide).boxes.size(), 1u);
}

// Background cells skip the logistic function below a bound under the threshold's logit; every
// cell near it must still get the exact test: the candidates equal the reference formula's.
TEST(FaceProposal, ScoreTestMatchesTheLogisticFunctionNearTheThreshold) {
  // 64 x 64 = 4096 cells, each of which gets its own logit below, so nothing of face_head()'s -8
  // background is left to disturb the count.
  const int grid = 64;
  for (const float conf : {0.45f, 0.5f, 0.01f, 0.999f, 0.0005f, 0.9995f, 0.0f, 1.0f}) {
    // The logit at which the score equals conf. For conf 0 it is minus infinity and for conf 1
    // plus infinity; these two rounds use 0 as their centre instead.
    const float bound = std::log(conf / (1.0f - conf));
    std::vector<Cell> cells;
    std::vector<float> logits;
    const float centre = std::isfinite(bound) ? bound : 0.0f;
    for (int k = 0; k < grid * grid; ++k) {
      // Half the cells step through the threshold's logit ulp by ulp, the others sweep wider.
      float x = centre;
      // k = 1024 is the centre itself, and the steps reach 1024 floats below and 1023 above it.
      // The second half covers the centre -2.048 to +2.046 in steps of 0.002.
      if (k < 2048) {
        for (int u = 0; u < std::abs(k - 1024); ++u) x = std::nextafter(x, k < 1024 ? -1e9f : 1e9f);
      } else {
        x = centre + static_cast<float>(k - 3072) * 0.002f;
      }
      cells.push_back({kLogit, k / grid, k % grid, x});
      logits.push_back(x);
    }
    size_t expected = 0;
    // The plain formula with the same strict comparison, applied to each logit. A shortcut that
    // drops or adds even one cell changes the count.
    for (float x : logits) expected += conf < 1.0f / (1.0f + std::exp(-x));
    FaceHeadDecoding decoding{640, conf, 1, 16};
    std::vector<Rect> boxes;
    std::vector<float> scores;
    std::vector<std::vector<Dim2d>> points;
    // Calls the decoder directly, so that each threshold needs only a new FaceHeadDecoding and no
    // model load.
    decode_face_head(decoding, face_head({1, 80, grid, grid}, cells), boxes, scores, points,
                     face_letterbox(640, 640, 640, 640));
    EXPECT_EQ(boxes.size(), expected) << conf;
    // Makes sure that the sweep really crosses the threshold: with cells on one side only, the
    // counts could agree without testing the limit. For conf 0 and 1 there is no crossing, so the
    // check is left out.
    if (std::isfinite(bound)) {
      EXPECT_GT(expected, 0u) << conf;
      EXPECT_LT(expected, logits.size()) << conf;
    }
  }
}

TEST(FaceProposal, CandidatesInRowMajorOrderAcrossHeads) {
  const auto faces = load("face_rig");
  std::vector<Cell> cells = face_at(3, 70);
  const std::vector<Cell> second = face_at(5, 1);
  cells.insert(cells.end(), second.begin(), second.end());
  const Proposals p = propose(*faces, face_head({1, 80, 80, 80}, cells), kSquare);
  ASSERT_EQ(p.boxes.size(), 2u);
  // (70 + 0.5) x 8 - 60 = 504. The second face has (1 + 0.5) x 8 - 60 = -48, which is clamped to
  // 0.
  EXPECT_EQ(p.boxes[0].origin.x, 504);  // row 3 first, though its column is the later one
  EXPECT_EQ(p.boxes[1].origin.x, 0);
}

struct BadHeadCase {
  const char* name;
  Shape shape;
  std::string shape_text;
};

void PrintTo(const BadHeadCase& c, std::ostream* os) { *os << c.name; }

class FaceBadHeadTable : public testing::TestWithParam<BadHeadCase> {};

TEST_P(FaceBadHeadTable, IsSkippedWithOneErrorLine) {
  const BadHeadCase& c = GetParam();
  static const auto faces = load("face_rig");
  // No cells may be given here: face_head() would index them with shape[2] and shape[3], which the
  // shorter shapes do not have.
  const Proposals p = propose(*faces, face_head(c.shape, {}), kWide);
  EXPECT_TRUE(p.boxes.empty());
  EXPECT_EQ(p.err,
            "Error: face head " + c.shape_text +
                " skipped: the shape should be [1, 80 channels or more, grid rows, grid columns] with at "
                "least one cell\n");
}

// The channel limit is probed one below it, at 79. The shape [1, 80, 6400] holds as many values as
// an 80 x 80 grid but is still refused, so the number of entries counts and not just the number of
// values. The empty shape requires that this number is checked before an entry is read.
INSTANTIATE_TEST_SUITE_P(Heads, FaceBadHeadTable,
                         testing::Values(BadHeadCase{"TooFewChannels", {1, 79, 80, 80}, "[1, 79, 80, 80]"},
                                         BadHeadCase{"NoRows", {1, 80, 0, 80}, "[1, 80, 0, 80]"},
                                         BadHeadCase{"NoColumns", {1, 80, 80, 0}, "[1, 80, 80, 0]"},
                                         BadHeadCase{"NoBatch", {0, 80, 4, 4}, "[0, 80, 4, 4]"},
                                         BadHeadCase{"ThreeEntries", {1, 80, 6400}, "[1, 80, 6400]"},
                                         BadHeadCase{"NoShape", {}, "[]"}),
                         [](const testing::TestParamInfo<BadHeadCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(FaceSoftmax, SharesSumToOneAndSurviveOverflow) {
  const auto faces = load("face_rig");
  struct Case {
    std::vector<float> in;
    std::vector<float> out;
  };
  // e^100 is beyond the float range, so the plain sum is infinite; e^-200 is 0 in float, so the
  // plain sum is 0 and the division is 0 / 0. Less the maximum, both inputs become 0, 0 and give
  // 0.5 each. In the row with 1000 the others become e^-1000 = 0, so the shares are exactly 1 and
  // 0.
  for (const Case& c :
       {Case{{0.0f, 0.0f, 0.0f, 0.0f}, {0.25f, 0.25f, 0.25f, 0.25f}}, Case{{100.0f, 100.0f}, {0.5f, 0.5f}},
        Case{{1000.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}}, Case{{-200.0f, -200.0f}, {0.5f, 0.5f}}}) {
    std::vector<float> out(c.in.size());
    faces->softmax_(c.in.data(), out.data(), static_cast<int>(c.in.size()));
    EXPECT_EQ(out, c.out) << c.in[0];
  }
  // Ordinary values: e^x / sum, no maximum taken out.
  const float in[2] = {1.0f, 2.0f};
  float out[2];
  faces->softmax_(in, out, 2);
  const float sum = std::exp(1.0f) + std::exp(2.0f);
  // Compared bit for bit with the plain formula: taking the maximum out first is equal on paper
  // but can round differently in the last place.
  EXPECT_EQ(out[0], std::exp(1.0f) / sum);
  EXPECT_EQ(out[1], std::exp(2.0f) / sum);
}

TEST(FaceOverlap, IntersectionAndIou) {
  struct Case {
    Rect a, b;
    int inter;
    float iou;
  };
  // A shift by 5 shares 5 x 10 = 50 of 100 + 100 - 50 = 150. Boxes that only touch at x = 10 share
  // nothing. In the last row 2147483000 + 2000 lies past the largest 32-bit int, so the far edge
  // has to be worked out in a wider type for the area to come out as 20000.
  for (const Case& c : {Case{{{0, 0}, {10, 10}}, {{5, 0}, {10, 10}}, 50, 50.0f / 150.0f},
                        Case{{{0, 0}, {10, 10}}, {{10, 0}, {10, 10}}, 0, 0.0f},
                        Case{{{0, 0}, {10, 10}}, {{20, 20}, {5, 5}}, 0, 0.0f},
                        Case{{{0, 0}, {10, 10}}, {{0, 0}, {10, 10}}, 100, 1.0f},
                        Case{{{2147483000, 0}, {2000, 10}}, {{2147483000, 0}, {2000, 10}}, 20000, 1.0f}}) {
    EXPECT_EQ(intersection_area(c.a, c.b), c.inter) << text(c.a) << text(c.b);
    EXPECT_EQ(iou(c.a, c.b), c.iou) << text(c.a) << text(c.b);
  }
  // Two empty boxes have a union of 0, and 0 / 0 is NaN. NaN equals nothing, itself included, so
  // this case cannot sit in the table above.
  EXPECT_TRUE(std::isnan(iou(Rect{{3, 3}, {0, 0}}, Rect{{3, 3}, {0, 0}})));
}

TEST(FaceNms, DropsTheLowerScoredOfOverlappingFaces) {
  const auto faces = load("face_rig");
  // Two equal faces, and one that overlaps the first by exactly the threshold 0.5 (it survives).
  std::vector<Rect> boxes = {{{0, 0}, {10, 10}}, {{0, 0}, {10, 10}}, {{0, 0}, {15, 10}}, {{100, 0}, {5, 5}}};
  std::vector<float> scores = {0.8f, 0.9f, 0.7f, 0.6f};
  std::vector<int> kept;
  // Box 1 has the highest score and is kept first; box 0 equals it and goes, although it comes
  // earlier in the list. The result holds indices into the input vectors, not boxes.
  faces->NMSBoxes(boxes, scores, kept);
  EXPECT_EQ(kept, (std::vector<int>{1, 3}));  // 2 overlaps box 1 by 100 / 150
  boxes[2] = {{0, 0}, {20, 10}};              // 100 / 200 = 0.5: at the threshold
  // Emptied so that the second result stands alone, whatever NMSBoxes does with earlier entries.
  kept.clear();
  faces->NMSBoxes(boxes, scores, kept);
  EXPECT_EQ(kept, (std::vector<int>{1, 2, 3}));
}

// --- detect on the rigged models ---------------------------------------------------------------

const std::regex kDetectLines(
    "ratio_h:([0-9.]+),ratiow:([0-9.]+)\n([0-9]+)\nresize time:[0-9]+ms\nbn time:[0-9]+ms\n"
    "inference time:[0-9]+ms\npost process time:[0-9]+ms\n");

struct Detected {
  std::vector<YOLOv8_face::Face_obj> faces;
  std::string out;
  std::string err;
};

// The picture is passed by value, but a cv::Mat copy shares its pixels: a write inside
// YOLOv8_face::detect would show in the caller's picture, which the last test of this file depends
// on. Both streams are captured here, so the caller must not hold a capture of its own.
Detected detect(YOLOv8_face& faces, cv::Mat picture) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Detected d;
  d.faces = faces.detect(picture);
  d.out = testing::internal::GetCapturedStdout();
  d.err = testing::internal::GetCapturedStderr();
  return d;
}

struct DetectCase {
  const char* name;
  std::string model;
  int columns, rows;
  std::string ratio_line;
  // Boxes in picture pixels, after the padding is taken off and the ratios are applied.
  Rect a, b;
  std::pair<int, int> a_landmark0;
};

void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }

class FaceDetectTable : public testing::TestWithParam<DetectCase> {};

// Face A (logit 2, landmark k at raw (0.5 + 0.5 k, 0.25 + 0.5 k)) and face B (logit 1) of the
// rigged heads, mapped into pictures of several sizes.
TEST_P(FaceDetectTable, FacesMapBackIntoThePicture) {
  const DetectCase& c = GetParam();
  auto faces = load(c.model);
  const Detected d = detect(*faces, cv::Mat(c.rows, c.columns, CV_8UC3, cv::Scalar(10, 20, 30)));
  std::smatch m;
  ASSERT_TRUE(std::regex_match(d.out, m, kDetectLines)) << d.out;
  EXPECT_EQ("ratio_h:" + m[1].str() + ",ratiow:" + m[2].str(), c.ratio_line);
  EXPECT_EQ(m[3].str(), "2");
  EXPECT_EQ(d.err, "");
  // The face with the higher score, A, comes first. The ASSERT guards the reads of both entries.
  ASSERT_EQ(d.faces.size(), 2u);
  EXPECT_FLOAT_EQ(d.faces[0].score, 1.0f / (1.0f + std::exp(-2.0f)));
  EXPECT_TRUE(d.faces[0].box == c.a) << text(d.faces[0].box);
  ASSERT_EQ(d.faces[0].landmarks.size(), 5u);
  EXPECT_EQ(d.faces[0].landmarks[0].x, c.a_landmark0.first);
  EXPECT_EQ(d.faces[0].landmarks[0].y, c.a_landmark0.second);
  EXPECT_FLOAT_EQ(d.faces[1].score, 1.0f / (1.0f + std::exp(-1.0f)));
  EXPECT_TRUE(d.faces[1].box == c.b) << text(d.faces[1].box);
}

// In input pixels, face A is 120 x 120 at (104, 264). Wide: 104 x 2 = 208 and (264 - 140) x 2 =
// 248. Tall: (104 - 140) x 2 = -72 is clamped to 0 and the far edge is (224 - 140) x 2 = 168. In
// the 100 x 100 picture the edges are 16.25 and 35: the origin is cut to 16 and the width 18.75 to
// 18, so the size is taken before the origin is rounded. Face B reaches the last column in each
// row.
INSTANTIATE_TEST_SUITE_P(
    Pictures, FaceDetectTable,
    testing::Values(DetectCase{"Wide1280x720",
                               "face_rig",
                               1280,
                               720,
                               "ratio_h:0.5,ratiow:0.5",
                               {{208, 248}, {240, 240}},
                               {{512, 0}, {767, 424}},
                               {336, 368}},
                    DetectCase{"Tall720x1280",
                               "face_rig",
                               720,
                               1280,
                               "ratio_h:0.5,ratiow:0.5",
                               {{0, 528}, {168, 240}},
                               {{232, 0}, {487, 704}},
                               {56, 648}},
                    DetectCase{"Small100x100",
                               "face_rig",
                               100,
                               100,
                               "ratio_h:6.4,ratiow:6.4",
                               {{16, 41}, {18, 18}},
                               {{40, 0}, {59, 55}},
                               {26, 50}},
                    DetectCase{"InputSize",
                               "face_rig",
                               640,
                               640,
                               "ratio_h:1,ratiow:1",
                               {{104, 264}, {120, 120}},
                               {{256, 0}, {383, 352}},
                               {168, 324}},
                    // The rigged heads under the committed metafile meta/yolov8_face.json.
                    DetectCase{"CommittedMetafile",
                               "face_meta",
                               1280,
                               720,
                               "ratio_h:0.5,ratiow:0.5",
                               {{208, 248}, {240, 240}},
                               {{512, 0}, {767, 424}},
                               {336, 368}},
                    // Input 384 x 640, heads 48 x 80, 24 x 40 and 12 x 20: not square.
                    DetectCase{"WideInput",
                               "face_wide",
                               640,
                               384,
                               "ratio_h:1,ratiow:1",
                               {{104, 136}, {120, 120}},
                               {{256, 0}, {383, 352}},
                               {168, 196}}),
    [](const testing::TestParamInfo<DetectCase>& info) { return std::string(info.param.name); });

TEST(FaceDetect, BgrPictureGivesTheLinesAndFacesOfItsRgbCopy) {
  auto faces = load("face_rig");
  BgrAndRgb picture = random_bgr_and_rgb(cv::Size(1280, 720), 7);
  const Detected want = detect(*faces, picture.rgb);
  testing::internal::CaptureStdout();
  const std::vector<YOLOv8_face::Face_obj> got = faces->detect_bgr(picture.bgr);
  const std::string out = testing::internal::GetCapturedStdout();
  std::smatch a, b;
  ASSERT_TRUE(std::regex_match(want.out, a, kDetectLines)) << want.out;
  ASSERT_TRUE(std::regex_match(out, b, kDetectLines)) << out;
  // Only the two ratios and the count are compared; the four times differ from run to run.
  for (size_t k = 1; k <= 3; ++k) EXPECT_EQ(a[k].str(), b[k].str()) << k;
  ASSERT_EQ(got.size(), want.faces.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_TRUE(got[i].box == want.faces[i].box) << i;
    EXPECT_EQ(got[i].score, want.faces[i].score) << i;
    EXPECT_EQ(pairs(got[i].landmarks), pairs(want.faces[i].landmarks)) << i;
  }
}

// The canvas made ahead (on another thread, in the video loop) is the centred letterbox of the
// RGB copy, and detecting with it gives what detect_bgr() gives making it itself; a canvas that
// cannot be the picture's is made again.
TEST(FaceDetect, CanvasMadeAheadIsTheLetterboxOfTheRgbCopy) {
  auto faces = load("face_rig");
  // Reduces a run to one string of ratios, count, boxes and scores, leaving out the times, so that
  // two runs can be compared with a single EXPECT_EQ. A null canvas selects the overload that
  // makes the canvas itself.
  const auto lines_and_faces = [&](cv::Mat& picture, const cv::Mat* canvas) {
    testing::internal::CaptureStdout();
    const std::vector<YOLOv8_face::Face_obj> got =
        canvas != nullptr ? faces->detect_bgr(picture, *canvas) : faces->detect_bgr(picture);
    const std::string out = testing::internal::GetCapturedStdout();
    std::smatch m;
    EXPECT_TRUE(std::regex_match(out, m, kDetectLines)) << out;
    // After a failed match m is empty; the raw output then takes its place, so that the comparison
    // shows what was printed.
    std::string seen = m.size() > 3 ? m[1].str() + " " + m[2].str() + " " + m[3].str() : out;
    for (const auto& f : got) seen += " " + text(f.box) + " " + std::to_string(f.score);
    return seen;
  };
  for (const cv::Size size : {cv::Size(1280, 720), cv::Size(301, 777), cv::Size(640, 640)}) {
    SCOPED_TRACE(size);
    BgrAndRgb picture = random_bgr_and_rgb(size, 11);
    const cv::Mat canvas = faces->letterbox_bgr(picture.bgr);
    const FaceLetterbox lb = face_letterbox(size.height, size.width, 640, 640);
    // The reference canvas, built by hand: grey 128 all over, then the resized RGB copy placed at
    // the padding offsets. The picture given to letterbox_bgr() is the BGR one, so the channel
    // swap is tested as well.
    cv::Mat want(640, 640, CV_8UC3, cv::Scalar(128, 128, 128)), resized;
    cv::resize(picture.rgb, resized, cv::Size(lb.scaled_columns, lb.scaled_rows), 0, 0, cv::INTER_LINEAR);
    resized.copyTo(want(cv::Rect(lb.pad_w, lb.pad_h, lb.scaled_columns, lb.scaled_rows)));
    // The sizes have to agree first, because cv::norm throws on pictures of different size. A
    // maximum difference of 0 then means that every pixel is the same.
    ASSERT_EQ(canvas.size(), want.size());
    EXPECT_EQ(cv::norm(canvas, want, cv::NORM_INF), 0.0);
    const std::string expected = lines_and_faces(picture.bgr, nullptr);
    EXPECT_EQ(lines_and_faces(picture.bgr, &canvas), expected);
    // An empty canvas, one that is a column short and one with a single channel. Each has to be
    // replaced by a fresh one, so the result must equal that of the run without a canvas.
    for (const cv::Mat& unusable : {cv::Mat(), cv::Mat(640, 639, CV_8UC3), cv::Mat(640, 640, CV_8UC1)})
      EXPECT_EQ(lines_and_faces(picture.bgr, &unusable), expected);
  }
  // A picture that does not have three channels gives an empty canvas, which is one of the
  // unusable kinds above.
  EXPECT_TRUE(faces->letterbox_bgr(cv::Mat(8, 8, CV_8UC1, cv::Scalar(3))).empty());
}

TEST(FaceDetect, LandmarksInTheModelsOrder) {
  auto faces = load("face_rig");
  const Detected d = detect(*faces, cv::Mat(640, 640, CV_8UC3, cv::Scalar(0, 0, 0)));
  ASSERT_EQ(d.faces.size(), 2u);
  // Raw (0.5 + 0.5 k, 0.25 + 0.5 k) at row 40, column 20, stride 8.
  std::vector<std::pair<int, int>> expected;
  // x = (2 x (0.5 + 0.5 k) + 20) x 8 = 168 + 8 k, and y = (2 x (0.25 + 0.5 k) + 40) x 8 = 324 + 8
  // k. Each landmark has its own place, so a changed order would show.
  for (int k = 0; k < 5; ++k) expected.emplace_back(168 + 8 * k, 324 + 8 * k);
  EXPECT_EQ(pairs(d.faces[0].landmarks), expected);
  // The five landmarks of face B share one point, so only their number and place are tested, not
  // their order.
  const std::vector<std::pair<int, int>> b(5, {480, 96});
  EXPECT_EQ(pairs(d.faces[1].landmarks), b);
}

TEST(FaceDetect, PictureWithoutFacesPrintsCountZero) {
  // The threshold 0.95 lies above both rigged scores, about 0.881 for face A and 0.731 for face B.
  auto faces = load("face_rig", 0.95f);
  const Detected d = detect(*faces, cv::Mat(100, 100, CV_8UC3, cv::Scalar(0, 0, 0)));
  std::smatch m;
  ASSERT_TRUE(std::regex_match(d.out, m, kDetectLines)) << d.out;
  EXPECT_EQ(m[3].str(), "0");
  EXPECT_TRUE(d.faces.empty());
}

TEST(FaceDetect, ThinPictureStillDecodes) {
  auto faces = load("face_rig");
  // One row, 1000 columns: the rows come first. The scaled height of 0.64 is held at one row,
  // hence the printed ratio_h of 1 beside ratiow 0.64.
  const Detected d = detect(*faces, cv::Mat(1, 1000, CV_8UC3, cv::Scalar(0, 0, 0)));
  std::smatch m;
  ASSERT_TRUE(std::regex_match(d.out, m, kDetectLines)) << d.out;
  EXPECT_EQ("ratio_h:" + m[1].str() + ",ratiow:" + m[2].str(), "ratio_h:1,ratiow:0.64");
  // With a single row, both horizontal edges of a box can be clamped to row 0. Height 0 is
  // therefore allowed, a negative one is not.
  for (const auto& f : d.faces) EXPECT_GE(f.box.size.y, 0);
}

TEST(FaceDetect, ModelOfAnotherLayoutDecodesNothing) {
  // One output [1, 84, N]: not a face head. One error line, count 0.
  testing::internal::CaptureStderr();
  // Built directly because load() insists on a silent stderr; what the constructor prints for this
  // model is captured and dropped, so only detect's own error line is counted below.
  YOLOv8_face faces(test_model("yolov8_rig_det"), 0.45f, 0.5f);
  testing::internal::GetCapturedStderr();
  const Detected d = detect(faces, cv::Mat(64, 64, CV_8UC3, cv::Scalar(0, 0, 0)));
  std::smatch m;
  ASSERT_TRUE(std::regex_match(d.out, m, kDetectLines)) << d.out;
  EXPECT_EQ(m[3].str(), "0");
  EXPECT_EQ(std::count(d.err.begin(), d.err.end(), '\n'), 1) << d.err;
  EXPECT_EQ(d.err.rfind("Error: face head [1, 84, ", 0), 0u) << d.err;
}

TEST(FaceDetect, InputThatCannotBeWritten) {
  // load() also checks that this model loads without a message: the trouble shows only when the
  // input is written.
  auto faces = load("yolov8_rig_nolayout");
  const Detected d = detect(*faces, cv::Mat(64, 64, CV_8UC3, cv::Scalar(0, 0, 0)));
  EXPECT_TRUE(d.faces.empty());
  // The complete stdout: detection stops before the ratio, count and timing lines.
  EXPECT_EQ(d.out, "Error assigning input to tensor.\n");
  EXPECT_NE(d.err.find("E:Kavra: assign():"), std::string::npos) << d.err;
}

TEST(FaceDetect, PathsWithoutAModelExtensionLoadNothing) {
  // The extension has to be the end of the path and in lower case: ".KAVRA", a ".kavra" in a
  // directory name and ".nb.txt" are all refused.
  for (const std::string path : {"", "face.onnx", "face.KAVRA", "faces.kavra/model", "face.nb.txt"}) {
    testing::internal::CaptureStderr();
    YOLOv8_face faces(path, 0.45f, 0.5f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "model file is error!!!\n") << path;
    // An object whose model was refused can still be used: detect returns no faces and prints
    // nothing more, since the constructor has already reported the problem.
    const Detected d = detect(faces, cv::Mat(32, 32, CV_8UC3, cv::Scalar(0, 0, 0)));
    EXPECT_TRUE(d.faces.empty()) << path;
    EXPECT_EQ(d.out + d.err, "") << path;
  }
}

TEST(FaceDetect, ThePictureIsNotChanged) {
  auto faces = load("face_rig");
  cv::Mat picture(50, 70, CV_8UC3, cv::Scalar(1, 2, 3));
  // clone() copies the pixels. A plain assignment would share them, and the comparison would then
  // hold whatever detect did. The three channel values differ, so a channel swap in place would
  // show too.
  const cv::Mat before = picture.clone();
  detect(*faces, picture);
  EXPECT_EQ(cv::norm(picture, before, cv::NORM_INF), 0.0);
}

}  // namespace
