// Boxes-and-scores decoders: scales and anchors read at init with every error line, the class
// search and threshold on the score rows, the TFLite centre-size and the RetinaNet corner codings.
#include <gtest/gtest.h>

#include <memory>

#include "detector_fixture.hpp"
#include "detector_impl.hpp"

namespace {

using namespace kavra_test;

// Boxes [1, N, 4] and scores [1, N, C], zero-filled, the format on both.
struct BoxesScores {
  // Both shapes take the same n, so box i and score row i belong together. C is kept in classes
  // because row() needs it as its stride.
  BoxesScores(int n, int c, const std::string& format)
      : boxes(make_tensor(Shape{1, n, 4}, format)), scores(make_tensor(Shape{1, n, c}, format)), classes(c) {}
  float* box(int i) { return floats(boxes) + 4 * i; }
  float* row(int i) { return floats(scores) + static_cast<size_t>(i) * classes; }
  // Moves both tensors out, boxes first, since the decoders know them by position: outputs[0] is
  // boxes and outputs[1] is scores in their error lines. Fill the tensors before this call and do
  // not use box() or row() after it.
  Tensors take() {
    std::vector<Tensor> list;
    list.push_back(std::move(boxes));
    list.push_back(std::move(scores));
    return tensors_of(std::move(list));
  }
  Tensor boxes;
  Tensor scores;
  int classes;
};

// Picks the decoder by prefix, so the keys after the type word do not matter here. Both
// tflite_detection_input and tflite_detection_boxes end in the second return, as does every other
// word.
std::unique_ptr<DetectorBoxesScores> make(const std::string& format) {
  if (format.rfind("retinanet_boxes", 0) == 0) return std::make_unique<DetectorRetinanet>();
  return std::make_unique<DetectorTfliteODPostprocessIn>();
}

// When init fails, found stays empty because decode() skips the decoding step; the log then holds
// the init lines alone.
struct Decoded {
  bool init = false;
  std::vector<Detection> found;
  std::string log;
};

// The format argument only chooses the decoder class. Scales and anchors come from the format text
// inside the output tensors, so a test normally passes the same string to both.
Decoded decode(const std::string& format, const Tensors& outputs, float threshold, Dim2d size) {
  Decoded r;
  const auto dec = make(format);
  // Init and decoding run under one capture, which keeps their lines in order in a single log.
  r.log = stderr_of([&] {
    r.init = dec->init(outputs);
    if (r.init) r.found = dec->get_detections(threshold, outputs, size);
  });
  return r;
}

// The scale line prints x, y, h, w in that order: w_scale=640 with h_scale=480 shows as
// 0,0,480,640, and x_scale=3 with y_scale=0.2 as 3,0.2,5,5. A key that is not given keeps its
// creation value, 10,10,5,5 for the TFLite decoder and 0,0,0,0 for RetinaNet.
TEST(BoxesScores, ScaleLineStartsFromTheCreationValues) {
  struct Case {
    std::string format;
    std::string scales;
  };
  // Flat and nested anchor lists both have to give 4 values, hence the two bracket styles among
  // the cases.
  for (const Case& c : {Case{"tflite_detection_boxes anchors=[0,0,1,1]", "10,10,5,5"},
                        Case{"tflite_detection_input anchors=[0,0,1,1] y_scale=0.2 x_scale=3", "3,0.2,5,5"},
                        Case{"retinanet_boxes anchors=[0,0,1,1]", "0,0,0,0"},
                        Case{"retinanet_boxes anchors=[[0,0,1,1]] w_scale=640 h_scale=480", "0,0,480,640"}}) {
    BoxesScores out(1, 3, c.format);
    const Tensors ts = out.take();
    const Decoded r = decode(c.format, ts, 0.5f, {64, 64});
    EXPECT_TRUE(r.init) << c.format << r.log;
    // The two lines are searched as one string, so they must also be adjacent and in this order.
    EXPECT_NE(r.log.find("I:Kavra: init():398: Detector scale = " + c.scales +
                         "\nI:Kavra: init():399: Detector anchors size = 4\n"),
              std::string::npos)
        << r.log;
    EXPECT_NE(r.log.find("V:Kavra: get_detections():414: Detector boxes: 1 classes: 3\n"), std::string::npos)
        << r.log;
  }
}

struct InitError {
  const char* name;
  std::vector<Shape> shapes;
  std::string format;
  // The text the log must end with. It may span several lines, as in the NoAnchors case, where the
  // scale and size lines come before the error.
  std::string line;
};

class BoxesScoresErrors : public testing::TestWithParam<InitError> {};

TEST_P(BoxesScoresErrors, InitFailsWithTheLine) {
  const InitError& c = GetParam();
  const Tensors ts = filled_outputs(c.shapes, c.format, 0.5f);
  const Decoded r = decode(c.format, ts, 0.5f, {64, 64});
  EXPECT_FALSE(r.init);
  EXPECT_NE(r.log.find(c.line), std::string::npos) << r.log;
  // The distance from the match to the end of the log equals the length of the line, so nothing
  // may be logged after the error.
  EXPECT_EQ(r.log.size() - r.log.find(c.line), c.line.size()) << r.log;
}

// Some cases isolate one check by keeping the others satisfied. The shape [8] holds 8 values, as
// many as the anchors, so only the rank is wrong; scores [2, 3] hold the same 6 values as [1, 2,
// 3]. ScoresForFewerBoxes also has 8 anchor values for 3 boxes, yet expects the shape error, so
// shapes are checked before the anchor count. FewerAnchorsThanBoxes needs 3 * 4 = 12 values and
// has 8.
INSTANTIATE_TEST_SUITE_P(
    Errors, BoxesScoresErrors,
    testing::Values(
        InitError{"ThreeOutputs",
                  {{1, 2, 4}, {1, 2, 3}, {1, 2, 3}},
                  "retinanet_boxes anchors=[0,0,1,1,0,0,1,1]",
                  "E:Kavra: init():384: Error, expected tensors: 2, got: 3\n"},
        InitError{"NoAnchors",
                  {{1, 2, 4}, {1, 2, 3}},
                  "tflite_detection_boxes",
                  "I:Kavra: init():398: Detector scale = 10,10,5,5\n"
                  "I:Kavra: init():399: Detector anchors size = 0\n"
                  "E:Kavra: init():401: Error parsing anchor information\n"},
        InitError{"FewerAnchorsThanBoxes",
                  {{1, 3, 4}, {1, 3, 2}},
                  "retinanet_boxes anchors=[0,0,1,1,0,0,1,1]",
                  "E:Kavra: init():403: Anchor count mismatch, expected 12 values (4 for each of 3 boxes), "
                  "got: 8\n"},
        InitError{
            "BoxesOfOneDimension",
            {{8}, {1, 2, 3}},
            "retinanet_boxes anchors=[0,0,1,1,0,0,1,1]",
            "E:Kavra: init():403: Invalid tensor shape for outputs[0] (boxes): [8]. Expected [1, N, 4], 4 "
            "values for each of N boxes\n"},
        InitError{"ThreeValuesPerBox",
                  {{1, 2, 3}, {1, 2, 3}},
                  "retinanet_boxes anchors=[0,0,1,1,0,0,1,1]",
                  "E:Kavra: init():403: Invalid tensor shape for outputs[0] (boxes): [1, 2, 3]. Expected [1, "
                  "N, 4], 4 "
                  "values for each of N boxes\n"},
        InitError{"ScoresOfTwoDimensions",
                  {{1, 2, 4}, {2, 3}},
                  "tflite_detection_input anchors=[0,0,1,1,0,0,1,1]",
                  "E:Kavra: init():403: Invalid tensor shape for outputs[1] (scores): [2, 3]. Expected [1, "
                  "2, C], C "
                  "scores for each of the 2 boxes\n"},
        InitError{"ScoresForFewerBoxes",
                  {{1, 3, 4}, {1, 2, 3}},
                  "tflite_detection_input anchors=[0,0,1,1,0,0,1,1]",
                  "E:Kavra: init():403: Invalid tensor shape for outputs[1] (scores): [1, 2, 3]. Expected "
                  "[1, 3, C], "
                  "C scores for each of the 3 boxes\n"},
        InitError{"ZeroBoxScale",
                  {{1, 1, 4}, {1, 1, 3}},
                  "tflite_detection_input anchors=[0,0,1,1] h_scale=0",
                  "E:Kavra: init():405: Error, h_scale must not be 0: the box values are divided by it\n"},
        InitError{"ZeroCentreScale",
                  {{1, 1, 4}, {1, 1, 3}},
                  "tflite_detection_boxes anchors=[0,0,1,1] x_scale=0.0",
                  "E:Kavra: init():405: Error, x_scale must not be 0: the box values are divided by it\n"}),
    [](const testing::TestParamInfo<InitError>& info) { return std::string(info.param.name); });

TEST(BoxesScores, ThreeOutputsFailBeforeTheCommonReading) {
  const Tensors ts =
      filled_outputs({{1, 2, 4}, {1, 2, 3}, {1, 2, 3}}, "retinanet_boxes anchors=[0,0,1,1]", 0.5f);
  const Decoded r = decode("retinanet_boxes", ts, 0.5f, {64, 64});
  // Comparing the whole log proves that the output count is checked first: the class base,
  // landmark and scale lines must not appear before the error.
  EXPECT_EQ(r.log, "E:Kavra: init():384: Error, expected tensors: 2, got: 3\n");
}

TEST(BoxesScores, ZeroScalesMeanNoRescalingForRetinanet) {
  // The box values are all 0, so the result is the anchor itself. With a scale of 0 its corners
  // stay 10 and 60 although the image is 640 x 480; they are neither multiplied by the size nor
  // divided by the zero.
  const std::string format = "retinanet_boxes anchors=[10,20,50,60] w_scale=0 h_scale=0";
  BoxesScores out(1, 1, format);
  out.row(0)[0] = 0.9f;
  const Tensors ts = out.take();
  const Decoded r = decode(format, ts, 0.5f, {640, 480});
  ASSERT_TRUE(r.init) << r.log;
  ASSERT_EQ(r.found.size(), 1u);
  EXPECT_EQ(r.found[0].x1, 10.0f);
  EXPECT_EQ(r.found[0].y2, 60.0f);
}

TEST(BoxesScores, ThresholdAndClassSearchOnTheScoreRows) {
  // The lambda joins five copies of one anchor with commas, 20 values in all, to match the five
  // boxes of the outputs below.
  const std::string format = "tflite_detection_input anchors=[" + [] {
    std::string a;
    for (int i = 0; i < 5; ++i) a += std::string(i ? "," : "") + "0.5,0.5,0.2,0.2";
    return a;
  }() + "]";
  {  // Three classes.
    BoxesScores out(5, 3, format);
    out.row(0)[1] = 0.5f;                          // equal to the threshold: kept
    // This is the closest float below 0.5, so the case separates a comparison that includes the
    // threshold from one with any tolerance.
    out.row(1)[2] = 0.49999997f;                   // just below: skipped
    out.row(2)[0] = 0.7f, out.row(2)[2] = 0.7f;    // tie: the first
    out.row(3)[0] = -1.0f, out.row(3)[1] = -2.0f;  // nothing above the search's start: skipped
    const Tensors ts = out.take();
    const Decoded r = decode(format, ts, 0.5f, {100, 100});
    // Rows 0 and 2 remain, in row order. Row 4 was never written, and its zeros find no class.
    ASSERT_EQ(r.found.size(), 2u);
    EXPECT_EQ(r.found[0].class_index, 1);
    EXPECT_EQ(r.found[0].confidence, 0.5f);
    EXPECT_EQ(r.found[1].class_index, 0);
    EXPECT_EQ(r.found[1].confidence, 0.7f);
    EXPECT_TRUE(r.found[0].landmarks.empty());
  }
  {  // Twelve classes all 0: class 2 with score 0, kept only by a threshold of 0 or below.
    // With 12 or more classes the search always returns a position, and equal values give 2. The
    // score 0 then passes a threshold of 0 and fails one of 0.01.
    BoxesScores out(5, 12, format);
    const Tensors ts = out.take();
    Decoded r = decode(format, ts, 0.0f, {100, 100});
    ASSERT_EQ(r.found.size(), 5u);
    EXPECT_EQ(r.found[4].class_index, 2);
    EXPECT_EQ(r.found[4].confidence, 0.0f);
    EXPECT_TRUE(decode(format, ts, 0.01f, {100, 100}).found.empty());
  }
  {  // Three classes all 0, threshold 0: no class found, nothing.
    // Below 12 classes a zero does not exceed the start of the search, so no class is found and
    // even a threshold of 0 keeps nothing.
    BoxesScores out(5, 3, format);
    const Tensors ts = out.take();
    EXPECT_TRUE(decode(format, ts, 0.0f, {100, 100}).found.empty());
  }
}

TEST(BoxesScores, TfliteCentreSizeCoding) {
  struct Case {
    std::string keys;
    float b[4];
    float x1, y1, x2, y2;
  };
  // The anchor is centre y, centre x, height, width. At 320 x 240 it gives centre (160, 120) and
  // size 160 x 60, hence 80, 90, 240, 150 for zero box values. A first value of 10 is divided by
  // 10 and multiplied by the height 0.25, moving the centre from 0.5 to 0.75, or 180 pixels. With
  // y_scale=1 the value 0.25 moves it by 0.0625, to 135 pixels.
  for (const Case& c :
       {Case{"", {0, 0, 0, 0}, 80, 90, 240, 150}, Case{"", {10, 0, 0, 0}, 80, 150, 240, 210},
        Case{"", {0, -5, 0, 0}, 0, 90, 160, 150},
        // e^(th / 5) = e: the half height 0.125 * e
        Case{"", {0, 0, 5, 0}, 80, 120 - 0.125f * 2.7182817f * 240, 240, 120 + 0.125f * 2.7182817f * 240},
        Case{"y_scale=1 w_scale=1", {0.25f, 0, 0, 0}, 80, 105, 240, 165}}) {
    const std::string format = "tflite_detection_boxes anchors=[[0.5,0.5,0.25,0.5]] " + c.keys;
    BoxesScores out(1, 2, format);
    for (int k = 0; k < 4; ++k) out.box(0)[k] = c.b[k];
    // Only class 1 of the single row passes the threshold, so exactly one box is decoded.
    out.row(0)[1] = 0.8f;
    const Tensors ts = out.take();
    const Decoded r = decode(format, ts, 0.5f, {320, 240});
    ASSERT_TRUE(r.init) << r.log;
    ASSERT_EQ(r.found.size(), 1u);
    EXPECT_FLOAT_EQ(r.found[0].x1, c.x1) << c.b[0] << c.b[1] << c.b[2];
    EXPECT_FLOAT_EQ(r.found[0].y1, c.y1) << c.b[0] << c.b[1] << c.b[2];
    EXPECT_FLOAT_EQ(r.found[0].x2, c.x2) << c.b[0] << c.b[1] << c.b[2];
    EXPECT_FLOAT_EQ(r.found[0].y2, c.y2) << c.b[0] << c.b[1] << c.b[2];
  }
}

// Anchor and box lanes are x-first (x1, y1, x2, y2): the horizontal lanes scale with the width
// factor, the vertical ones with the height factor.
TEST(BoxesScores, RetinanetCornerCoding) {
  struct Case {
    std::string keys;
    Dim2d size;
    float x1, y1, x2, y2;
  };
  // The second anchor is 40 wide, and a box value counts as 0.2 of that: x1 = 10 + 1 * 0.2 * 40 =
  // 18 and x2 = 50 - 8 = 42. With w_scale=100 and an image width of 200 the factor is 2, giving 36
  // and 84, while a height of 50 halves 20 and 60. In the last case only w_scale is set, so the
  // vertical values stay unscaled.
  for (const Case& c :
       {Case{"", {640, 480}, 18, 20, 42, 60}, Case{"w_scale=100 h_scale=100", {200, 50}, 36, 10, 84, 30},
        Case{"w_scale=320", {640, 480}, 36, 20, 84, 60}}) {
    const std::string format = "retinanet_boxes anchors=[[0,0,1,1],[10,20,50,60]] " + c.keys;
    BoxesScores out(2, 1, format);
    // Box 1 is used, not box 0, so that a decoder reading the wrong anchor for its box would fail.
    // Box 0 keeps score 0 and is dropped.
    out.box(1)[0] = 1.0f, out.box(1)[2] = -1.0f;
    out.row(1)[0] = 0.6f;
    const Tensors ts = out.take();
    const Decoded r = decode(format, ts, 0.5f, c.size);
    ASSERT_TRUE(r.init) << r.log;
    ASSERT_EQ(r.found.size(), 1u) << c.keys;
    EXPECT_FLOAT_EQ(r.found[0].x1, c.x1) << c.keys;
    EXPECT_FLOAT_EQ(r.found[0].y1, c.y1) << c.keys;
    EXPECT_FLOAT_EQ(r.found[0].x2, c.x2) << c.keys;
    EXPECT_FLOAT_EQ(r.found[0].y2, c.y2) << c.keys;
  }
  // The vertical lanes move by 0.2 of the anchor's height.
  const std::string format = "retinanet_boxes anchors=[10,20,50,60]";
  BoxesScores out(1, 1, format);
  // The anchor height is 40, so y1 = 20 + 1 * 0.2 * 40 = 28 and y2 = 60 + 0.5 * 0.2 * 40 = 64.
  out.box(0)[1] = 1.0f, out.box(0)[3] = 0.5f;
  out.row(0)[0] = 0.6f;
  const Tensors ts = out.take();
  const Decoded r = decode(format, ts, 0.5f, {640, 480});
  ASSERT_EQ(r.found.size(), 1u);
  EXPECT_FLOAT_EQ(r.found[0].y1, 28.0f);
  EXPECT_FLOAT_EQ(r.found[0].y2, 64.0f);
}

// Outputs with more boxes than init saw are rejected, not read past the anchors.
TEST(BoxesScores, DecodingRechecksTheOutputs) {
  const std::string format = "retinanet_boxes anchors=[0,0,1,1,0,0,1,1]";
  const Tensors good = filled_outputs({{1, 2, 4}, {1, 2, 3}}, format, 0.9f);
  const Tensors more = filled_outputs({{1, 3, 4}, {1, 3, 3}}, format, 0.9f);
  const Tensors one = filled_outputs({{1, 2, 4}}, format, 0.9f);
  DetectorRetinanet dec;
  std::vector<Detection> found;
  std::string log = stderr_of([&] {
    // A failed ASSERT returns only from the lambda, so the capture around it is still closed.
    ASSERT_TRUE(dec.init(good));
    found = dec.get_detections(0.5f, more, {64, 64});
  });
  EXPECT_TRUE(found.empty());
  EXPECT_NE(
      log.find("E:Kavra: get_detections():412: Anchor count mismatch, expected 12 values (4 for each of 3 "
               "boxes), got: 8\n"),
      std::string::npos)
      << log;
  log = stderr_of([&] { found = dec.get_detections(0.5f, one, {64, 64}); });
  EXPECT_TRUE(found.empty());
  EXPECT_NE(log.find("E:Kavra: get_detections():410: Error, expected tensors: 2, got: 1\n"),
            std::string::npos);
  // The same decoder still works after two rejected calls. Both boxes have identical anchors and
  // values and both are returned, so overlapping boxes are not removed at this level.
  stderr_of([&] { found = dec.get_detections(0.5f, good, {64, 64}); });
  EXPECT_EQ(found.size(), 2u);
}

}  // namespace
