// Yolov11_Seg on the rigged segmentation models: objects, masks and boxes in the picture, the
// drawing, the timing line, and models it cannot use.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include <opencv2/imgproc.hpp>

#include "app_test_support.hpp"
#include "draw.hpp"
#include "yolov11_seg.hpp"

using namespace apps_test;

namespace {

// Used with regex_match, so the line must be the whole output: a second line or an error message
// beside it fails. The numbers follow their labels without a blank, and "nan" or "inf" does not
// match.
const std::regex kTimingLine("pro time[0-9.e+-]+ inference time[0-9.e+-]+ post time[0-9.e+-]+\n");

struct Detected {
  std::vector<Yolov11_Seg::YOLO_OUT_SEG> objects;
  std::string out;
  std::string err;
};

// The picture is taken by non-const reference because detection draws into it, and the tests look
// at its pixels afterwards. Both captures must be ended here, since gtest allows one capture per
// stream at a time.
Detected detect(Yolov11_Seg& seg, cv::Mat& picture) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Detected d;
  d.objects = seg.detect(picture);
  d.out = testing::internal::GetCapturedStdout();
  d.err = testing::internal::GetCapturedStderr();
  return d;
}

// Checks what construction writes to standard error; by default it must be silent. The check does
// not stop the test, and the object is returned even for a model that cannot be used, so that
// detect() can be tried on it.
std::unique_ptr<Yolov11_Seg> load(const std::string& path, const std::string& err = "") {
  testing::internal::CaptureStderr();
  auto seg = std::make_unique<Yolov11_Seg>(path, 0.25f, 0.5f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), err) << path;
  return seg;
}

// Computed in single precision, because the tests compare scores with EXPECT_EQ and a result in
// double would differ in its last bits. A logit of 2 gives about 0.8808, hence the "0.88" in the
// labels.
float logistic(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// getTextSize needs somewhere to put the baseline, but only the height matters to the expected
// boxes and label positions.
int label_height(const std::string& text) {
  int baseline = 0;
  return cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, 0.5, 1, &baseline).height;
}

// Half of the old pixel plus half of the class colour, channel by channel. In the default rounding
// mode nearbyint takes halves to the even number: 70.5 becomes 70 and 71.5 becomes 72.
cv::Vec3b blend(cv::Vec3b under, int class_id) {
  const cv::Scalar c = random_color(class_id);
  cv::Vec3b out;
  for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(std::nearbyint(under[k] * 0.5 + c[k] * 0.5));
  return out;
}

