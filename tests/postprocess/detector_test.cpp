// Detector: the common decoder settings, decoder choice by type word, process end to end with
// its log lines, and process on the outputs of a rigged model run through Network.
#include <gtest/gtest.h>

#include <regex>

#include "detector.hpp"
#include "detector_fixture.hpp"
#include "detector_impl.hpp"
#include "kavra/network.hpp"

namespace {

using namespace kavra_test;

// Builds one output per format string, all of the same shape, for tests that look at the format
// text and not at the values.
Tensors with_formats(const std::vector<std::string>& formats, Shape shape = {1, 84, 4}) {
  std::vector<Tensor> list;
  for (const std::string& f : formats) list.push_back(make_tensor(shape, f));
  return tensors_of(std::move(list));
}

TEST(DecoderBase, ClassIndexBaseFromEveryOutputLandmarksFromTheFirst) {
  struct Case {
    std::vector<std::string> formats;
    int32_t base, landmarks, visibility;
  };
  // A later output's class_index_base replaces an earlier one, 1 then 5 giving 5, and an output
  // without the key leaves the value alone. Landmarks and visibility on the second output are
  // ignored, so that case expects 0 for both. A negative base is accepted.
  for (const Case& c : {Case{{"yolov8 class_index_base=1", "yolov8", "yolov8 class_index_base=5"}, 5, 0, 0},
                        Case{{"yolov8 class_index_base=1", "yolov8", "yolov8"}, 1, 0, 0},
                        Case{{"yolov8", "yolov8 landmarks=17 visibility=1"}, 0, 0, 0},
                        Case{{"yolov8 landmarks=17 visibility=1 class_index_base=-1"}, -1, 17, 1}}) {
    DetectorYolov8 dec;
    const Tensors ts = with_formats(c.formats);
    bool ok = false;
    // The qualified name turns off virtual dispatch, so only the common part of init runs. That
    // part does not mark the decoder as initialized, which the check on the flag below relies on.
    const std::string log = stderr_of([&] { ok = dec.Detector::Impl::init(ts); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(dec.class_index_base, c.base) << c.formats[0];
    EXPECT_EQ(dec.landmarks, c.landmarks) << c.formats[0];
    EXPECT_EQ(dec.visibility, c.visibility) << c.formats[0];
    EXPECT_FALSE(dec.initialized);
    EXPECT_NE(log.find("I:Kavra: init():374: Detector class_index_base = " + std::to_string(c.base) +
                       "\nI:Kavra: init():375: Detector landmarks = " + std::to_string(c.landmarks) +
                       "\nI:Kavra: init():376: Detector visibility = " + std::to_string(c.visibility) + "\n"),
              std::string::npos)
        << log;
  }
}

TEST(DecoderBase, NoTensors) {
  DetectorYolov5 dec;
  // Starts as true, so the false expected below can only come from init itself.
  bool ok = true;
  const std::string log = stderr_of([&] { ok = dec.init(Tensors()); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(log, "E:Kavra: init():357: Error, no tensors\n");
}

// One strong candidate in column 1 of a [1, 84, 4] output: class 7, box (10, 20)-(30, 60).
Tensors v8_outputs(const std::string& format) {
  // 84 channels are 4 box values followed by 80 class scores, so class 7 is channel 11. The box is
  // given as centre and size: 20 -/+ 10 and 40 -/+ 20 give the corners (10, 20) and (30, 60).
  Yolov8Output out(84, 4, format);
  out.box(1, 20, 40, 20, 40);
  out.at(4 + 7, 1) = 0.9f;
  return one_tensor(std::move(out.tensor));
}

// The same candidate as a [1, 4, 85] row of a YOLOv5 output.
Tensors v5_outputs(const std::string& format) {
  Yolov5Output out(4, 85, format);
  float* p = out.row(1);
  // Here p[4] stands between the box and the class scores, which moves class 7 to p[12], one place
  // later than in the channel layout above.
  p[0] = 20, p[1] = 40, p[2] = 20, p[3] = 40, p[4] = 1.0f, p[5 + 7] = 0.9f;
  return one_tensor(std::move(out.tensor));
}

// A region at the origin with the size 640 x 640, for which the candidates above keep their
// coordinates: x 10 in the output is x 10 in the result.
const Rect whole{{0, 0}, {640, 640}};

TEST(Detector, ChoosesTheDecoderByTypeWordAndDimensions) {
  // Both builders have the same signature, so the list holds plain function pointers and comparing
  // them tells which word belongs to the output.
  for (auto make : {v8_outputs, v5_outputs}) {
    const std::string word = make == v8_outputs ? "yolov8" : "yolov5";
    Detector det(0.5f, 0, true, 0.5f, false);
    const Tensors ts = make(word);
    bool ok = false;
    Detector::Result res;
    const std::string log = stderr_of([&] {
      ok = det.init(ts);
      res = det.process(ts, whole);
    });
    EXPECT_TRUE(ok) << word;
    EXPECT_NE(log.find("I:Kavra: init():1008: Detector format: " + word + "\n"), std::string::npos);
    ASSERT_TRUE(res.success) << word;
    ASSERT_EQ(res.items.size(), 1u) << word;
    EXPECT_EQ(res.items[0].class_index, 7);
    EXPECT_EQ(res.items[0].bounding_box.origin.x, 10);
    EXPECT_EQ(res.items[0].bounding_box.origin.y, 20);
    EXPECT_EQ(res.items[0].bounding_box.size.x, 20);
    EXPECT_EQ(res.items[0].bounding_box.size.y, 40);
  }
}

// The type word must match completely and in its exact case: retinanet lacks its suffix and YOLOv8
// differs in case only. The empty word comes from a format that starts with a space. The log shows
// the word alone, without the keys that follow it.
TEST(Detector, UnknownTypeWords) {
  for (const std::string word :
       {"", "YOLOv8", "ssd", "retinanet", "tflite_detection_output", "Tflite_detection", "yolov5_pyramid"}) {
    Detector det(0.5f, 0, true, 0.5f, false);
    const Tensors ts = with_formats({word + " w_scale=640"});
    bool ok = true;
    const std::string log = stderr_of([&] { ok = det.init(ts); });
    EXPECT_FALSE(ok) << word;
    EXPECT_EQ(log, "I:Kavra: init():1008: Detector format: " + word +
                       "\nE:Kavra: init():1030: Unknown object detection format: " + word + "\n");
  }
}

// Each type word creates its decoder, known here by the first line only that decoder writes.
TEST(Detector, ChoosesEveryDecoderByTypeWord) {
  struct Case {
    const char* name;
    std::string format;
    std::vector<Shape> shapes;
    std::string line;
  };
  // Three empty levels, then one with six numbers, which are three width and height pairs. They
  // fit the level shapes below: 3 anchors of 85 values, or 3 * 85 = 255 when merged into one axis.
  const std::string pyramid_anchors = " anchors=[[],[],[],[10,13,16,30,33,23]]";
  // The last three cases share the same format text and differ only in shape: ranks 4 and 5 lead
  // to the pyramid decoder, which logs its layout, and rank 3 to the row decoder, which logs its
  // scale.
  for (const Case& c : {Case{"retinanet",
                             "retinanet_boxes anchors=[0,0,1,1]",
                             {{1, 1, 4}, {1, 1, 3}},
                             "init():398: Detector scale = 0,0,0,0\n"},
                        Case{"tflite_input",
                             "tflite_detection_input anchors=[0,0,1,1]",
                             {{1, 1, 4}, {1, 1, 3}},
                             "init():398: Detector scale = 10,10,5,5\n"},
                        Case{"tflite_boxes",
                             "tflite_detection_boxes anchors=[0,0,1,1]",
                             {{1, 1, 4}, {1, 1, 3}},
                             "init():398: Detector scale = 10,10,5,5\n"},
                        Case{"tflite_output",
                             "tflite_detection",
                             {{1, 5, 4}, {1, 5}, {1, 5}, {1}},
                             "init():549: Detector scale = 0,0\n"},
                        Case{"yolov5_pyramid_rank5",
                             "yolov5" + pyramid_anchors,
                             {{1, 3, 8, 8, 85}},
                             "init():845: Detector layout: NAHWD\n"},
                        Case{"yolov5_pyramid_rank4",
                             "yolov5" + pyramid_anchors,
                             {{1, 8, 8, 255}},
                             "init():845: Detector layout: NHWAD\n"},
                        Case{"yolov5_rows",
                             "yolov5" + pyramid_anchors,
                             {{1, 25200, 85}},
                             "init():616: Detector scale = 0,0\n"}}) {
    Detector det(0.5f, 0, true, 0.5f, false);
    // Zero outputs contain no candidates, so process is only asked to succeed, not to return any
    // items.
    const Tensors ts = filled_outputs(c.shapes, c.format, 0.0f);
    bool ok = false;
    Detector::Result res;
    const std::string log = stderr_of([&] {
      ok = det.init(ts);
      res = det.process(ts, whole);
    });
    EXPECT_TRUE(ok) << c.name << log;
    EXPECT_NE(log.find(c.line), std::string::npos) << c.name << log;
    EXPECT_TRUE(res.success) << c.name;
  }
}

TEST(Detector, UnknownFormatOnEveryProcess) {
  Detector det(0.5f, 0, true, 0.5f, false);
  const Tensors ts = with_formats({"ssd"});
  // Process runs init by itself when there is no decoder. A failed attempt is not remembered, so
  // the second call tries again and logs the same three lines.
  for (int call = 0; call < 2; ++call) {
    Detector::Result res;
    // Preset to true to make sure that process overwrites the flag on failure.
    res.success = true;
    const std::string log = stderr_of([&] { res = det.process(ts, whole); });
    EXPECT_FALSE(res.success);
    EXPECT_TRUE(res.items.empty());
    EXPECT_EQ(log,
              "I:Kavra: init():1008: Detector format: ssd\n"
              "E:Kavra: init():1030: Unknown object detection format: ssd\n"
              "E:Kavra: process():1045: Detector not correctly intialized\n");
  }
}

TEST(Detector, UnknownFormatKeepsTheEarlierDecoder) {
  Detector det(0.5f, 0, true, 0.5f, false);
  const Tensors good = v8_outputs("yolov8");
  const Tensors bad = with_formats({"ssd"});
  // The failed init must not discard the decoder made by the first one; the process call below
  // succeeds with it and finds the candidate again.
  stderr_of([&] {
    EXPECT_TRUE(det.init(good));
    EXPECT_FALSE(det.init(bad));
  });
  Detector::Result res;
  stderr_of([&] { res = det.process(good, whole); });
  EXPECT_TRUE(res.success);
  EXPECT_EQ(res.items.size(), 1u);
}

TEST(Detector, ALaterKnownFormatReplacesTheDecoder) {
  Detector det(0.5f, 0, true, 0.5f, false);
  const Tensors v8 = v8_outputs("yolov8");
  const Tensors v5 = v5_outputs("yolov5 class_index_base=1");
  Detector::Result res;
  stderr_of([&] {
    det.init(v8);
    det.init(v5);
    res = det.process(v5, whole);
  });
  ASSERT_EQ(res.items.size(), 1u);
  // Class 7 plus the base 1 from the second format gives 8. The first format has no base, so this
  // also shows that its settings are gone.
  EXPECT_EQ(res.items[0].class_index, 8);
}

TEST(Detector, EmptyOutputCollection) {
  Detector det(0.4f, 0, true, 0.5f, false);
  bool ok = true;
  std::string log = stderr_of([&] { ok = det.init(Tensors()); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(log, "E:Kavra: init():357: Error, no tensors\n");
  Detector::Result res;
  // No decoder exists yet, so process attempts init, which fails on the empty collection, and the
  // result reports no success.
  log = stderr_of([&] { res = det.process(Tensors(), whole); });
  EXPECT_FALSE(res.success);
  EXPECT_EQ(log,
            "E:Kavra: init():357: Error, no tensors\n"
            "E:Kavra: process():1045: Detector not correctly intialized\n");

  // An initialised decoder handed no outputs later: no candidates, no read of a missing tensor.
  const Tensors good = v8_outputs("yolov8");
  stderr_of([&] { EXPECT_TRUE(det.init(good)); });
  log = stderr_of([&] {
    // This init returns false but leaves the earlier decoder in place. Process therefore reaches
    // get_detections, whose own check logs the error, and the result is a success with no items
    // instead of the failure seen above.
    EXPECT_FALSE(det.init(Tensors()));
    res = det.process(Tensors(), whole);
  });
  EXPECT_TRUE(res.success);
  EXPECT_TRUE(res.items.empty());
  EXPECT_NE(log.find("E:Kavra: get_detections():705: Error, no tensors\n"), std::string::npos) << log;
}

TEST(Detector, ProcessLogsTimeAndCount) {
  // The first argument is the confidence threshold. At 0.95 it rejects the candidate's 0.9, which
  // makes the logged count 0.
  Detector det(0.95f, 0, true, 0.5f, false);
  const Tensors ts = v8_outputs("yolov8");
  // Init runs under a separate capture whose text is dropped, so the log checked below holds only
  // what process writes.
  stderr_of([&] { det.init(ts); });
  Detector::Result res;
  const std::string log = stderr_of([&] { res = det.process(ts, whole); });
  EXPECT_TRUE(res.success);
  EXPECT_TRUE(res.items.empty());
  EXPECT_TRUE(std::regex_search(log, std::regex("V:Kavra: process\\(\\):1082: Post-processing time: "
                                                "[0-9]+\\.[0-9][0-9] ms\n"
                                                "V:Kavra: process\\(\\):1083: Objects detected: 0\n$")))
      << log;
}

TEST(Detector, DecoderFailureIsASuccessWithoutItems) {
  Detector det(0.5f, 0, true, 0.5f, false);
  const Tensors good = v8_outputs("yolov8");
  // The first dimension is 2 where the decoder was initialised with 1. Decoding rejects this, but
  // process still reports success, so a caller cannot tell it from an image without objects by the
  // result alone.
  const Tensors wrong = with_formats({"yolov8"}, Shape{2, 84, 4});
  Detector::Result res;
  stderr_of([&] {
    det.init(good);
    res = det.process(wrong, whole);
  });
  EXPECT_TRUE(res.success);
  EXPECT_TRUE(res.items.empty());
}

// Selection and mapping on decoded candidates: two overlapping boxes of different classes, one
// apart, in a letterboxed region with a class base.
TEST(Detector, ProcessSelectsAndMapsIntoTheRegion) {
  // 88 channels: 4 box values, 80 classes and two landmarks as x, y pairs starting at channel 84.
  Yolov8Output out(4 + 80 + 2 * 2, 5, "yolov8 w_scale=640 h_scale=640 landmarks=2 class_index_base=1");
  out.box(0, 100, 100, 40, 40);
  out.at(4 + 3, 0) = 0.8f;
  out.box(2, 102, 100, 40, 40);  // overlaps column 0 by about 0.9
  // Columns 0 and 2 share 38 * 40 = 1520 of a union of 1680. Their classes are 3 and 5, yet only
  // the stronger one remains, so selection here works across classes.
  out.at(4 + 5, 2) = 0.85f;
  out.box(4, 500, 300, 20, 20);
  out.at(4, 4) = 0.6f;
  out.at(84, 4) = 700, out.at(85, 4) = 310, out.at(86, 4) = 490, out.at(87, 4) = -20;
  const Tensors ts = one_tensor(std::move(out.tensor));
  Detector det(0.5f, 0, true, 0.5f, false);
  // The region is twice the 640 x 640 model input, so coordinates are doubled and then moved by
  // the origin: x 82 becomes 164, and y 80 becomes 160 - 280 = -120.
  const Rect roi{{0, -280}, {1280, 1280}};
  Detector::Result res;
  stderr_of([&] {
    det.init(ts);
    res = det.process(ts, roi);
  });
  ASSERT_TRUE(res.success);
  ASSERT_EQ(res.items.size(), 2u);
  // Items come in order of falling confidence, 0.85 before 0.6, and the class base 1 turns class 5
  // into 6.
  EXPECT_EQ(res.items[0].class_index, 6);
  EXPECT_EQ(res.items[0].confidence, 0.85f);
  EXPECT_EQ(res.items[0].bounding_box.origin.x, 164);
  EXPECT_EQ(res.items[0].bounding_box.origin.y, -120);
  EXPECT_EQ(res.items[0].bounding_box.size.x, 80);
  EXPECT_EQ(res.items[1].class_index, 1);
  EXPECT_EQ(res.items[1].bounding_box.origin.x, 980);
  EXPECT_EQ(res.items[1].bounding_box.origin.y, 300);
  EXPECT_EQ(res.items[1].bounding_box.size.y, 40);
  ASSERT_EQ(res.items[1].landmarks.size(), 2u);
  EXPECT_EQ(res.items[1].landmarks[0].x, 1280);  // 1400 clamped to the width
  EXPECT_EQ(res.items[1].landmarks[0].y, 340);
  EXPECT_EQ(res.items[1].landmarks[1].x, 980);
  // Clamping happens before the origin is added: -20 doubles to -40, becomes 0, and the origin
  // then moves it to -280. Clamping after the move would give a different value.
  EXPECT_EQ(res.items[1].landmarks[1].y, -280);  // -40 clamped to 0
}

// A rigged model from the test-model generator whose output is a fixed YOLOv8 head.
TEST(Detector, ProcessOnTheOutputsOfARiggedModel) {
  Network net;
  // KAVRA_BINARY_DIR has to be defined by the build, and the generator must have written the model
  // there before this test runs.
  const std::string path = std::string(KAVRA_BINARY_DIR) + "/tests/models/detect_yolov8.kavra";
  // These checks are fatal because each step needs the one before: without a loaded model there
  // are no outputs, and before predict they do not hold the head's values.
  ASSERT_TRUE(net.load_model(path, "")) << path;
  ASSERT_EQ(net.outputs().size(), 1u);
  ASSERT_EQ(net.outputs()[0].shape(), (Shape{1, 84, 6}));
  ASSERT_TRUE(net.predict());
  Detector det(0.4f, 0, true, 0.5f, false);
  Detector::Result res;
  stderr_of([&] {
    EXPECT_TRUE(det.init(net.outputs()));
    res = det.process(net.outputs(), Rect{{0, 0}, {640, 640}});
  });
  ASSERT_TRUE(res.success);
  // Columns: 0 person 0.9, 1 person 0.85 overlapping 0 (dropped), 2 dog 0.39 (below), 3 car 0.4,
  // 4 and 5 empty.
  ASSERT_EQ(res.items.size(), 2u);
  EXPECT_EQ(res.items[0].class_index, 0);
  EXPECT_FLOAT_EQ(res.items[0].confidence, 0.9f);
  EXPECT_EQ(res.items[0].bounding_box.origin.x, 20);
  EXPECT_EQ(res.items[0].bounding_box.origin.y, 40);
  EXPECT_EQ(res.items[0].bounding_box.size.x, 40);
  EXPECT_EQ(res.items[0].bounding_box.size.y, 80);
  EXPECT_EQ(res.items[1].class_index, 2);
  // Column 3 has a score equal to the threshold of 0.4 and is kept, while 0.39 in column 2 falls
  // just below it.
  EXPECT_FLOAT_EQ(res.items[1].confidence, 0.4f);
  EXPECT_EQ(res.items[1].bounding_box.origin.x, 300);
  EXPECT_EQ(res.items[1].bounding_box.origin.y, 200);
  EXPECT_EQ(res.items[1].bounding_box.size.x, 100);
  EXPECT_EQ(res.items[1].bounding_box.size.y, 50);
}

}  // namespace
