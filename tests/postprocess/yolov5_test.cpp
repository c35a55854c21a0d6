// YOLOv5 decoder: row layout, objectness before the class search, scaling, landmarks and every
// error line.
#include <gtest/gtest.h>

#include <cmath>

#include "detector_fixture.hpp"
#include "detector_impl.hpp"

namespace {

using namespace kavra_test;

// Outcome of one decode: the candidates in the order the decoder returned them, and everything it
// wrote to stderr while it initialised and decoded.
struct Decoded {
  std::vector<Detection> found;
  std::string log;
};

// Uses a fresh decoder per call, so no state passes from one test to the next. Init and decoding
// share one capture, so the log holds the lines of both. The init check does not stop the lambda:
// decoding runs even when it fails.
Decoded decode_v5(const Tensors& outputs, float threshold, Dim2d size) {
  Decoded r;
  DetectorYolov5 dec;
  r.log = stderr_of([&] {
    EXPECT_TRUE(dec.init(outputs));
    r.found = dec.get_detections(threshold, outputs, size);
  });
  return r;
}

// Fills the five leading values of a row. Whatever follows, from p[5] on, is left to the caller:
// landmark pairs first if the format declares them, then the class scores.
void set_box(float* p, float cx, float cy, float w, float h, float objectness) {
  p[0] = cx, p[1] = cy, p[2] = w, p[3] = h, p[4] = objectness;
}

TEST(Yolov5, EightyClassesConfidenceIsObjectnessTimesScore) {
  Yolov5Output out(25200, 85, "yolov5");
  set_box(out.row(3), 50, 60, 10, 20, 0.9f);
  out.row(3)[5 + 33] = 0.5f;
  set_box(out.row(25199), 50, 60, 10, 20, 0.3f);  // objectness below: nothing, whatever the scores
  out.row(25199)[5 + 1] = 1.0f;
  set_box(out.row(7), 50, 60, 10, 20, 0.8f);  // 0.8 * 0.5 is exactly 0.4: kept
  out.row(7)[5 + 79] = 0.5f;
  const Tensors ts = one_tensor(std::move(out.tensor));
  // The format has no scale keys, so the region size leaves the box alone: x runs from 50 - 5 to
  // 50 + 5, y from 60 - 10 to 60 + 10.
  const Decoded r = decode_v5(ts, 0.4f, {640, 640});
  EXPECT_NE(r.log.find("V:Kavra: get_detections():634: Detector classes: 80\n"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("V:Kavra: get_detections():651: Detector boxes: 25200\n"), std::string::npos);
  // Candidates follow row order, so row 3 comes before row 7 although it was not the only one to
  // pass.
  ASSERT_EQ(r.found.size(), 2u);
  EXPECT_EQ(r.found[0].class_index, 33);
  // Exact comparison is possible because the expected value is the same single float product.
  EXPECT_EQ(r.found[0].confidence, 0.9f * 0.5f);
  EXPECT_EQ(r.found[0].x1, 45.0f);
  EXPECT_EQ(r.found[0].y1, 50.0f);
  EXPECT_EQ(r.found[0].x2, 55.0f);
  EXPECT_EQ(r.found[0].y2, 70.0f);
  EXPECT_EQ(r.found[1].class_index, 79);
  EXPECT_EQ(r.found[1].confidence, 0.4f);
}

TEST(Yolov5, LandmarkPairsAreFractionsOfTheRegion) {
  // 16 values per row are 5 for the box and objectness, 5 * 2 for landmarks and 1 class.
  // "visibility=1" adds no value to a landmark here; with three values each, 5 + 15 would already
  // exceed the row.
  Yolov5Output out(4, 16, "yolov5 landmarks=5 visibility=1 w_scale=320 h_scale=240");
  float* p = out.row(2);
  set_box(p, 100, 50, 20, 10, 0.9f);
  // Landmark values sit between objectness and the class scores, at p[5] to p[14], x before y.
  for (int j = 0; j < 5; ++j) p[5 + 2 * j] = 0.25f, p[6 + 2 * j] = 0.75f;
  p[5] = -0.001f;
  p[15] = 0.6f;  // the only class score
  const Tensors ts = one_tensor(std::move(out.tensor));
  const Decoded r = decode_v5(ts, 0.5f, {640, 480});
  EXPECT_NE(r.log.find("Detector classes: 1\n"), std::string::npos);
  ASSERT_EQ(r.found.size(), 1u);
  const Detection& d = r.found[0];
  EXPECT_EQ(d.class_index, 0);
  EXPECT_EQ(d.confidence, 0.9f * 0.6f);
  // x1 is (100 - 10) * 2 and x2 is (100 + 10) * 2; in y the same factor gives (50 - 5) * 2 = 90
  // and (50 + 5) * 2 = 110.
  EXPECT_EQ(d.x1, 180.0f);  // scale 640 / 320
  EXPECT_EQ(d.x2, 220.0f);
  EXPECT_EQ(d.y1, 90.0f);  // scale 480 / 240
  EXPECT_EQ(d.y2, 110.0f);
  ASSERT_EQ(d.landmarks.size(), 5u);
  EXPECT_EQ(d.landmarks[0].x, 0);  // -0.64 cut toward zero
  // Landmarks multiply by the region itself, not by the box factor of 2: 0.25 * 640 = 160 and 0.75
  // * 480 = 360. Visibility stays -1 even though the format asks for it. Landmark 0 is left out
  // because its x was overwritten.
  for (int j = 1; j < 5; ++j) {
    EXPECT_EQ(d.landmarks[j].x, 160);
    EXPECT_EQ(d.landmarks[j].y, 360);
    EXPECT_EQ(d.landmarks[j].z, 0);
    EXPECT_EQ(d.landmarks[j].visibility, -1.0f);
  }
}

TEST(Yolov5, AllZeroClassScores) {
  {  // Three classes: the short search finds nothing.
    Yolov5Output out(2, 8, "yolov5");
    set_box(out.row(0), 1, 1, 1, 1, 0.5f);
    const Tensors ts = one_tensor(std::move(out.tensor));
    // Objectness 0.5 and a confidence of 0 would both pass threshold 0, so the empty result comes
    // from the class search.
    EXPECT_TRUE(decode_v5(ts, 0.0f, {64, 64}).found.empty());
  }
  {  // Twelve classes: class 2, confidence 0.
    Yolov5Output out(1, 17, "yolov5");
    set_box(out.row(0), 1, 1, 1, 1, 0.5f);
    const Tensors ts = one_tensor(std::move(out.tensor));
    const Decoded r = decode_v5(ts, 0.0f, {64, 64});
    ASSERT_EQ(r.found.size(), 1u);
    // Pins how the search settles a tie between twelve equal scores.
    EXPECT_EQ(r.found[0].class_index, 2);
    EXPECT_EQ(r.found[0].confidence, 0.0f);
  }
}

// The second output's candidate is the stronger one (0.855 against 0.81) yet stays second, so the
// order is that of the outputs and not of confidence. Outputs may differ in row count, but not in
// row size.
TEST(Yolov5, CandidatesOfAllOutputsInOrder) {
  Yolov5Output a(3, 85, "yolov5");
  set_box(a.row(1), 1, 1, 1, 1, 0.9f);
  a.row(1)[5] = 0.9f;
  Yolov5Output b(2, 85, "yolov5");
  set_box(b.row(0), 2, 2, 1, 1, 0.95f);
  b.row(0)[6] = 0.9f;
  std::vector<Tensor> list;
  list.push_back(std::move(a.tensor));
  list.push_back(std::move(b.tensor));
  const Tensors ts = tensors_of(std::move(list));
  const Decoded r = decode_v5(ts, 0.5f, {64, 64});
  ASSERT_EQ(r.found.size(), 2u);
  EXPECT_EQ(r.found[0].class_index, 0);
  EXPECT_EQ(r.found[1].class_index, 1);
  EXPECT_NE(r.log.find("Detector boxes: 3\n"), std::string::npos);
  EXPECT_NE(r.log.find("Detector boxes: 2\n"), std::string::npos);
}

class Yolov5Errors : public testing::TestWithParam<ShapeError> {};

TEST_P(Yolov5Errors, LogsTheLayoutErrorAndYieldsNothing) {
  const ShapeError& c = GetParam();
  const Tensors ts = filled_outputs(c.shapes, c.format, 0.9f);
  const Decoded r = decode_v5(ts, 0.5f, {640, 640});
  // In the cases with a bad second output this also shows that candidates already found in the
  // first one are dropped.
  EXPECT_TRUE(r.found.empty());
  EXPECT_NE(r.log.find(c.line), std::string::npos) << r.log;
  // Unlike the YOLOv8 lines, none of these ends with a line break of its own.
  EXPECT_EQ(r.log.find("\n\n"), std::string::npos) << r.log;
}

// The number in each expected line tells which check fired: 630 for the first output's shape, 636
// for the class count, 644 for a later output. Six landmarks in a row of 16 leave 16 - 5 - 12 = -1
// classes. A count of -3 would leave 85 - 5 + 6 = 86, so a negative count has to be refused on its
// own. GoogleTest needs the case names to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Shapes, Yolov5Errors,
    testing::Values(ShapeError{"batch_of_two",
                               {{2, 10, 85}},
                               "yolov5",
                               "E:Kavra: get_detections():630: Invalid tensor shape: [2, 10, 85]\n"},
                    ShapeError{"two_dimensions",
                               {{10, 85}},
                               "yolov5",
                               "E:Kavra: get_detections():630: Invalid tensor shape: [10, 85]\n"},
                    ShapeError{"no_classes",
                               {{1, 10, 5}},
                               "yolov5",
                               "V:Kavra: get_detections():634: Detector classes: 0\n"
                               "E:Kavra: get_detections():636: Invalid tensor shape: [1, 10, 5]\n"},
                    ShapeError{"landmarks_eat_the_classes",
                               {{1, 10, 16}},
                               "yolov5 landmarks=6",
                               "E:Kavra: get_detections():636: Invalid tensor shape: [1, 10, 16]\n"},
                    ShapeError{"negative_landmarks",
                               {{1, 10, 85}},
                               "yolov5 landmarks=-3",
                               "E:Kavra: get_detections():636: Invalid tensor shape: [1, 10, 85]\n"},
                    ShapeError{"second_output_other_row_size",
                               {{1, 30, 85}, {1, 20, 84}},
                               "yolov5",
                               "E:Kavra: get_detections():644: Invalid tensor shape: [1, 20, 84]\n"},
                    ShapeError{"second_output_four_dimensions",
                               {{1, 30, 85}, {1, 3, 4, 85}},
                               "yolov5",
                               "E:Kavra: get_detections():644: Invalid tensor shape: [1, 3, 4, 85]\n"},
                    ShapeError{"second_output_without_elements",
                               {{1, 30, 85}, {0, 20, 85}},
                               "yolov5",
                               "E:Kavra: get_detections():644: Invalid tensor shape: [0, 20, 85]\n"}),
    [](const testing::TestParamInfo<ShapeError>& info) { return std::string(info.param.name); });

// Decodes without calling init first: an empty list must end in a logged error and no candidates.
TEST(Yolov5, NoOutputsAtAll) {
  DetectorYolov5 dec;
  std::vector<Detection> found;
  const std::string log = stderr_of([&] { found = dec.get_detections(0.5f, Tensors(), {640, 640}); });
  EXPECT_TRUE(found.empty());
  EXPECT_NE(log.find("E:Kavra: get_detections():630: Error, no tensors\n"), std::string::npos) << log;
}

}  // namespace