// With a picture of the input size the mapping is the identity, so boxes and masks can be checked
// in letterbox coordinates.
TEST(Yolov11Seg, ObjectsOfAPictureOfTheInputSize) {
  auto seg = load(test_model("seg_rig"));
  const cv::Vec3b background(40, 50, 60);
  cv::Mat picture(640, 640, CV_8UC3, cv::Scalar(40, 50, 60));
  const Detected d = detect(*seg, picture);
  EXPECT_TRUE(std::regex_match(d.out, kTimingLine)) << d.out;
  EXPECT_EQ(d.err, "");
  ASSERT_EQ(d.objects.size(), 2u);

  // Highest score first: the motorcycle cell of head80, then the toothbrush cell of head40.
  const auto& a = d.objects[0];
  EXPECT_EQ(a.class_id, 3);
  EXPECT_EQ(a.score, logistic(2.0f));
  EXPECT_EQ(a.box, cv::Rect(104, 24, 120, 120));
  ASSERT_EQ(a.mask_coefficients.size(), 32u);
  EXPECT_EQ(a.mask_coefficients[0], 1.0f);
  EXPECT_EQ(a.mask_coefficients[1], -0.5f);
  EXPECT_EQ(a.mask_coefficients[2], 0.25f);
  // Kept over its area only; 0 elsewhere in the picture.
  ASSERT_EQ(a.mask.type(), CV_8U);
  ASSERT_EQ(a.mask.size(), a.mask_area.size());
  // The intersection equals the area only if the area does not reach past the picture.
  ASSERT_EQ(a.mask_area & cv::Rect(0, 0, 640, 640), a.mask_area);
  const cv::Mat am = picture_mask(a, picture.size());
  // The prototypes' square, four times enlarged: rows 40..119, columns 120..199, less its four
  // corners, where the bilinear resize gives 0.625 * 0.625 < 0.5.
  EXPECT_EQ(cv::countNonZero(am), 80 * 80 - 4);
  // The same count as over the whole picture, so no pixel is set outside the square.
  EXPECT_EQ(cv::countNonZero(am(cv::Rect(120, 40, 80, 80))), 80 * 80 - 4);
  // Pixel 40 samples prototype row (40 + 0.5) / 4 - 0.5 = 9.625, a weight of 0.625 for the square;
  // column 120 gives 0.625 too, and the product 0.39 is off. Column 121 has a weight of 0.875, and
  // 0.625 * 0.875 = 0.547 is on.
  EXPECT_EQ(am.at<uint8_t>(40, 120), 0);
  EXPECT_EQ(am.at<uint8_t>(40, 121), 255);

  const auto& b = d.objects[1];
  EXPECT_EQ(b.class_id, 79);
  EXPECT_EQ(b.score, logistic(1.5f));
  EXPECT_EQ(b.box, cv::Rect(368, 368, 240, 240));
  EXPECT_EQ(b.mask_coefficients[31], 32.0f);
  // Plane 31 is 31 / 64 everywhere, so its coefficient of 32 gives a sum of 15.5 at every pixel
  // and the mask fills the whole box.
  EXPECT_EQ(cv::countNonZero(picture_mask(b, picture.size())), 240 * 240);

  // Drawn: the masks blend the class colours into the picture; elsewhere it is unchanged.
  EXPECT_EQ(picture.at<cv::Vec3b>(80, 160), blend(background, 3));
  EXPECT_EQ(picture.at<cv::Vec3b>(500, 500), blend(background, 79));
  EXPECT_EQ(picture.at<cv::Vec3b>(300, 300), background);
  EXPECT_EQ(picture.at<cv::Vec3b>(630, 20), background);
}

TEST(Yolov11Seg, WidePictureMapsBoxesAndMasksBack) {
  auto seg = load(test_model("seg_rig"));
  cv::Mat picture(720, 1280, CV_8UC3, cv::Scalar(0, 0, 0));
  const Detected d = detect(*seg, picture);
  ASSERT_EQ(d.objects.size(), 2u);
  // (104, 24, 120, 120) lies mostly in the top fill bar: (208, -232, 240, 240), whose top the
  // label drawing raises to the text height.
  EXPECT_EQ(d.objects[0].box, cv::Rect(208, label_height("motorcycle 0.88"), 240, 240));
  // The object stays in the list although its mask is empty: the square lies in letterbox rows
  // 40..119, and the picture begins at row 140.
  EXPECT_EQ(cv::countNonZero(picture_mask(d.objects[0], picture.size())), 0);
  // x is 2 * 368 = 736, y is 2 * 368 - 280 = 456 and the sides are 2 * 240 = 480. The box ends at
  // row 936, past the picture's 720 rows, and is not clipped.
  EXPECT_EQ(d.objects[1].box, cv::Rect(736, 456, 480, 480));
  const cv::Mat mask = picture_mask(d.objects[1], picture.size());
  EXPECT_EQ(mask.at<uint8_t>(600, 900), 255);
  EXPECT_EQ(mask.at<uint8_t>(400, 900), 0);
  EXPECT_EQ(picture.at<cv::Vec3b>(600, 900), blend(cv::Vec3b(0, 0, 0), 79));
}

TEST(Yolov11Seg, LegacyModelWithItsMetafile) {
  auto seg = load(test_model("seg_rig", ".nb"));
  cv::Mat picture(320, 320, CV_8UC3, cv::Scalar(0, 0, 0));
  const Detected d = detect(*seg, picture);
  ASSERT_EQ(d.objects.size(), 2u);
  // Half the input size: every box halved.
  EXPECT_EQ(d.objects[1].box, cv::Rect(184, 184, 120, 120));
}

