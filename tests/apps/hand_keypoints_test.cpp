// The hand program's mapping out of the square input for wide, tall and square pictures, the dots
// and bones in their finger colours probed pixel by pixel, and inference on rigged models: a
// full hand, a short output, an input that cannot be written, no model.
#include <gtest/gtest.h>

#include <regex>

#include <opencv2/imgproc.hpp>

#include "app_test_support.hpp"
#include "hand_keypoints.hpp"
#include "hand_rig.hpp"
#include "model_file.hpp"

using namespace apps_test;

namespace {

// Checks the hand code in-process, from the arithmetic up to the whole inference call. The mapping
// table feeds hand_points() with chosen fractions, the drawing tests pass its points to
// draw_hand(), and the inference tests load a rigged model and let inference() draw into a
// picture. Expected pictures are mostly built with the same hand_points() and draw_hand(), so a
// few tests probe fixed pixels and literal colours to pin those two down independently. Console
// output is captured around each load and run, because silence or an exact message is part of what
// is checked.
struct MappingCase {
  const char* name;
  int cols, rows;
  float fx, fy;
  cv::Point2f point;
};

// GoogleTest finds this by argument type and prints the case's name in failures; without it the
// struct would appear as raw bytes.
void PrintTo(const MappingCase& c, std::ostream* os) { *os << c.name; }

class HandMappingTable : public testing::TestWithParam<MappingCase> {};

TEST_P(HandMappingTable, UndoesTheCentredBars) {
  const MappingCase& c = GetParam();
  // The point is put first and last, to see that pairs are read in order.
  std::vector<float> values(42, 0.0f);
  // Point i is read from values[2i] and values[2i + 1], so 40 and 41 belong to point 20, the last
  // one.
  values[0] = values[40] = c.fx;
  values[1] = values[41] = c.fy;
  // hand_points() takes rows before columns, the reverse of the order in MappingCase. Swapped
  // arguments would still compile.
  const std::vector<cv::Point2f> points = hand_points(values.data(), c.rows, c.cols);
  ASSERT_EQ(points.size(), 21u);
  EXPECT_EQ(points[0], c.point);
  EXPECT_EQ(points[20], c.point);
}

// The fractions refer to a square of side m, the longer side, with the picture centred in it. For
// 640 x 480, m is 640 and the bar is (640 - 480) / 2 = 80, so (0.25, 0.1) gives x = 160 and y = 64
// - 80 = -16: points inside a bar keep coordinates outside the picture. Results are whole numbers,
// as in 0.333 x 300 = 99.9 giving 99, and values beyond the range of int stop at its limits.
INSTANTIATE_TEST_SUITE_P(
    Pictures, HandMappingTable,
    testing::Values(MappingCase{"WideCentre", 640, 480, 0.5f, 0.5f, {320, 240}},
                    MappingCase{"WideTopBar", 640, 480, 0.0f, 0.125f, {0, 0}},
                    MappingCase{"WideInsideTheBar", 640, 480, 0.25f, 0.1f, {160, -16}},
                    // 0.124 x 640 - 80 = -0.64: truncated toward zero, not floored.
                    MappingCase{"WideTruncatedTowardZero", 640, 480, 0.0f, 0.124f, {0, 0}},
                    MappingCase{"TallCentre", 480, 640, 0.5f, 0.5f, {240, 320}},
                    MappingCase{"TallLeftBar", 480, 640, 0.125f, 0.0f, {0, 0}},
                    MappingCase{"TallBottom", 480, 640, 0.875f, 1.0f, {480, 640}},
                    MappingCase{"Square", 300, 300, 0.25f, 0.5f, {75, 150}},
                    MappingCase{"SquareTruncated", 300, 300, 0.333f, 0.999f, {99, 299}},
                    // 41 x 30: m 41, pad 5 (rounded down).
                    MappingCase{"OddDifference", 41, 30, 0.5f, 0.5f, {20, 15}},
                    MappingCase{"FarOutside", 640, 480, 1e10f, -1e10f, {2147483647.0f, -2147483648.0f}}),
    [](const testing::TestParamInfo<MappingCase>& info) { return std::string(info.param.name); });

// The rigged hand drawn on a black 640 x 640 picture: point 0 at (320, 520), chain k at
// x = 80 + 120 k, its points at y = 400, 320, 240, 160.
cv::Mat drawn_rig_hand() {
  cv::Mat picture(640, 640, CV_8UC3, cv::Scalar(0, 0, 0));
  // The picture is square, so there is no bar and each fraction is simply multiplied by 640.
  const std::vector<float> f = rig_fractions();
  draw_hand(picture, hand_points(f.data(), 640, 640));
  return picture;
}

// A Scalar holds four doubles and a pixel three bytes; the fourth value is dropped so the two can
// be compared.
cv::Vec3b colour(const cv::Scalar& s) {
  return cv::Vec3b(static_cast<uint8_t>(s[0]), static_cast<uint8_t>(s[1]), static_cast<uint8_t>(s[2]));
}

// The other drawing tests take their colours from finger_colors and would follow a change to it;
// the literals here would not.
TEST(HandDraw, FingerColours) {
  const cv::Vec3b expected[5] = {{0, 215, 255}, {255, 115, 55}, {5, 255, 55}, {25, 15, 255}, {225, 15, 55}};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(colour(finger_colors[k]), expected[k]) << k;
}

TEST(HandDraw, EveryBoneOfAChainInItsColour) {
  const cv::Mat picture = drawn_rig_hand();
  for (int k = 0; k < 5; ++k) {
    // The probes are the middles of the bones, away from the joints. For chain 0, x = 80 and the
    // first bone runs from (320, 520) to (80, 400), with its middle at (200, 460).
    const int x = 80 + 120 * k;
    // The bone from point 0 to the chain's first point, and the three along the chain.
    for (const cv::Point p :
         {cv::Point((320 + x) / 2, 460), cv::Point(x, 360), cv::Point(x, 280), cv::Point(x, 200)}) {
      EXPECT_EQ(picture.at<cv::Vec3b>(p), colour(finger_colors[k])) << "chain " << k << " at " << p;
    }
    // Nothing joins neighbouring chains.
    EXPECT_EQ(picture.at<cv::Vec3b>(200, x + 60), cv::Vec3b(0, 0, 0)) << k;
  }
}

// The order shows where shapes overlap: bones cover the centres of the dots, and at point 0,
// shared by five bones, the last chain drawn stays on top.
TEST(HandDraw, DotsFirstThenBonesOverThem) {
  cv::Mat expected(640, 640, CV_8UC3, cv::Scalar(0, 0, 0));
  const std::vector<float> f = rig_fractions();
  const std::vector<cv::Point2f> points = hand_points(f.data(), 640, 640);
  for (const auto& p : points) cv::circle(expected, p, 1, cv::Scalar(0, 255, 0), -1, cv::LINE_8, 0);
  // Chain k owns points 4k + 1 to 4k + 4, so chain 2 has 9 to 12. Point 0 belongs to no chain and
  // joins each one's first point.
  for (int k = 0; k < 5; ++k) {
    cv::line(expected, points[0], points[4 * k + 1], finger_colors[k], 2, cv::LINE_8, 0);
    for (int p = 1; p < 4; ++p)
      cv::line(expected, points[4 * k + p], points[4 * k + p + 1], finger_colors[k], 2, cv::LINE_8, 0);
  }
  EXPECT_EQ(cv::norm(drawn_rig_hand(), expected, cv::NORM_INF), 0.0);
}

TEST(HandDraw, FewerThan21PointsDrawNothing) {
  cv::Mat picture(64, 64, CV_8UC3, cv::Scalar(0, 0, 0));
  draw_hand(picture, std::vector<cv::Point2f>(20, cv::Point2f(10, 10)));
  // countNonZero() accepts a single channel, so the picture is viewed as one channel three times
  // as wide.
  EXPECT_EQ(cv::countNonZero(picture.reshape(1)), 0);
}

// --- inference on rigged models ----------------------------------------------------------------

struct Loaded {
  morvane::kavra::Network network;
  morvane::kavra::Preprocessor preprocessor{};
};

// The load's result is not checked and its messages are dropped. The capture must end here, since
// GoogleTest allows one capture of a stream at a time and run() starts its own.
std::unique_ptr<Loaded> load(const std::string& path) {
  auto l = std::make_unique<Loaded>();
  testing::internal::CaptureStderr();
  load_model_file(l->network, path, "model file is error!!!");
  testing::internal::GetCapturedStderr();
  return l;
}

struct Drawn {
  cv::Mat picture;
  std::string out;
  std::string err;
};

Drawn run(Loaded& l, int rows, int cols) {
  Drawn r;
  // The uneven background differs from black, so a cleared picture would be noticed as well as a
  // drawn one.
  r.picture = cv::Mat(rows, cols, CV_8UC3, cv::Scalar(30, 20, 10));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  inference(&l.preprocessor, &l.network, r.picture);
  r.out = testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

struct InferenceCase {
  const char* name;
  int cols, rows;
};

void PrintTo(const InferenceCase& c, std::ostream* os) { *os << c.name; }

class HandInferenceTable : public testing::TestWithParam<InferenceCase> {};

TEST_P(HandInferenceTable, DrawsTheModelsPointsOnThePicture) {
  const InferenceCase& c = GetParam();
  // Static, so the model is loaded once and the same network serves pictures of different sizes in
  // turn.
  static const auto hand = load(test_model("hand_points"));  // under the committed metafile
  const Drawn r = run(*hand, c.rows, c.cols);
  EXPECT_EQ(r.out + r.err, "");
  cv::Mat expected(c.rows, c.cols, CV_8UC3, cv::Scalar(30, 20, 10));
  const std::vector<float> f = rig_fractions();
  draw_hand(expected, hand_points(f.data(), c.rows, c.cols));
  EXPECT_EQ(cv::norm(r.picture, expected, cv::NORM_INF), 0.0);
  // Guards against an empty success: if neither picture had been drawn on, the comparison above
  // would pass too.
  EXPECT_GT(cv::norm(r.picture, cv::Mat(c.rows, c.cols, CV_8UC3, cv::Scalar(30, 20, 10)), cv::NORM_INF), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Pictures, HandInferenceTable,
                         testing::Values(InferenceCase{"Wide", 640, 480}, InferenceCase{"Tall", 480, 640},
                                         InferenceCase{"Square", 224, 224}, InferenceCase{"Small", 50, 30}),
                         [](const testing::TestParamInfo<InferenceCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(HandInference, WidePictureBonesLandWhereTheMappingSays) {
  const auto hand = load(test_model("hand_points"));
  const Drawn r = run(*hand, 480, 640);
  // m 640, pad 80: chain k at x = 80 + 120 k, its points at y = 320, 240, 160, 80.
  EXPECT_EQ(r.picture.at<cv::Vec3b>(280, 320), colour(finger_colors[2]));
  EXPECT_EQ(r.picture.at<cv::Vec3b>(200, 560), colour(finger_colors[4]));
  EXPECT_EQ(r.picture.at<cv::Vec3b>(400, 320), colour(finger_colors[2]));  // from point 0 at (320, 440)
}

TEST(HandInference, ShortOutputIsReportedAndNothingDrawn) {
  const auto hand = load(test_model("hand_short"));
  const Drawn r = run(*hand, 120, 160);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: the hand model's output holds 40 values, 42 needed (21 points x, y)\n");
  EXPECT_EQ(cv::norm(r.picture, cv::Mat(120, 160, CV_8UC3, cv::Scalar(30, 20, 10)), cv::NORM_INF), 0.0);
}

TEST(HandInference, InputThatCannotBeWrittenDrawsNothing) {
  // The output was never computed (zeros): drawing it would put all 21 points at (0, 0).
  const auto hand = load(test_model("yolov8_rig_nolayout"));
  const Drawn r = run(*hand, 64, 64);
  EXPECT_EQ(r.out, "");
  // regex_match() must cover the whole text, so any further output fails. The number in the
  // assign() lines is left open, and at least one such line must come before the final message.
  const std::regex lines("(E:Kavra: assign\\(\\):[0-9]+: [^\n]*\n)+Error assigning input to tensor.\n");
  EXPECT_TRUE(std::regex_match(r.err, lines)) << r.err;
  EXPECT_EQ(cv::norm(r.picture, cv::Mat(64, 64, CV_8UC3, cv::Scalar(30, 20, 10)), cv::NORM_INF), 0.0);
}

TEST(HandInference, WithoutAModelNothingIsReadOrDrawn) {
  Loaded none;
  const Drawn r = run(none, 64, 64);
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(cv::norm(r.picture, cv::Mat(64, 64, CV_8UC3, cv::Scalar(30, 20, 10)), cv::NORM_INF), 0.0);
}

TEST(HandFileName, RandomNumberUnderSaveimg) {
  const std::string name = generateRandomFileName(".jpg");
  // The digits are random, so the test fixes just the directory, prefix and extension.
  EXPECT_TRUE(std::regex_match(name, std::regex("\\./saveimg/image_[0-9]+\\.jpg"))) << name;
}

}  // namespace
