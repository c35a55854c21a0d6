// YOLOv5 pyramid decoder: anchors, element orders and class counts read at init with every error
// line, the worked box and landmark, the objectness and class rules on raw values, the candidate
// order, and the same records in all five element orders giving the same candidates.
#include <gtest/gtest.h>

#include <random>

#include "detector_fixture.hpp"
#include "detector_impl.hpp"

namespace {

using namespace kavra_test;

// The position of a list is its pyramid level, so the three empty lists make P3 the first level in
// use. Each list holds x,y pairs: six numbers are three anchors.
const std::string kAnchors =
    "anchors=[[],[],[],[10,13,16,30,33,23],[30,61,62,45,59,119],[116,90,156,198,373,326]]";

// Outputs of the given shapes without buffers: init reads only shapes and formats.
Tensors shapes_only(const std::vector<Shape>& shapes, const std::string& format) {
  std::vector<Tensor> list;
  for (const Shape& s : shapes)
    list.emplace_back(s, Layout::none, DataType::float32, format, Quantization{}, false);
  return tensors_of(std::move(list));
}

// The layout value indexes the names in the test below: 0 is NHWAD, 1 is NAHWD, 2 is NADHW. The
// axes are positions in the shape, counted from 0 with the batch axis included.
struct InitCase {
  const char* name;
  std::vector<Shape> shapes;
  std::string format;
  int32_t layout;
  size_t d_axis, x_axis, y_axis;
  int32_t classes;
};

class PyramidInit : public testing::TestWithParam<InitCase> {};

TEST_P(PyramidInit, ReadsLayoutAxesAndClasses) {
  const InitCase& c = GetParam();
  DetectorYolov5Pyramid dec;
  const Tensors ts = shapes_only(c.shapes, c.format);
  bool ok = false;
  const std::string log = stderr_of([&] { ok = dec.init(ts); });
  ASSERT_TRUE(ok) << log;
  EXPECT_EQ(dec.first_level, 3);
  EXPECT_EQ(dec.num_anchors, 3u);
  EXPECT_EQ(dec.layout, c.layout);
  EXPECT_EQ(dec.x_axis, c.x_axis);
  EXPECT_EQ(dec.y_axis, c.y_axis);
  EXPECT_EQ(dec.classes, c.classes);
  // The leading empty lists are kept, so anchors can be indexed by level directly: anchors[5]
  // belongs to P5.
  ASSERT_EQ(dec.anchors.size(), 6u);
  EXPECT_EQ(dec.anchors[5], (std::vector<int32_t>{116, 90, 156, 198, 373, 326}));
  const char* names[] = {"NHWAD", "NAHWD", "NADHW"};
  // The upper bound in the log is the number of lists and lies one past the last level, so P3..P6
  // stands for levels 3, 4 and 5. The D axis is checked only through this text.
  EXPECT_NE(log.find("I:Kavra: init():843: Detector anchors: 3\n"
                     "I:Kavra: init():844: Detector pyramid: P3..P6\n"
                     "I:Kavra: init():845: Detector layout: " +
                     std::string(names[c.layout]) +
                     "\n"
                     "V:Kavra: init():846: Detector D axis: " +
                     std::to_string(c.d_axis) + "\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("V:Kavra: init():864: Detector X axis: " + std::to_string(c.x_axis) +
                     "\nV:Kavra: init():865: Detector Y axis: " + std::to_string(c.y_axis) +
                     "\nI:Kavra: init():866: Detector classes: " + std::to_string(c.classes) + "\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("E:"), std::string::npos) << log;
}

// In rank 4 the anchor and record axes are merged: 255 = 3 * 85, and 85 = 5 + 80 classes. With
// five landmarks, 48 / 3 = 16 and 16 - 5 - 2 * 5 leaves one class. The two rank 5 forms without
// transposed differ in where the 3 stands, before or after the grid. Both 1 and true are accepted
// for transposed, which puts the record axis before the grid axes.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PyramidInit,
    testing::Values(InitCase{"NHWAD_rank4",
                             {{1, 80, 80, 255}, {1, 40, 40, 255}, {1, 20, 20, 255}},
                             "yolov5 " + kAnchors,
                             0,
                             3,
                             2,
                             1,
                             80},
                    InitCase{"NHWAD_rank5",
                             {{1, 80, 80, 3, 85}, {1, 40, 40, 3, 85}, {1, 20, 20, 3, 85}},
                             "yolov5 " + kAnchors,
                             0,
                             4,
                             2,
                             1,
                             80},
                    InitCase{"NAHWD_rank5",
                             {{1, 3, 80, 80, 85}, {1, 3, 40, 40, 85}, {1, 3, 20, 20, 85}},
                             "yolov5 " + kAnchors,
                             1,
                             4,
                             3,
                             2,
                             80},
                    InitCase{"NADHW_rank4",
                             {{1, 255, 80, 80}, {1, 255, 40, 40}, {1, 255, 20, 20}},
                             "yolov5 transposed=1 " + kAnchors,
                             2,
                             1,
                             3,
                             2,
                             80},
                    InitCase{"NADHW_rank5",
                             {{1, 3, 85, 80, 80}, {1, 3, 85, 40, 40}, {1, 3, 85, 20, 20}},
                             "yolov5 transposed=true " + kAnchors,
                             2,
                             2,
                             4,
                             3,
                             80},
                    InitCase{"FiveLandmarksOneClass",
                             {{1, 80, 80, 48}, {1, 40, 40, 48}, {1, 20, 20, 48}},
                             "yolov5 landmarks=5 " + kAnchors,
                             0,
                             3,
                             2,
                             1,
                             1}),
    [](const testing::TestParamInfo<InitCase>& info) { return std::string(info.param.name); });

struct InitError {
  const char* name;
  std::vector<Shape> shapes;
  std::string format;
  std::string line;
};

class PyramidInitErrors : public testing::TestWithParam<InitError> {};

TEST_P(PyramidInitErrors, RejectsWithTheLineThatSaysWhatWasExpected) {
  const InitError& c = GetParam();
  DetectorYolov5Pyramid dec;
  const Tensors ts = shapes_only(c.shapes, c.format);
  // Starts as true, so the false expected below can come only from init.
  bool ok = true;
  const std::string log = stderr_of([&] { ok = dec.init(ts); });
  EXPECT_FALSE(ok);
  EXPECT_NE(log.find(c.line), std::string::npos) << log;
  // The error is the last line: init stops there.
  EXPECT_EQ(log.size() - log.find(c.line), c.line.size()) << log;
}

const std::vector<Shape> kThree = {{1, 80, 80, 255}, {1, 40, 40, 255}, {1, 20, 20, 255}};

// The last list sets the anchor count, and earlier lists are measured against it from the first
// non-empty one on. That is why an empty list counts as a mismatch after P3 but not before it.
// Lists are then matched with outputs, again without the leading empty ones: 3 against 2. For the
// records, 256 = 3 * 85 + 1 does not divide, and 45 / 3 - 5 - 10 leaves 0 classes. The stride
// limit applies to the product as well: 8 cells * 2^29 = 2^32 does not fit.
INSTANTIATE_TEST_SUITE_P(
    Errors, PyramidInitErrors,
    testing::Values(
        InitError{"RankSix",
                  {{1, 3, 80, 80, 85, 1}},
                  "yolov5 " + kAnchors,
                  "E:Kavra: init():777: Error, expected tensor rank: 4 or 5, got: 6\n"},
        InitError{"RankThree",
                  {{1, 25200, 85}},
                  "yolov5 " + kAnchors,
                  "E:Kavra: init():777: Error, expected tensor rank: 4 or 5, got: 3\n"},
        InitError{"NoAnchors", kThree, "yolov5", "E:Kavra: init():785: Error parsing anchor information\n"},
        InitError{"MalformedAnchors", kThree, "yolov5 anchors=[[10,13],[x]]",
                  "E:Kavra: init():785: Error parsing anchor information\n"},
        InitError{"OddLastList", kThree,
                  "yolov5 anchors=[[],[],[],[10,13,16,30,33,23],[1,2,3,4,5,6],[1,2,3,4,5]]",
                  "E:Kavra: init():801: Anchors must contain x,y pairs, got: 5 items\n"},
        InitError{"EmptyLastList", kThree, "yolov5 anchors=[[1,2],[]]",
                  "E:Kavra: init():801: Anchors must contain x,y pairs, got: 0 items\n"},
        InitError{"ShorterEarlierList", kThree,
                  "yolov5 anchors=[[],[],[],[10,13,16,30],[30,61,62,45,59,119],[116,90,156,198,373,326]]",
                  "E:Kavra: init():807: Anchor count mismatch, expected 6, got: 4\n"},
        InitError{"EmptyListAfterTheFirstLevel", kThree,
                  "yolov5 anchors=[[],[],[],[10,13,16,30,33,23],[],[116,90,156,198,373,326]]",
                  "E:Kavra: init():807: Anchor count mismatch, expected 6, got: 0\n"},
        InitError{"ThreeListsTwoOutputs",
                  {{1, 80, 80, 255}, {1, 40, 40, 255}},
                  "yolov5 " + kAnchors,
                  "E:Kavra: init():820: Anchor lists specified: 3, expected: 2\n"},
        InitError{
            "LevelTooDeep",
            {{1, 2, 2, 255}, {1, 1, 1, 255}},
            "yolov5 "
            "anchors=[[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],"
            "[],[],[1,2,3,4,5,6],[1,2,3,4,5,6]]",
            "E:Kavra: init():822: Pyramid level too deep: P31, expected at most P30 (stride 2^30)\n"},
        InitError{"RecordsNotAMultipleOfAnchors",
                  {{1, 80, 80, 256}, {1, 40, 40, 256}, {1, 20, 20, 256}},
                  "yolov5 " + kAnchors,
                  "E:Kavra: init():851: shape[3]: 256 not multiple of anchors:3\n"},
        InitError{"NoClassesLeft",
                  {{1, 80, 80, 45}, {1, 40, 40, 45}, {1, 20, 20, 45}},
                  "yolov5 landmarks=5 " + kAnchors,
                  "E:Kavra: init():859: Invalid deduced class count: << 0\n"},
        InitError{"NegativeLandmarks", kThree, "yolov5 landmarks=-2 " + kAnchors,
                  "E:Kavra: init():857: Invalid landmark count: -2, expected 0 or more\n"},
        InitError{"SecondOutputOtherRank",
                  {{1, 80, 80, 255}, {1, 40, 40, 3, 85}, {1, 20, 20, 255}},
                  "yolov5 " + kAnchors,
                  "E:Kavra: init():861: Invalid tensor shape for outputs[1]: [1, 40, 40, 3, 85], expected "
                  "[N, H, W, "
                  "255] with N at least 1 (NHWAD, 3 anchors of 85 values)\n"},
        InitError{
            "ThirdOutputOtherRecord",
            {{1, 80, 80, 255}, {1, 40, 40, 255}, {1, 20, 20, 252}},
            "yolov5 " + kAnchors,
            "E:Kavra: init():861: Invalid tensor shape for outputs[2]: [1, 20, 20, 252], expected [N, H, W, "
            "255] with N at least 1 (NHWAD, 3 anchors of 85 values)\n"},
        InitError{"SecondOutputFewerAnchors",
                  {{1, 3, 80, 80, 85}, {1, 2, 40, 40, 85}, {1, 3, 20, 20, 85}},
                  "yolov5 " + kAnchors,
                  "E:Kavra: init():861: Invalid tensor shape for outputs[1]: [1, 2, 40, 40, 85], expected "
                  "[N, 3, H, "
                  "W, 85] with N at least 1 (NAHWD, 3 anchors of 85 values)\n"},
        InitError{"FirstOutputAnchorAxis",
                  {{1, 80, 80, 2, 85}, {1, 40, 40, 3, 85}, {1, 20, 20, 3, 85}},
                  "yolov5 " + kAnchors,
                  "E:Kavra: init():861: Invalid tensor shape for outputs[0]: [1, 80, 80, 2, 85], expected "
                  "[N, H, W, "
                  "3, 85] with N at least 1 (NHWAD, 3 anchors of 85 values)\n"},
        InitError{"TransposedRecordAxis",
                  {{1, 255, 80, 80}, {1, 254, 40, 40}, {1, 255, 20, 20}},
                  "yolov5 transposed=1 " + kAnchors,
                  "E:Kavra: init():861: Invalid tensor shape for outputs[1]: [1, 254, 40, 40], expected [N, "
                  "255, H, "
                  "W] with N at least 1 (NADHW, 3 anchors of 85 values)\n"},
        InitError{
            "EmptyBatch",
            {{0, 80, 80, 255}, {1, 40, 40, 255}, {1, 20, 20, 255}},
            "yolov5 " + kAnchors,
            "E:Kavra: init():861: Invalid tensor shape for outputs[0]: [0, 80, 80, 255], expected [N, H, W, "
            "255] with N at least 1 (NHWAD, 3 anchors of 85 values)\n"},
        InitError{
            "InputSizeBeyond32Bits",
            {{1, 8, 8, 255}},
            "yolov5 "
            "anchors=[[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],"
            "[],[1,2,3,4,5,6]]",
            "E:Kavra: init():861: Invalid tensor shape for outputs[0]: [1, 8, 8, 255], expected a grid whose "
            "size times the stride 536870912 fits 32 bits\n"}),
    [](const testing::TestParamInfo<InitError>& info) { return std::string(info.param.name); });

struct Decoded {
  bool init = false;
  std::vector<Detection> found;
  std::string log;
};

// Decoding follows init on the same decoder, since the layout, axes, anchors and class count found
// by init are what get_detections works with. The log covers both calls.
Decoded decode(const Tensors& outputs, float threshold, Dim2d size) {
  Decoded r;
  DetectorYolov5Pyramid dec;
  r.log = stderr_of([&] {
    r.init = dec.init(outputs);
    r.found = dec.get_detections(threshold, outputs, size);
  });
  return r;
}

// Moves the tensor out of the level, so write its values before this call.
Tensors one_level(PyramidLevel& level) { return one_tensor(std::move(level.tensor)); }

// One level-3 output of 8 x 8 cells (a 64 x 64 input), 3 anchors of 5 + 2L + classes values.
PyramidLevel level3(int landmarks, int classes, const std::string& keys = "") {
  // The anchors sit at index 3, so this is a single P3 output with stride 8. The landmarks key has
  // to agree with the record length below, because init takes what is left after 5 + 2L as the
  // class count.
  const std::string format =
      "yolov5 anchors=[[],[],[],[10,13,16,30,33,23]] landmarks=" + std::to_string(landmarks) + " " + keys;
  return PyramidLevel(PyramidForm::nhwad5, 8, 8, 3, 5 + 2 * landmarks + classes, format);
}

// The arguments of at() are row, column, anchor and value index, so this record is row 3, column
// 2, anchor 10 x 13. Its box values stay at raw 0, which the sigmoid turns into 0.5: the centre
// lies half a cell in, at (2 + 0.5) * 8 = 20 and (3 + 0.5) * 8 = 28, and the size is that of the
// anchor. The other records reach only 0.5 * 0.5 = 0.25 and fall below the threshold.
TEST(Yolov5Pyramid, WorkedBoxAndLandmark) {
  for (const int scale : {1, 2}) {
    PyramidLevel level = level3(1, 1);
    level.at(3, 2, 0, 4) = 2.0f;  // objectness
    level.at(3, 2, 0, 5) = 0.5f;  // landmark x, y relative to the anchor size
    level.at(3, 2, 0, 6) = -0.25f;
    level.at(3, 2, 0, 7) = 2.0f;  // the only class
    const Tensors ts = one_level(level);
    // The network input is 64 x 64, so a size of 128 x 128 doubles the coordinates.
    const Decoded r = decode(ts, 0.5f, {64 * scale, 64 * scale});
    ASSERT_TRUE(r.init) << r.log;
    // The record length is 5 + 2 for one landmark + 1 class = 8.
    EXPECT_NE(r.log.find("V:Kavra: get_detections():888: Detection size (floats): 8\n"), std::string::npos);
    ASSERT_EQ(r.found.size(), 1u) << scale;
    const Detection& d = r.found[0];
    EXPECT_EQ(d.class_index, 0);
    // Confidence is the objectness times the class score, both after the sigmoid: sigmoid(2) =
    // 0.880797.
    EXPECT_FLOAT_EQ(d.confidence, 0.880797f * 0.880797f);
    // Centre (20, 28), size (10, 13).
    EXPECT_EQ(d.x1, 15.0f * scale);
    EXPECT_EQ(d.y1, 21.5f * scale);
    EXPECT_EQ(d.x2, 25.0f * scale);
    EXPECT_EQ(d.y2, 34.5f * scale);
    ASSERT_EQ(d.landmarks.size(), 1u);
    // 0.5 * 10 + 16 = 21 and -0.25 * 13 + 24 = 20.75, scaled, cut toward zero.
    EXPECT_EQ(d.landmarks[0].x, 21 * scale);
    // Scaling comes before cutting: 20.75 * 2 = 41.5 gives 41, while cutting first would give 40.
    EXPECT_EQ(d.landmarks[0].y, scale == 1 ? 20 : 41);
    EXPECT_EQ(d.landmarks[0].z, 0);
    // The records hold only x and y for a landmark, so z is 0 and visibility is -1 rather than a
    // real score.
    EXPECT_EQ(d.landmarks[0].visibility, -1.0f);
  }
}

// A threshold of 0.5 has the logit 0, so a raw objectness can be compared with 0 before any class
// value is looked at. Since a class score is at most 1, a record that fails on objectness could
// not reach the threshold anyway.
TEST(Yolov5Pyramid, ObjectnessIsComparedRawWithTheThresholdLogit) {
  PyramidLevel level = level3(0, 1, "visibility=1");
  level.at(0, 0, 0, 4) = -0.01f;  // just below logit 0: skipped whatever the class value
  level.at(0, 0, 0, 5) = 50.0f;
  // An exact match counts as reaching the threshold. The infinite logit is needed to make the
  // class score exactly 1.
  level.at(0, 1, 0, 4) = 0.0f;  // sigmoid 0.5 times sigmoid(+inf) 1: exactly the threshold
  level.at(0, 1, 0, 5) = std::numeric_limits<float>::infinity();
  level.at(0, 2, 0, 4) = 0.0f;  // 0.5 * sigmoid(3) is below 0.5
  level.at(0, 2, 0, 5) = 3.0f;
  const Tensors ts = one_level(level);
  const Decoded r = decode(ts, 0.5f, {64, 64});
  ASSERT_EQ(r.found.size(), 1u);
  EXPECT_EQ(r.found[0].confidence, 0.5f);
  // The surviving record is the one in column 1: (1 + 0.5) * 8 = 12, less half the width of 10,
  // gives 7. This tells it apart from columns 0 and 2.
  EXPECT_EQ(r.found[0].x1, 7.0f);  // cell (1, 0): centre 12, width 10
}

TEST(Yolov5Pyramid, ThresholdZeroKeepsEveryRecord) {
  PyramidLevel level = level3(0, 1);
  for (int gy = 0; gy < 8; ++gy)
    for (int gx = 0; gx < 8; ++gx)
      for (int a = 0; a < 3; ++a) level.at(gy, gx, a, 4) = -80.0f;  // a confidence of about 1e-35
  const Tensors ts = one_level(level);
  // The logit of 0 is minus infinity, so no finite objectness may be filtered out, however small
  // its confidence.
  EXPECT_EQ(decode(ts, 0.0f, {64, 64}).found.size(), 8u * 8u * 3u);
}

// Raw class values are logits: 0 and negative values are ordinary scores, so a candidate is
// judged by its confidence whatever the class count.
TEST(Yolov5Pyramid, ClassSearchOverRawValues) {
  struct Case {
    const char* name;
    std::vector<float> values;
    int expected;  // -1: no candidate
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The winner is the largest raw value, and NaN entries are passed over: with NaN, -4, -5 class 1
  // wins, and three NaN values give no candidate. On ties the chosen index depends on the class
  // count: three zeros give class 0, twelve zeros give class 2. Both results are pinned here, so a
  // rewritten search must keep them.
  for (const Case& c : {Case{"three_negative", {-3.0f, -1.0f, -2.0f}, 1}, Case{"three_zero", {0, 0, 0}, 0},
                        Case{"two_tied", {-0.5f, -0.5f}, 0}, Case{"three_nan", {nan, nan, nan}, -1},
                        Case{"nan_then_negative", {nan, -4.0f, -5.0f}, 1},
                        Case{"twelve_negative", {-9, -8, -7, -6, -5, -4, -3, -2, -1.5f, -1, -1.25f, -9}, 9},
                        Case{"twelve_zero", std::vector<float>(12, 0.0f), 2}}) {
    const int classes = static_cast<int>(c.values.size());
    PyramidLevel level = level3(0, classes);
    for (int gy = 0; gy < 8; ++gy)
      for (int gx = 0; gx < 8; ++gx)
        for (int a = 0; a < 3; ++a) level.at(gy, gx, a, 4) = -100.0f;
    level.at(1, 1, 1, 4) = 10.0f;
    // Class values start at index 5 because these records have no landmarks.
    for (int k = 0; k < classes; ++k) level.at(1, 1, 1, 5 + k) = c.values[k];
    const Tensors ts = one_level(level);
    // The threshold is low so that negative class logits still pass: sigmoid(-4) is about 0.018,
    // well above 0.0001.
    const Decoded r = decode(ts, 0.0001f, {64, 64});
    if (c.expected < 0) {
      EXPECT_TRUE(r.found.empty()) << c.name;
      // The remaining checks read found[0], which does not exist in this case.
      continue;
    }
    ASSERT_EQ(r.found.size(), 1u) << c.name;
    EXPECT_EQ(r.found[0].class_index, c.expected) << c.name;
  }
}

// Level, grid row, grid column, anchor: read from an NAHWD output, whose memory runs anchor first.
TEST(Yolov5Pyramid, CandidatesComeByLevelRowColumnAnchor) {
  // Two levels for a 16 x 16 input: P3 with stride 8 has 2 x 2 cells, P4 with stride 16 has one.
  // The anchors have different widths, so the width of a box shows which level and anchor it came
  // from.
  const std::string format = "yolov5 anchors=[[],[],[],[10,10,20,20],[30,30,40,40]]";
  PyramidLevel p3(PyramidForm::nahwd5, 2, 2, 2, 6, format);
  PyramidLevel p4(PyramidForm::nahwd5, 1, 1, 2, 6, format);
  for (int a = 0; a < 2; ++a) {
    p4.at(0, 0, a, 4) = 1.0f;
    for (int gy = 0; gy < 2; ++gy)
      for (int gx = 0; gx < 2; ++gx) p3.at(gy, gx, a, 4) = 1.0f;
  }
  std::vector<Tensor> list;
  // Outputs are matched to anchor lists by position, so P3 has to go in before P4.
  list.push_back(std::move(p3.tensor));
  list.push_back(std::move(p4.tensor));
  const Tensors ts = tensors_of(std::move(list));
  const Decoded r = decode(ts, 0.1f, {16, 16});
  ASSERT_TRUE(r.init) << r.log;
  struct Expected {
    float cx, cy, w;
  };
  // Centres are (0.5 + cell) * stride, so 4 and 12 on P3 and 8 on P4. The anchor changes fastest,
  // then the column, then the row. The order matters beyond this decoder, because select ranks
  // equal confidences by their position in the list.
  const Expected order[] = {{4, 4, 10},  {4, 4, 20},   {12, 4, 10},  {12, 4, 20}, {4, 12, 10},
                            {4, 12, 20}, {12, 12, 10}, {12, 12, 20}, {8, 8, 30},  {8, 8, 40}};
  ASSERT_EQ(r.found.size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_EQ((r.found[i].x1 + r.found[i].x2) / 2, order[i].cx) << i;
    EXPECT_EQ((r.found[i].y1 + r.found[i].y2) / 2, order[i].cy) << i;
    EXPECT_EQ(r.found[i].x2 - r.found[i].x1, order[i].w) << i;
  }
}

TEST(Yolov5Pyramid, EmptyGridContributesNothing) {
  const std::string format = "yolov5 anchors=[[],[],[],[10,13,16,30,33,23],[30,61,62,45,59,119]]";
  PyramidLevel p3(PyramidForm::nhwad4, 2, 2, 3, 6, format);
  // The only record above the threshold: sigmoid(5) squared is about 0.987, the others stay at
  // 0.25.
  p3.at(1, 1, 2, 4) = 5.0f;
  p3.at(1, 1, 2, 5) = 5.0f;
  std::vector<Tensor> list;
  list.push_back(std::move(p3.tensor));
  // Height and width may be 0, unlike the batch size, which must be at least 1. The record axis
  // still has to match: 18 = 3 anchors * 6 values.
  list.push_back(make_tensor(Shape{1, 0, 0, 18}, format));
  const Tensors ts = tensors_of(std::move(list));
  const Decoded r = decode(ts, 0.5f, {16, 16});
  ASSERT_TRUE(r.init) << r.log;
  ASSERT_EQ(r.found.size(), 1u);
}

// A transposed output without cells may declare records of any length, and holds none: nothing is
// gathered for it (a record of 700 million values would take 2.8 GB).
TEST(Yolov5Pyramid, OutputWithoutCellsOfHugeRecordsReservesNothing) {
  const std::string format = "yolov5 transposed=1 anchors=[[],[],[],[10,13,16,30,33,23]]";
  std::vector<Tensor> list;
  // 2100000000 / 3 anchors = 700 million values per record, which still fits 32 bits and passes
  // init. With no cells the tensor itself has no elements, so only a buffer sized by record length
  // would need memory.
  list.push_back(make_tensor(Shape{1, 2100000000, 0, 0}, format));
  const Tensors ts = tensors_of(std::move(list));
  const Decoded r = decode(ts, 0.5f, {16, 16});
  ASSERT_TRUE(r.init) << r.log;
  EXPECT_TRUE(r.found.empty());
}

// Outputs that differ from the ones init accepted are rejected, not read past.
TEST(Yolov5Pyramid, DecodingRechecksTheOutputs) {
  const std::string format = "yolov5 anchors=[[],[],[],[10,13,16,30,33,23],[30,61,62,45,59,119]]";
  const Tensors good = filled_outputs({{1, 4, 4, 18}, {1, 2, 2, 18}}, format, 1.0f);
  const Tensors fewer = filled_outputs({{1, 4, 4, 18}}, format, 1.0f);
  // 15 is still a multiple of the 3 anchors, so a divisibility test would let it through. It has
  // to be compared with the 18 that init accepted, or records of 6 values would run past the end.
  const Tensors shorter = filled_outputs({{1, 4, 4, 18}, {1, 2, 2, 15}}, format, 1.0f);
  DetectorYolov5Pyramid dec;
  std::vector<Detection> found;
  std::string log = stderr_of([&] {
    // A failing ASSERT inside the lambda leaves only the lambda, not the test, so the checks after
    // it still run.
    ASSERT_TRUE(dec.init(good));
    found = dec.get_detections(0.5f, fewer, {32, 32});
  });
  EXPECT_TRUE(found.empty());
  EXPECT_NE(log.find("E:Kavra: get_detections():891: Error, expected tensors: 2, got: 1\n"),
            std::string::npos)
      << log;
  log = stderr_of([&] { found = dec.get_detections(0.5f, shorter, {32, 32}); });
  EXPECT_TRUE(found.empty());
  EXPECT_NE(log.find("E:Kavra: get_detections():895: Invalid tensor shape for outputs[1]: [1, 2, 2, 15], "
                     "expected [N, H, W, 18] with N at least 1 (NHWAD, 3 anchors of 6 values)\n"),
            std::string::npos)
      << log;
  // The two rejections must leave the decoder usable without another init. With values of 1 each
  // record scores sigmoid(1) squared, about 0.534, so the 16 + 4 cells with 3 anchors each are
  // kept at a threshold of 0.5.
  log = stderr_of([&] { found = dec.get_detections(0.5f, good, {32, 32}); });
  EXPECT_EQ(found.size(), (16u + 4u) * 3u);
}

// The same records, written in each of the five element orders, give identical candidates in the
// same order: values, classes, boxes and landmarks to the bit.
struct Equivalence {
  const char* name;
  int classes;
  int landmarks;
};

class PyramidLayouts : public testing::TestWithParam<Equivalence> {};

TEST_P(PyramidLayouts, SameRecordsSameCandidatesInEveryElementOrder) {
  const Equivalence& c = GetParam();
  // The record length: 85, 9 and 16 values for the three cases. It also seeds the generator, so a
  // case draws the same records whenever it is run with the same library.
  const int d = 5 + 2 * c.landmarks + c.classes;
  const int grids[] = {8, 4, 2};
  std::mt19937 rng(static_cast<uint32_t>(d));
  std::normal_distribution<float> raw(0.0f, 2.0f);
  // records[level][gy][gx][a][k]
  std::vector<std::vector<float>> records(3);
  for (int l = 0; l < 3; ++l) {
    // One flat array per level, with the value index changing fastest, then anchor, column and
    // row. The loops that fill the tensors below read it back in the same nesting; changing one
    // without the other would scramble the records.
    records[l].resize(static_cast<size_t>(grids[l] * grids[l] * 3 * d));
    for (float& v : records[l]) v = raw(rng);
  }
  // The first form is the reference that the other four are compared with.
  const PyramidForm forms[] = {PyramidForm::nhwad5, PyramidForm::nhwad4, PyramidForm::nahwd5,
                               PyramidForm::nadhw5, PyramidForm::nadhw4};
  std::vector<std::vector<Detection>> results;
  for (const PyramidForm form : forms) {
    // The transposed key has to be given for the two forms with the record axis before the grid,
    // and the landmarks key must match d, or init would deduce other axes or another class count.
    const std::string format = std::string("yolov5 ") + kAnchors +
                               " landmarks=" + std::to_string(c.landmarks) +
                               (transposed(form) ? " transposed=1" : "");
    std::vector<Tensor> list;
    for (int l = 0; l < 3; ++l) {
      PyramidLevel level(form, grids[l], grids[l], 3, d, format);
      size_t i = 0;
      for (int gy = 0; gy < grids[l]; ++gy)
        for (int gx = 0; gx < grids[l]; ++gx)
          for (int a = 0; a < 3; ++a)
            for (int k = 0; k < d; ++k) level.at(gy, gx, a, k) = records[l][i++];
      list.push_back(std::move(level.tensor));
    }
    const Tensors ts = tensors_of(std::move(list));
    // The largest grid of 8 cells at stride 8 means a 64 x 64 input, so x is scaled by 20 and y by
    // 11.25. The unequal factors would expose swapped axes.
    const Decoded r = decode(ts, 0.3f, {1280, 720});
    ASSERT_TRUE(r.init) << form_name(form) << r.log;
    results.push_back(r.found);
  }
  // Keeps the comparison meaningful: more than 20 candidates must be found, and fewer than the 252
  // records present, so the threshold has both passed and dropped some.
  ASSERT_GT(results[0].size(), 20u);
  ASSERT_LT(results[0].size(), (64u + 16u + 4u) * 3u);
  for (size_t f = 1; f < results.size(); ++f) {
    // Has to stop the test on a mismatch, since the loop below indexes both lists by the length of
    // the first.
    ASSERT_EQ(results[f].size(), results[0].size()) << form_name(forms[f]);
    for (size_t i = 0; i < results[0].size(); ++i) {
      const Detection& a = results[0][i];
      const Detection& b = results[f][i];
      // EXPECT_EQ on floats allows no tolerance, so the decoder must do the same arithmetic in the
      // same order whichever layout it reads from.
      EXPECT_EQ(a.confidence, b.confidence) << form_name(forms[f]) << " " << i;
      EXPECT_EQ(a.class_index, b.class_index) << form_name(forms[f]) << " " << i;
      EXPECT_EQ(a.x1, b.x1) << form_name(forms[f]) << " " << i;
      EXPECT_EQ(a.y1, b.y1) << form_name(forms[f]) << " " << i;
      EXPECT_EQ(a.x2, b.x2) << form_name(forms[f]) << " " << i;
      EXPECT_EQ(a.y2, b.y2) << form_name(forms[f]) << " " << i;
      ASSERT_EQ(a.landmarks.size(), b.landmarks.size());
      for (size_t k = 0; k < a.landmarks.size(); ++k) {
        EXPECT_EQ(a.landmarks[k].x, b.landmarks[k].x) << form_name(forms[f]) << " " << i;
        EXPECT_EQ(a.landmarks[k].y, b.landmarks[k].y) << form_name(forms[f]) << " " << i;
      }
    }
  }
}

// The class counts of 80, 4 and 1 take the class search over long, short and single-value ranges,
// and the last case adds landmarks, which shift the class values to index 15.
INSTANTIATE_TEST_SUITE_P(Records, PyramidLayouts,
                         testing::Values(Equivalence{"EightyClasses", 80, 0},
                                         Equivalence{"FourClasses", 4, 0},
                                         Equivalence{"OneClassFiveLandmarks", 1, 5}),
                         [](const testing::TestParamInfo<Equivalence>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