TEST(Yolov11Seg, NoCandidateStillPrintsTheTimingLine) {
  auto seg = load(test_model("seg_rig_none"));
  cv::Mat picture(100, 200, CV_8UC3, cv::Scalar(7, 8, 9));
  const Detected d = detect(*seg, picture);
  EXPECT_TRUE(d.objects.empty());
  EXPECT_TRUE(std::regex_match(d.out, kTimingLine)) << d.out;
  // A largest difference of 0 over all pixels and channels: nothing was drawn.
  EXPECT_EQ(cv::norm(picture, cv::Mat(100, 200, CV_8UC3, cv::Scalar(7, 8, 9)), cv::NORM_INF), 0.0);
}

TEST(Yolov11Seg, MasksOfAnEarlierCallStay) {
  auto seg = load(test_model("seg_rig"));
  cv::Mat first(640, 640, CV_8UC3, cv::Scalar(0, 0, 0));
  const Detected one = detect(*seg, first);
  ASSERT_EQ(one.objects.size(), 2u);
  // clone() is needed because copying a cv::Mat shares its pixels; a plain copy would change along
  // with the mask it is meant to check.
  const cv::Mat kept = one.objects[1].mask.clone();
  // A picture of another size gives the second call masks of its own, so a buffer shared between
  // calls would show up in the comparison below.
  cv::Mat second(720, 1280, CV_8UC3, cv::Scalar(0, 0, 0));
  const Detected two = detect(*seg, second);
  ASSERT_EQ(two.objects.size(), 2u);
  ASSERT_EQ(one.objects[1].mask.size(), kept.size());
  EXPECT_EQ(cv::norm(one.objects[1].mask, kept, cv::NORM_INF), 0.0);
}

// A head that does not fit is reported and passed over, and the remaining one still gives its
// object. The limit of 96 channels is the 64 bins plus the 32 coefficients; 100 channels leave 4
// for classes.
TEST(Yolov11Seg, HeadsOfAnotherShapeAreSkipped) {
  auto seg = load(test_model("seg_rig_odd_heads"));
  cv::Mat picture(640, 640, CV_8UC3, cv::Scalar(0, 0, 0));
  const Detected d = detect(*seg, picture);
  EXPECT_EQ(d.err,
            "Error: segmentation head [1, 176, 80, 40] skipped: [1, C, G, G] with C >= 96 needed\n"
            "Error: segmentation head [1, 90, 40, 40] skipped: [1, C, G, G] with C >= 96 needed\n");
  // head20 of 100 channels: 4 classes, coefficients in its last 32 channels.
  ASSERT_EQ(d.objects.size(), 1u);
  EXPECT_EQ(d.objects[0].class_id, 2);
  EXPECT_EQ(d.objects[0].box, cv::Rect(0, label_height("car 0.95"), 480, 480));
  EXPECT_EQ(d.objects[0].mask_coefficients[0], 1.0f);
  EXPECT_EQ(cv::countNonZero(picture_mask(d.objects[0], picture.size())), 80 * 80 - 4);
}

TEST(Yolov11Seg, ClassesPastTheNamesAreDrawnWithTheirNumber) {
  auto seg = load(test_model("seg_rig_many_classes"));
  cv::Mat picture(640, 640, CV_8UC3, cv::Scalar(0, 0, 0));
  const Detected d = detect(*seg, picture);
  ASSERT_EQ(d.objects.size(), 1u);
  EXPECT_EQ(d.objects[0].class_id, 100);
  EXPECT_EQ(d.objects[0].box, cv::Rect(96, 96, 480, 480));
  cv::Mat expected(640, 640, CV_8UC3, cv::Scalar(0, 0, 0));
  const cv::Scalar colour = random_color(100);
  // The expected picture is drawn in a fixed order: frame, label, mask. The mask blends with what
  // is already there, so drawing it earlier would give other pixels wherever they overlap.
  cv::rectangle(expected, cv::Rect(96, 96, 480, 480), colour, 2, cv::LINE_8, 0);
  cv::putText(expected, "100 0.88", cv::Point(96, 96 - label_height("100 0.88")), cv::FONT_HERSHEY_SIMPLEX,
              0.5, colour, 2, cv::LINE_8, false);
  cv::Mat mask = picture_mask(d.objects[0], picture.size());
  draw_segment(expected, mask, colour);
  EXPECT_EQ(cv::norm(picture, expected, cv::NORM_INF), 0.0);
}

