// YOLOv8 decoder: shape arithmetic, thresholds, scaling, landmarks, every error line, and the
// block-screened decoding against a plain column-by-column decoding.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "class_search.hpp"
#include "detector_fixture.hpp"
#include "detector_impl.hpp"
#include "kavra/saturate.hpp"

namespace {

using namespace kavra_test;

// Outcome of one run. The result of init is kept here, not checked in the helper, so each test
// decides whether it matters.
struct Decoded {
  bool init = false;
  std::vector<Detection> found;
  std::string log;
};

// Initialises a fresh decoder on `outputs` and decodes them once, capturing the log.
Decoded decode_v8(const Tensors& outputs, float threshold, Dim2d size) {
  Decoded r;
  DetectorYolov8 dec;
  r.log = stderr_of([&] {
    // Decoding follows whatever init returned, and both calls write into the same captured log.
    r.init = dec.init(outputs);
    r.found = dec.get_detections(threshold, outputs, size);
  });
  return r;
}

TEST(Yolov8, EightyClassesAndTheThresholdIsInclusive) {
  // Values are stored channel by channel: 84 channels are 4 for the box and 80 class scores, each
  // with 8400 columns, one column per candidate.
  Yolov8Output out(84, 8400, "yolov8 w_scale=640 h_scale=640");
  // The first and last columns are used, so a scan that misses either end shows up. Column 0 is
  // just below the threshold, column 8399 equals it.
  out.box(0, 100, 100, 10, 10);
  out.at(4 + 17, 0) = 0.39f;
  out.box(8399, 200, 200, 10, 10);
  out.at(4 + 79, 8399) = 0.4f;
  const Tensors ts = one_tensor(std::move(out.tensor));
  const Decoded r = decode_v8(ts, 0.4f, {640, 640});
  ASSERT_TRUE(r.init);
  // The class line carries its own line break in addition to the one that ends every log line,
  // hence two.
  EXPECT_NE(r.log.find("V:Kavra: get_detections():710: Detector classes: 80\n\n"), std::string::npos)
      << r.log;
  EXPECT_NE(r.log.find("V:Kavra: get_detections():730: Detector boxes: 8400\n"), std::string::npos);
  ASSERT_EQ(r.found.size(), 1u);
  EXPECT_EQ(r.found[0].class_index, 79);
  // There is no objectness in this layout; the class score is the confidence unchanged.
  EXPECT_EQ(r.found[0].confidence, 0.4f);
  EXPECT_TRUE(r.found[0].landmarks.empty());
}

TEST(Yolov8, InitReadsScalesAndWarnsWithoutThem) {
  // One format string with the values init must take from it. The warn flags say whether the line
  // about a missing width or height scale is expected.
  struct Case {
    const char* format;
    int32_t w, h;
    bool normalized;
    bool warn_w, warn_h;
  };
  // A fractional scale is cut to an integer (640.9 gives 640). A missing key leaves 0 and brings
  // its own warning, independent of the other key. Normalized boxes need no scales, so neither
  // warning appears.
  for (const Case& c : {Case{"yolov8", 0, 0, false, true, true},
                        Case{"yolov8 w_scale=640.9 h_scale=480", 640, 480, false, false, false},
                        Case{"yolov8 h_scale=320", 0, 320, false, true, false},
                        Case{"yolov8 bb_normalized=1", 0, 0, true, false, false}}) {
    DetectorYolov8 dec;
    const Tensors ts = one_tensor(make_tensor(Shape{1, 84, 2}, c.format));
    bool ok = false;
    const std::string log = stderr_of([&] { ok = dec.init(ts); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(dec.w_scale, c.w) << c.format;
    EXPECT_EQ(dec.h_scale, c.h) << c.format;
    EXPECT_EQ(dec.bb_normalized, c.normalized) << c.format;
    // Comparing the search result with the flag checks both directions: the warning is there when
    // expected and absent otherwise.
    EXPECT_EQ(log.find("W:Kavra: init():611: Detector w_scale not specified, boxes will not be "
                       "rescaled to image size\n") != std::string::npos,
              c.warn_w)
        << log;
    EXPECT_EQ(log.find("W:Kavra: init():614: Detector h_scale not specified, boxes will not be "
                       "rescaled to image size\n") != std::string::npos,
              c.warn_h)
        << log;
    // This line is expected in every case, also with scales of 0.
    EXPECT_NE(log.find("I:Kavra: init():616: Detector scale = " + std::to_string(c.w) + "," +
                       std::to_string(c.h) + "\n"),
              std::string::npos)
        << log;
  }
}

// The factors are 1280 / 640 = 2 in x and 960 / 640 = 1.5 in y. So x1 = (320 - 32) * 2 = 576 and
// y1 = (320 - 16) * 1.5 = 456; the far corner is 352 * 2 = 704 and 336 * 1.5 = 504.
TEST(Yolov8, BoxScaledByScaleKeys) {
  Yolov8Output out(84, 3, "yolov8 w_scale=640 h_scale=640");
  out.box(1, 320, 320, 64, 32);
  out.at(4, 1) = 0.9f;
  const Tensors ts = one_tensor(std::move(out.tensor));
  const Decoded r = decode_v8(ts, 0.5f, {1280, 960});
  ASSERT_EQ(r.found.size(), 1u);
  EXPECT_EQ(r.found[0].x1, 576.0f);
  EXPECT_EQ(r.found[0].y1, 456.0f);
  EXPECT_EQ(r.found[0].x2, 704.0f);
  EXPECT_EQ(r.found[0].y2, 504.0f);
}

TEST(Yolov8, NormalizedBoxesUseTheRegionLandmarksFactorOne) {
  // The channels are 4 for the box, 1 class and 2 for the one landmark, whose x and y therefore
  // sit in channels 5 and 6.
  Yolov8Output out(4 + 1 + 2, 1, "yolov8 bb_normalized=true landmarks=1");
  out.box(0, 0.5f, 0.5f, 0.2f, 0.1f);
  out.at(4, 0) = 0.8f;
  // Landmarks are not multiplied by the region as the box is: 12.9 becomes 12, where a factor of
  // 640 would give 8256.
  out.at(5, 0) = 12.9f;
  out.at(6, 0) = -0.7f;
  const Tensors ts = one_tensor(std::move(out.tensor));
  const Decoded r = decode_v8(ts, 0.5f, {640, 480});
  EXPECT_EQ(r.log.find("W:Kavra"), std::string::npos) << r.log;
  ASSERT_EQ(r.found.size(), 1u);
  const Detection& d = r.found[0];
  // Exact equality pins the order of operations: the corner is computed in normalized units and
  // multiplied by the width last. Scaling centre and size first may round differently. The other
  // corners are compared with a tolerance.
  EXPECT_EQ(d.x1, std::fma(0.2f, -0.5f, 0.5f) * 640.0f);
  EXPECT_FLOAT_EQ(d.x1, 256.0f);
  EXPECT_FLOAT_EQ(d.y1, 216.0f);
  EXPECT_FLOAT_EQ(d.x2, 384.0f);
  EXPECT_FLOAT_EQ(d.y2, 264.0f);
  ASSERT_EQ(d.landmarks.size(), 1u);
  EXPECT_EQ(d.landmarks[0].x, 12);
  EXPECT_EQ(d.landmarks[0].y, 0);  // cut toward zero, not rounded down
  EXPECT_EQ(d.landmarks[0].z, 0);
  EXPECT_EQ(d.landmarks[0].visibility, -1.0f);
}

// Landmark channels: each value is its channel number, so the test sees which channel was read.
struct LandmarkCase {
  int channels;
  const char* format;
  int classes;
  int landmarks;
  // Equals 4 + classes, because landmarks follow the class scores directly.
  int first_channel;
  // Selects three values per landmark, x, y and visibility, instead of two.
  bool visibility;
};

class Yolov8Landmarks : public testing::TestWithParam<LandmarkCase> {};

TEST_P(Yolov8Landmarks, ClassCountAndLandmarkChannels) {
  const LandmarkCase& c = GetParam();
  Yolov8Output out(c.channels, 2, c.format);
  // Only column 1 is filled, so column 0 stays below the threshold. The format has no scale keys,
  // so the factor is 1 and a channel number comes out unchanged.
  for (int ch = 4 + c.classes; ch < c.channels; ++ch) out.at(ch, 1) = static_cast<float>(ch);
  // The score goes into the last class, right before the landmarks. A class count that is off by
  // one would miss it or take a landmark value for a score.
  out.at(4 + c.classes - 1, 1) = 0.75f;
  const Tensors ts = one_tensor(std::move(out.tensor));
  const Decoded r = decode_v8(ts, 0.5f, {640, 640});
  EXPECT_NE(r.log.find("Detector classes: " + std::to_string(c.classes) + "\n"), std::string::npos);
  ASSERT_EQ(r.found.size(), 1u);
  const Detection& d = r.found[0];
  EXPECT_EQ(d.class_index, c.classes - 1);
  ASSERT_EQ(d.landmarks.size(), static_cast<size_t>(c.landmarks));
  // With 17 landmarks of three values starting at channel 5, landmark 1 is read from channels 8, 9
  // and 10.
  const int step = c.visibility ? 3 : 2;
  for (int j = 0; j < c.landmarks; ++j) {
    EXPECT_EQ(d.landmarks[j].x, c.first_channel + step * j) << "landmark " << j;
    EXPECT_EQ(d.landmarks[j].y, c.first_channel + step * j + 1) << "landmark " << j;
    EXPECT_EQ(d.landmarks[j].visibility,
              c.visibility ? static_cast<float>(c.first_channel + step * j + 2) : -1.0f);
  }
}

// Class counts are what remains after box and landmarks: 56 - 4 - 17 * 3 = 1, 60 - 4 - 5 * 3 = 41
// and 84 - 4 - 30 * 2 = 20.
INSTANTIATE_TEST_SUITE_P(Layouts, Yolov8Landmarks,
                         testing::Values(LandmarkCase{56, "yolov8 landmarks=17 visibility=1", 1, 17, 5, true},
                                         LandmarkCase{60, "yolov8 landmarks=5 visibility=1", 41, 5, 45, true},
                                         LandmarkCase{84, "yolov8 landmarks=30", 20, 30, 24, false}),
                         [](const testing::TestParamInfo<LandmarkCase>& i) {
                           // Builds the test name from letters, digits and underscores, which is
                           // what GoogleTest accepts; the channel count keeps the names distinct.
                           return "channels_" + std::to_string(i.param.channels) + "_landmarks_" +
                                  std::to_string(i.param.landmarks) +
                                  (i.param.visibility ? "_with_visibility" : "");
                         });

TEST(Yolov8, AllZeroScores) {
  {  // Fewer than 12 classes: the search finds nothing, whatever the threshold.
    // Nine channels leave five classes. Threshold -1 would let a score of 0 through, so only the
    // failed search can empty the result.
    Yolov8Output out(9, 4, "yolov8");
    const Tensors ts = one_tensor(std::move(out.tensor));
    EXPECT_TRUE(decode_v8(ts, -1.0f, {640, 640}).found.empty());
  }
  {  // 20 classes: lane merging picks class 2, confidence 0 passes threshold 0.
    Yolov8Output out(24, 1, "yolov8");
    const Tensors ts = one_tensor(std::move(out.tensor));
    const Decoded r = decode_v8(ts, 0.0f, {640, 640});
    ASSERT_EQ(r.found.size(), 1u);
    EXPECT_EQ(r.found[0].class_index, 2);
    EXPECT_EQ(r.found[0].confidence, 0.0f);
  }
}

// Every comparison with NaN is false, so a check of the form "score < threshold" does not drop it.
// Turning the check round to "score >= threshold" would lose this candidate.
TEST(Yolov8, NanScoreIsNotBelowTheThreshold) {
  Yolov8Output out(4 + 12, 2, "yolov8");
  // Fills all twelve class channels, 4 to 15, of column 0. Column 1 keeps its zeros and falls
  // below 0.5, so exactly one candidate remains.
  for (int c = 4; c < 16; ++c) out.at(c, 0) = std::numeric_limits<float>::quiet_NaN();
  const Tensors ts = one_tensor(std::move(out.tensor));
  const Decoded r = decode_v8(ts, 0.5f, {640, 640});
  ASSERT_EQ(r.found.size(), 1u);
  EXPECT_TRUE(std::isnan(r.found[0].confidence));
  EXPECT_EQ(r.found[0].class_index, 2);
}

// "visibility" only shapes the landmarks: without landmarks a negative value reads nothing and
// the candidate comes out.
TEST(Yolov8, VisibilityIsIgnoredWithoutLandmarks) {
  // With no landmarks their share of the channels is 0 whatever the visibility, which leaves 84 -
  // 4 = 80 classes. The same negative value together with landmarks is a layout error, as the
  // "negative_visibility" case below shows.
  for (const char* format : {"yolov8 visibility=-1", "yolov8 landmarks=0 visibility=-5"}) {
    SCOPED_TRACE(format);
    Yolov8Output out(84, 2, format);
    out.box(1, 100, 100, 10, 20);
    out.at(4 + 3, 1) = 0.8f;
    const Tensors ts = one_tensor(std::move(out.tensor));
    const Decoded r = decode_v8(ts, 0.5f, {640, 640});
    ASSERT_EQ(r.found.size(), 1u) << r.log;
    EXPECT_EQ(r.found[0].class_index, 3);
    EXPECT_TRUE(r.found[0].landmarks.empty());
  }
}

// Shapes from a model file allocate nothing by themselves: an output [1, 2147483647, 0] holds no
// value, so the decoder finds nothing without sizing a column of 2^31 floats (8.6 GB). Run in a
// child process, whose peak memory is measured.
TEST(Yolov8, HugeChannelCountWithoutColumnsAllocatesNothing) {
  // Taken before the fork, as the baseline for what the child may use.
  struct rusage before {};
  getrusage(RUSAGE_SELF, &before);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // 2147483647 channels times 0 columns make 0 elements, so the tensor itself needs no data.
    const Tensors ts = one_tensor(make_tensor(Shape{1, 2147483647, 0}, "yolov8"));
    DetectorYolov8 dec;
    // Keeps the child's log out of the test output.
    testing::internal::CaptureStderr();
    // Decoding runs only if init succeeded; a failure of either gives exit code 1.
    const bool ok = dec.init(ts) && dec.get_detections(0.5f, ts, {640, 640}).empty();
    testing::internal::GetCapturedStderr();
    // _exit leaves at once, without running the parent's exit handlers or flushing its copied
    // stream buffers a second time. The exit code is the only result the child passes back.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  struct rusage child {};
  // wait4 reports the usage of exactly this child, not a total over all children.
  ASSERT_EQ(wait4(pid, &status, 0, &child), pid);
  // False if a signal ended the child, for example when memory ran out; the exit code has a
  // meaning only after this check.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // ru_maxrss in KiB: the child may use what this process uses, plus 256 MiB.
  EXPECT_LT(child.ru_maxrss, before.ru_maxrss + 256 * 1024);
}

class Yolov8Errors : public testing::TestWithParam<ShapeError> {};

// Every output holds one strong candidate per column, so an error visibly drops them all.
TEST_P(Yolov8Errors, LogsTheLayoutErrorAndYieldsNothing) {
  const ShapeError& c = GetParam();
  const Tensors ts = filled_outputs(c.shapes, c.format, 0.9f);
  const Decoded r = decode_v8(ts, 0.5f, {640, 640});
  // Also covers a bad second output: the candidates of a valid first output must not be returned.
  EXPECT_TRUE(r.found.empty());
  EXPECT_NE(r.log.find(c.line), std::string::npos) << r.log;
}

// Number 705 marks the first output's shape, 712 the class count and 723 a later output. 60 - 4 -
// 30 * 2 gives the -4 classes of the third case. Landmarks of -2 would leave 84 classes and
// visibility -1 would leave 78, so both signs must be refused whatever the count. In the
// "huge_landmarks" case the product of landmarks and values per landmark does not fit in 32 bits,
// and a wrapped result must not pass as a valid count.
INSTANTIATE_TEST_SUITE_P(
    Shapes, Yolov8Errors,
    testing::Values(ShapeError{"batch_of_two",
                               {{2, 84, 10}},
                               "yolov8",
                               "E:Kavra: get_detections():705: Invalid tensor shape: [2, 84, 10]\n\n"},
                    ShapeError{"four_dimensions",
                               {{1, 84, 10, 1}},
                               "yolov8",
                               "E:Kavra: get_detections():705: Invalid tensor shape: [1, 84, 10, 1]\n\n"},
                    ShapeError{"no_classes_left",
                               {{1, 60, 10}},
                               "yolov8 landmarks=30",
                               "V:Kavra: get_detections():710: Detector classes: -4\n\n"
                               "E:Kavra: get_detections():712: Invalid tensor shape: [1, 60, 10]\n"},
                    ShapeError{"only_the_box",
                               {{1, 4, 10}},
                               "yolov8",
                               "E:Kavra: get_detections():712: Invalid tensor shape: [1, 4, 10]\n"},
                    ShapeError{"negative_landmarks",
                               {{1, 84, 10}},
                               "yolov8 landmarks=-2",
                               "E:Kavra: get_detections():712: Invalid tensor shape: [1, 84, 10]\n"},
                    ShapeError{"negative_visibility",
                               {{1, 84, 10}},
                               "yolov8 landmarks=2 visibility=-1",
                               "E:Kavra: get_detections():712: Invalid tensor shape: [1, 84, 10]\n"},
                    ShapeError{"huge_landmarks",
                               {{1, 84, 10}},
                               "yolov8 landmarks=2147483647 visibility=2147483647",
                               "E:Kavra: get_detections():712: Invalid tensor shape: [1, 84, 10]\n"},
                    ShapeError{"second_output_other_columns",
                               {{1, 84, 10}, {1, 84, 20}},
                               "yolov8",
                               "E:Kavra: get_detections():723: Invalid tensor shape: [1, 84, 20]\n"},
                    ShapeError{"second_output_fewer_channels",
                               {{1, 84, 10}, {1, 83, 10}},
                               "yolov8",
                               "E:Kavra: get_detections():723: Invalid tensor shape: [1, 83, 10]\n"},
                    ShapeError{"second_output_two_dimensions",
                               {{1, 84, 10}, {84, 10}},
                               "yolov8",
                               "E:Kavra: get_detections():723: Invalid tensor shape: [84, 10]\n"},
                    ShapeError{"second_output_without_elements",
                               {{1, 84, 10}, {0, 84, 10}},
                               "yolov8",
                               "E:Kavra: get_detections():723: Invalid tensor shape: [0, 84, 10]\n"}),
    [](const testing::TestParamInfo<ShapeError>& info) { return std::string(info.param.name); });

// Neither init nor any output is given; decoding must log the error and return nothing.
TEST(Yolov8, NoOutputsAtAll) {
  DetectorYolov8 dec;
  std::vector<Detection> found;
  const std::string log = stderr_of([&] { found = dec.get_detections(0.5f, Tensors(), {640, 640}); });
  EXPECT_TRUE(found.empty());
  EXPECT_NE(log.find("E:Kavra: get_detections():705: Error, no tensors\n"), std::string::npos) << log;
}

// A later output needs the same number of columns and at least the channels of the first; 83
// instead of 84 is an error above, 90 is accepted. Were the layout worked out anew for the second
// output, it would have 86 classes and channel 85 would win as class 81.
TEST(Yolov8, LaterOutputsWithMoreChannelsAreReadWithTheFirstLayout) {
  Yolov8Output a(84, 5, "yolov8");
  a.box(2, 10, 10, 2, 2);
  a.at(4 + 3, 2) = 0.6f;
  Yolov8Output b(90, 5, "yolov8");
  b.box(4, 20, 20, 2, 2);
  b.at(4 + 79, 4) = 0.7f;
  b.at(85, 4) = 0.99f;  // beyond the first output's channels: never read
  std::vector<Tensor> list;
  list.push_back(std::move(a.tensor));
  list.push_back(std::move(b.tensor));
  const Tensors ts = tensors_of(std::move(list));
  const Decoded r = decode_v8(ts, 0.5f, {640, 640});
  ASSERT_EQ(r.found.size(), 2u);
  EXPECT_EQ(r.found[0].class_index, 3);
  EXPECT_EQ(r.found[1].class_index, 79);
  EXPECT_EQ(r.found[1].confidence, 0.7f);
}

// The straightforward reading: every column gathered and searched.
std::vector<Detection> plain_decode(const float* data, int channels, int n, int classes, int lm, int vis,
                                    float threshold, float fx, float fy) {
  std::vector<Detection> out;
  // Holds one candidate's values side by side, since the class search needs its scores contiguous.
  std::vector<float> col(channels);
  for (int i = 0; i < n; ++i) {
    // The values of a channel lie together, so neighbours in a column are n apart: with n = 7,
    // channel 4 of column 2 is data[30].
    for (int c = 0; c < channels; ++c) col[c] = data[c * n + i];
    // Stays -1 if the search finds no class, which has to be tested before col[4 + k] is read;
    // otherwise the box height would pass for a score.
    int k = -1;
    get_index_max_scalar(col.data() + 4, classes, &k);
    // Written as "below" so that a NaN score is kept, as the decoder does.
    if (k < 0 || col[4 + k] < threshold) continue;
    Detection d;
    d.confidence = col[4 + k];
    d.class_index = k;
    // Corner first, factor last, as in the decoder; the results are compared for equality, so the
    // order matters.
    d.x1 = std::fma(col[2], -0.5f, col[0]) * fx;
    d.y1 = std::fma(col[3], -0.5f, col[1]) * fy;
    d.x2 = std::fma(col[2], 0.5f, col[0]) * fx;
    d.y2 = std::fma(col[3], 0.5f, col[1]) * fy;
    for (int j = 0; j < lm; ++j) {
      // Skips box and classes, then 2 or 3 values per landmark: with 1 class and visibility,
      // landmark 1 starts at 4 + 1 + 3 = 8.
      const float* r = col.data() + 4 + classes + j * (2 + vis);
      Landmark l;
      l.x = saturate_int32(fx * r[0]);
      l.y = saturate_int32(fy * r[1]);
      // r[2] belongs to this landmark only with visibility. Without it, it is the next landmark's
      // x, or lies past the end of the column for the last one.
      l.visibility = vis ? r[2] : -1.0f;
      d.landmarks.push_back(l);
    }
    out.push_back(d);
  }
  return out;
}

// The sizes must agree before the loop, which indexes both lists with the same i. A failed ASSERT
// leaves only this helper, not the calling test.
void expect_same(const std::vector<Detection>& a, const std::vector<Detection>& b) {
  ASSERT_EQ(a.size(), b.size());
  // NaN equals nothing, itself included, so a pair of NaNs is accepted explicitly. Everything else
  // must match exactly, except that 0 and -0 count as equal.
  auto same = [](float x, float y) { return (std::isnan(x) && std::isnan(y)) || x == y; };
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_TRUE(same(a[i].confidence, b[i].confidence)) << i;
    EXPECT_EQ(a[i].class_index, b[i].class_index) << i;
    EXPECT_TRUE(same(a[i].x1, b[i].x1) && same(a[i].y1, b[i].y1) && same(a[i].x2, b[i].x2) &&
                same(a[i].y2, b[i].y2))
        << i;
    ASSERT_EQ(a[i].landmarks.size(), b[i].landmarks.size()) << i;
    // Compares x, y and visibility; z is not looked at.
    for (size_t j = 0; j < a[i].landmarks.size(); ++j) {
      EXPECT_EQ(a[i].landmarks[j].x, b[i].landmarks[j].x);
      EXPECT_EQ(a[i].landmarks[j].y, b[i].landmarks[j].y);
      EXPECT_TRUE(same(a[i].landmarks[j].visibility, b[i].landmarks[j].visibility));
    }
  }
}

TEST(Yolov8, BlockScreeningMatchesPlainDecoding) {
  // The numbers must agree with the format string, since the plain decoding uses them and the
  // decoder reads the string: channels = 4 + classes + lm * (2 + vis), for example 56 = 4 + 1 + 17
  // * 3.
  struct Case {
    int channels, n, classes, lm, vis;
    const char* format;
    float threshold;
  };
  // The fixed seed makes the generator deliver the same sequence on every run.
  std::mt19937 rng(99);
  // Scores reach 0.5 at most and thresholds go up to 0.45, so columns fall on both sides. With a
  // single class and threshold 0.4, about one column in five passes.
  std::uniform_real_distribution<float> score(0.0f, 0.5f);
  std::uniform_real_distribution<float> coord(0.0f, 640.0f);
  std::bernoulli_distribution odd(0.01);
  // Values where a screening shortcut could differ from the full search: NaN, both zeros,
  // infinity, and 0.45, which equals the threshold of the last case.
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(), 0.45f, 0.0f, -0.0f,
                            std::numeric_limits<float>::infinity()};
  // None of the column counts 2100, 1031, 7 and 1500 is a multiple of 8, so blocks of 8, 16 or any
  // larger power of two leave a remainder at the end, and 7 does not fill even one.
  for (const Case& c :
       {Case{84, 2100, 80, 0, 0, "yolov8 w_scale=640 h_scale=640", 0.4f},
        Case{56, 1031, 1, 17, 1, "yolov8 landmarks=17 visibility=1", 0.4f},
        Case{24, 7, 20, 0, 0, "yolov8", 0.0f}, Case{15, 1500, 9, 1, 0, "yolov8 landmarks=1", 0.45f}}) {
    Yolov8Output out(c.channels, c.n, c.format);
    for (int i = 0; i < c.n; ++i) {
      for (int ch = 0; ch < c.channels; ++ch) {
        const bool is_score = ch >= 4 && ch < 4 + c.classes;
        float v = is_score ? score(rng) : coord(rng);
        // Special values go only into class scores, about one in a hundred. Box and landmark
        // channels stay finite, so converting landmarks to integers is not part of this
        // comparison.
        if (is_score && odd(rng)) v = specials[rng() % 5];
        out.at(ch, i) = v;
      }
    }
    // Has to run before the tensor is moved out below, because it reads the data through
    // out.tensor.
    const std::vector<Detection> expected =
        plain_decode(floats(out.tensor), c.channels, c.n, c.classes, c.lm, c.vis, c.threshold, 1.0f,
                     1.0f);  // the scales, where given, equal the region size
    const Tensors ts = one_tensor(std::move(out.tensor));
    const Decoded r = decode_v8(ts, c.threshold, {640, 640});
    // Without this, two empty lists would count as a match and the comparison would prove nothing.
    EXPECT_FALSE(r.found.empty());
    expect_same(r.found, expected);
  }
}

}  // namespace
