// TFLite detection output decoder: the four outputs bound and checked with every error line, the
// detection count's conversion and limits, thresholds, classes and box scaling.
#include <gtest/gtest.h>

#include <limits>

#include "detector_fixture.hpp"
#include "detector_impl.hpp"

namespace {

using namespace kavra_test;

// Boxes [1, N, 4], classes [1, N], scores [1, N] and the count scalar [1].
struct TfliteOutputs {
  // n is the number of slots the tensors hold, while count is the value the model reports. They
  // are separate so that a test can report fewer or more detections than there is room for.
  TfliteOutputs(int n, float count, const std::string& format = "tflite_detection w_scale=320 h_scale=240")
      : boxes(make_tensor(Shape{1, n, 4}, format)),
        classes(make_tensor(Shape{1, n}, "")),
        scores(make_tensor(Shape{1, n}, "")),
        count(make_tensor(Shape{1}, "")) {
    // The parameter hides the member of the same name, so this-> is needed to reach the tensor.
    floats(this->count)[0] = count;
  }
  // Corners go in as y before x, the order the decoder reads them in, whereas Detection holds x1,
  // y1, x2, y2. Slot i must be below n, as nothing here checks it.
  void detection(int i, float score, float cls, float ymin, float xmin, float ymax, float xmax) {
    floats(scores)[i] = score;
    floats(classes)[i] = cls;
    float* b = floats(boxes) + 4 * i;
    b[0] = ymin, b[1] = xmin, b[2] = ymax, b[3] = xmax;
  }
  // Moves the tensors out, so call it once and after the last detection(). The decoder tells the
  // outputs apart by position, which makes the order of these four lines part of the contract.
  Tensors take() {
    std::vector<Tensor> list;
    list.push_back(std::move(boxes));
    list.push_back(std::move(classes));
    list.push_back(std::move(scores));
    list.push_back(std::move(count));
    return tensors_of(std::move(list));
  }
  Tensor boxes, classes, scores, count;
};

struct Decoded {
  bool init = false;
  std::vector<Detection> found;
  std::string log;
};

// Uses a new decoder per call, so no state passes from one case to the next.
Decoded decode(const Tensors& outputs, float threshold, Dim2d size) {
  Decoded r;
  DetectorTfliteODPostprocessOut dec;
  r.log = stderr_of([&] {
    r.init = dec.init(outputs);
    // Runs even when init has failed. The error tests rely on this to see that decoding checks the
    // outputs again by itself and returns nothing.
    r.found = dec.get_detections(threshold, outputs, size);
  });
  return r;
}

// The name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores. The line is the complete log line with its newline.
struct OutputsError {
  const char* name;
  std::vector<Shape> shapes;
  std::string line;
};

class TfliteOutputErrors : public testing::TestWithParam<OutputsError> {};

TEST_P(TfliteOutputErrors, InitAndDecodingReportTheLine) {
  const OutputsError& c = GetParam();
  const Tensors ts = filled_outputs(c.shapes, "tflite_detection", 1.0f);
  const Decoded r = decode(ts, 0.5f, {320, 240});
  EXPECT_FALSE(r.init);
  EXPECT_TRUE(r.found.empty());
  // Written by init, and again by the decoding.
  const size_t first = r.log.find(c.line);
  ASSERT_NE(first, std::string::npos) << r.log;
  // Searching from one past the first match finds only a second copy of the line, the one from
  // get_detections.
  EXPECT_NE(r.log.find(c.line, first + 1), std::string::npos) << r.log;
  EXPECT_EQ(r.log.find("init():374"), std::string::npos) << r.log;
}

// The cases follow the order of the checks: tensor count, dimensions of each output, scalar count,
// matching lengths, then exact shapes. A case must pass the earlier checks to reach its own.
// EmptyClasses shows two of them: a count of shape [] passes as a scalar, and [0, 10] passes the
// length comparison because the 10 agrees, failing only when the leading 1 is required.
INSTANTIATE_TEST_SUITE_P(
    Errors, TfliteOutputErrors,
    testing::Values(
        OutputsError{"ThreeOutputs",
                     {{1, 10, 4}, {1, 10}, {1, 10}},
                     "E:Kavra: get_outputs():497: Error, expected tensors: 4, got: 3\n"},
        OutputsError{
            "BoxesOfTwoDimensions",
            {{10, 4}, {1, 10}, {1, 10}, {1}},
            "E:Kavra: get_outputs():506: Invalid tensor shape for outputs[0] (boxes): [10, 4]. Expected 3 "
            "dimensions\n"},
        OutputsError{
            "ClassesOfThreeDimensions",
            {{1, 10, 4}, {1, 10, 1}, {1, 10}, {1}},
            "E:Kavra: get_outputs():510: Invalid tensor shape for outputs[1] (classes): [1, 10, 1]. Expected "
            "2 dimensions\n"},
        OutputsError{
            "ScoresOfOneDimension",
            {{1, 10, 4}, {1, 10}, {10}, {1}},
            "E:Kavra: get_outputs():514: Invalid tensor shape for outputs[2] (scores): [10]. Expected 2 "
            "dimensions\n"},
        OutputsError{"CountNotAScalar",
                     {{1, 10, 4}, {1, 10}, {1, 10}, {1, 2}},
                     "E:Kavra: get_outputs():518: Error, outputs[3] must be a scalar, got shape: [1, 2]\n"},
        OutputsError{"Incongruent",
                     {{1, 10, 4}, {1, 10}, {1, 12}, {1}},
                     "E:Kavra: get_outputs():523: Incongruent tensor shapes\n"},
        OutputsError{"FiveValuesPerBox",
                     {{1, 10, 5}, {1, 10}, {1, 10}, {1}},
                     "E:Kavra: get_outputs():526: Invalid tensor shape for outputs[0] (boxes): [1, 10, 5]. "
                     "Expected [1, "
                     "10, 4]\n"},
        OutputsError{"EmptyBatch",
                     {{0, 10, 4}, {0, 10}, {0, 10}, {1}},
                     "E:Kavra: get_outputs():526: Invalid tensor shape for outputs[0] (boxes): [0, 10, 4]. "
                     "Expected [1, "
                     "10, 4]\n"},
        OutputsError{
            "EmptyClasses",
            {{1, 10, 4}, {0, 10}, {1, 10}, {}},
            "E:Kavra: get_outputs():530: Invalid tensor shapes for outputs[1] (classes) and outputs[2] "
            "(scores): [0, 10], [1, 10]. Expected [1, 10] each\n"}),
    [](const testing::TestParamInfo<OutputsError>& info) { return std::string(info.param.name); });

TEST(TfliteOutput, GetOutputsBindsAsSoonAsThereAreFour) {
  const Tensors ts = filled_outputs({{10, 4}, {1, 10}, {1, 10}, {1}}, "tflite_detection", 1.0f);
  DetectorTfliteODPostprocessOut::Outputs out;
  // The boxes have the wrong number of dimensions, so the call fails, yet the four pointers are
  // already set. Capturing stderr here just keeps the expected error out of the test output.
  stderr_of([&] { EXPECT_FALSE(DetectorTfliteODPostprocessOut::get_outputs(ts, out)); });
  EXPECT_EQ(out.boxes, &ts[0]);
  EXPECT_EQ(out.classes, &ts[1]);
  EXPECT_EQ(out.scores, &ts[2]);
  EXPECT_EQ(out.count, &ts[3]);
}

TEST(TfliteOutput, CountIsCutTowardZeroAndLimited) {
  struct Case {
    const char* name;
    float count;
    size_t considered;  // detections found, every score 0.9
    std::string error;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The conversion comes before the range check: -0.5 is cut to 0 and accepted, while -1 is
  // refused. Values too large for 32 bits saturate, so 1e20 is reported as 2147483647. NaN counts
  // as 0 and logs no error. The capacity itself, 10, is still valid.
  for (const Case& c :
       {Case{"fraction", 3.7f, 3, ""}, Case{"negative_fraction", -0.5f, 0, ""},
        Case{"capacity", 10.0f, 10, ""}, Case{"nan", nan, 0, ""},
        Case{"beyond_capacity", 11.0f, 0, "E:Kavra: get_detections():576: Invalid detection_count: 11\n"},
        Case{"minus_one", -1.0f, 0, "E:Kavra: get_detections():576: Invalid detection_count: -1\n"},
        Case{"huge", 1e20f, 0, "E:Kavra: get_detections():576: Invalid detection_count: 2147483647\n"}}) {
    TfliteOutputs out(10, c.count);
    // Each of the ten slots scores above the threshold, so the number found equals the number of
    // slots the decoder looked at.
    for (int i = 0; i < 10; ++i) out.detection(i, 0.9f, 1, 0, 0, 0.5f, 0.5f);
    const Tensors ts = out.take();
    const Decoded r = decode(ts, 0.5f, {320, 240});
    // The count is a value, not a shape, so a bad one does not make init fail; it is refused only
    // when decoding.
    EXPECT_TRUE(r.init) << c.name;
    EXPECT_EQ(r.found.size(), c.considered) << c.name;
    if (c.error.empty()) {
      EXPECT_EQ(r.log.find("E:"), std::string::npos) << c.name << r.log;
    } else {
      EXPECT_NE(r.log.find(c.error), std::string::npos) << c.name << r.log;
    }
  }
}

TEST(TfliteOutput, BoxesClassesAndThreshold) {
  TfliteOutputs out(6, 5.0f);
  out.detection(0, 0.9f, 2.9f, 0.125f, 0.25f, 0.5f, 0.75f);
  out.detection(1, 0.5f, -0.5f, 0, 0, 1, 1);                 // equal to the threshold: kept, class 0
  // This is the largest float below 0.5, so the smallest possible step under the threshold is
  // enough to be skipped.
  out.detection(2, 0.49999997f, 1, 0, 0, 1, 1);              // just below: skipped
  out.detection(3, 0.8f, 3e9f, -0.25f, -0.5f, 1.25f, 1.5f);  // class saturated, box outside
  out.detection(4, 0.2f, 1, 0, 0, 1, 1);
  out.detection(5, 1.0f, 7, 0, 0, 1, 1);  // beyond the count: not read
  const Tensors ts = out.take();
  const Decoded r = decode(ts, 0.5f, {320, 240});
  // Slots 0, 1 and 3 survive in input order, so found[2] is slot 3.
  ASSERT_EQ(r.found.size(), 3u);
  EXPECT_EQ(r.found[0].class_index, 2);
  EXPECT_EQ(r.found[0].confidence, 0.9f);
  // Fractions are multiplied by the size passed in: 0.25 * 320 = 80 and 0.125 * 240 = 30.
  EXPECT_EQ(r.found[0].x1, 80.0f);
  EXPECT_EQ(r.found[0].y1, 30.0f);
  EXPECT_EQ(r.found[0].x2, 240.0f);
  EXPECT_EQ(r.found[0].y2, 120.0f);
  EXPECT_TRUE(r.found[0].landmarks.empty());
  EXPECT_EQ(r.found[1].class_index, 0);
  EXPECT_EQ(r.found[1].confidence, 0.5f);
  EXPECT_EQ(r.found[2].class_index, std::numeric_limits<int32_t>::max());
  // Boxes are not clamped at this stage: -0.5 * 320 = -160 and 1.25 * 240 = 300 come through as
  // they are.
  EXPECT_EQ(r.found[2].x1, -160.0f);
  EXPECT_EQ(r.found[2].y2, 300.0f);
}

TEST(TfliteOutput, ScalesAreOnlyLoggedBoxesFollowTheRegion) {
  for (const std::string format : {"tflite_detection", "tflite_detection w_scale=300.7 h_scale=100"}) {
    TfliteOutputs out(1, 1.0f, format);
    out.detection(0, 0.9f, 0, 0.5f, 0.5f, 1, 1);
    const Tensors ts = out.take();
    // The size 640 x 480 differs from both scale settings, so the expected 0.5 * 640 = 320 and 0.5
    // * 480 = 240 can come only from the size argument.
    const Decoded r = decode(ts, 0.5f, {640, 480});
    ASSERT_TRUE(r.init);
    const bool unscaled = format == "tflite_detection";
    const std::string warnings =
        "W:Kavra: init():544: Detector w_scale not specified, boxes will not be rescaled to image size\n"
        "W:Kavra: init():547: Detector h_scale not specified, boxes will not be rescaled to image size\n";
    EXPECT_EQ(r.log.find(warnings) != std::string::npos, unscaled) << r.log;
    // A missing scale is logged as 0, and a fraction is cut off: 300.7 shows as 300.
    EXPECT_NE(r.log.find(std::string("I:Kavra: init():549: Detector scale = ") +
                         (unscaled ? "0,0" : "300,100") + "\n"),
              std::string::npos)
        << r.log;
    ASSERT_EQ(r.found.size(), 1u);
    EXPECT_EQ(r.found[0].x1, 320.0f);
    EXPECT_EQ(r.found[0].y1, 240.0f);
    EXPECT_EQ(r.found[0].x2, 640.0f);
  }
}

}  // namespace