struct Unusable {
  const char* name;
  std::string model;
  std::string err;  // at construction
};

// gtest finds this overload through the argument's type and prints the case name instead of the
// bytes of the struct.
void PrintTo(const Unusable& c, std::ostream* os) { *os << c.name; }

class Yolov11SegUnusable : public testing::TestWithParam<Unusable> {};

// The fault is reported once, at construction. After that detect() returns no objects, prints
// nothing, not even the timing line, and leaves the picture as it was.
TEST_P(Yolov11SegUnusable, PicturesHaveNoObjectsAndNoTensorIsRead) {
  const Unusable& c = GetParam();
  auto seg = load(c.model, c.err);
  cv::Mat picture(48, 64, CV_8UC3, cv::Scalar(1, 2, 3));
  const Detected d = detect(*seg, picture);
  EXPECT_TRUE(d.objects.empty());
  EXPECT_EQ(d.out, "");
  EXPECT_EQ(d.err, "");
  EXPECT_EQ(cv::norm(picture, cv::Mat(48, 64, CV_8UC3, cv::Scalar(1, 2, 3)), cv::NORM_INF), 0.0);
}

// The last argument turns each case name into part of the test name, so names must be unique and
// made of letters and digits. "seg.NB" is refused, so the extension is compared with regard to
// case.
INSTANTIATE_TEST_SUITE_P(
    Models, Yolov11SegUnusable,
    testing::Values(
        Unusable{"NoModelPath", "", "model file is error!!!\n"},
        Unusable{"OnnxExtension", "seg.onnx", "model file is error!!!\n"},
        Unusable{"CapitalExtension", "seg.NB", "model file is error!!!\n"},
        Unusable{"WithoutPrototypes", test_model("seg_rig_heads_only"),
                 "Error: segmentation model: 4 outputs needed (three heads, then the prototype masks), it "
                 "has 3\n"},
        Unusable{
            "PrototypesNotSquare", test_model("seg_rig_flat_protos"),
            "Error: segmentation model: output 3 [1, 32, 8, 4] is not the prototype masks [1, 32, B, B]\n"},
        Unusable{"InputWithoutHeightAndWidth", test_model("seg_rig_nolayout"),
                 "Error: segmentation model: input 0 [1, 3, 640, 640] none has no height and width\n"},
        // A model of another program: one output.
        Unusable{"DetectionModel", test_model("yolov8_rig_det"),
                 "Error: segmentation model: 4 outputs needed (three heads, then the prototype masks), it "
                 "has 1\n"}),
    [](const testing::TestParamInfo<Unusable>& info) { return std::string(info.param.name); });

// This model loads without a message; the failure comes when the picture is assigned to its input.
// The wrapper reports it on standard output and the library on standard error.
TEST(Yolov11Seg, InputThatCannotBeWrittenGivesNoObjectsAndNoTimingLine) {
  auto seg = load(test_model("seg_rig_grey"));
  cv::Mat picture(640, 640, CV_8UC3, cv::Scalar(0, 0, 0));
  const Detected first = detect(*seg, picture);
  EXPECT_TRUE(first.objects.empty());
  EXPECT_EQ(first.out, "Error assigning input to tensor.\n");
  EXPECT_NE(first.err.find("E:Kavra: assign():"), std::string::npos) << first.err;
  // countNonZero takes single-channel matrices only, so the three channels are laid out as one.
  EXPECT_EQ(cv::countNonZero(picture.reshape(1)), 0);
}

TEST(Yolov11Seg, EmptyPictureHasNoObjects) {
  auto seg = load(test_model("seg_rig"));
  cv::Mat empty;
  const Detected d = detect(*seg, empty);
  EXPECT_TRUE(d.objects.empty());
  EXPECT_EQ(d.out, "");
}

}  // namespace
