// YOLOv8_Detector on rigged models: the grey canvas, scaling back, names, keypoints, the timing
// line, and the cases without a usable model or input.
#include <gtest/gtest.h>

#include <regex>

#include "app_test_support.hpp"
#include "yolov8detector.hpp"

using namespace apps_test;

namespace {

// regex_match tests the whole captured text, so a match means exactly one such line and nothing
// before or after it. The first two times must be whole numbers; the third also accepts a fraction
// or an exponent, as in 1.5e-05.
const std::regex kTimingLine(
    "preprocess cost time: [0-9]+ms; inference cost time: [0-9]+ms; postprocess cost time: "
    "[0-9.e+-]+ms;\n");

// The objects of one detect() call together with what that call printed to stdout, so a test can
// check both.
struct Detected {
  std::vector<YOLOv8_Detector::OBJ> objects;
  std::string out;
};

// The picture is passed by value, but a cv::Mat copy shares its pixels, so a write by the detector
// would still reach the caller's image. GoogleTest allows one stdout capture at a time, so this
// must not be called while another is open.
Detected detect(YOLOv8_Detector& detector, cv::Mat picture) {
  testing::internal::CaptureStdout();
  Detected d;
  d.objects = detector.detect(picture);
  d.out = testing::internal::GetCapturedStdout();
  return d;
}

// Expects construction to leave stderr empty. The capture ends before returning, so a test that
// looks at stderr from a later call must open its own.
std::unique_ptr<YOLOv8_Detector> load(const std::string& name, const std::string& ext = ".kavra") {
  testing::internal::CaptureStderr();
  auto d = std::make_unique<YOLOv8_Detector>(test_model(name, ext), 0.4f, 0.5f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  return d;
}

// The position in the table is the class label. The rigged models below rely on both ends: 0 is
// person and 79, the last entry, is toothbrush.
TEST(YOLOv8DetectorNames, CocoTable) {
  const auto& names = coco_class_names();
  ASSERT_EQ(names.size(), 80u);
  EXPECT_EQ(names[0], "person");
  EXPECT_EQ(names[3], "motorcycle");
  EXPECT_EQ(names[4], "airplane");
  EXPECT_EQ(names[9], "traffic light");
  EXPECT_EQ(names[57], "couch");
  EXPECT_EQ(names[58], "potted plant");
  EXPECT_EQ(names[60], "dining table");
  EXPECT_EQ(names[62], "tv");
  EXPECT_EQ(names[67], "cell phone");
  EXPECT_EQ(names[78], "hair drier");
  EXPECT_EQ(names[79], "toothbrush");
}

// Picture size -> the person box: canvas (8, 8, 16, 16) of a 64 x 64 input scaled back.
struct ScaleCase {
  int cols;
  int rows;
  cv::Rect person;
  cv::Rect toothbrush;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ScaleCase; without it a failing case would be shown as raw bytes.
void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.cols << "x" << c.rows; }

class YOLOv8DetectorScale : public ::testing::TestWithParam<ScaleCase> {};

// The objects are checked by position: person at 0.9 is expected before toothbrush at 0.8. The
// size is asserted first because the indexing below would otherwise read past the end.
TEST_P(YOLOv8DetectorScale, BoxesScaleBackToThePicture) {
  const ScaleCase& c = GetParam();
  auto detector = load("yolov8_rig_det");
  const Detected d = detect(*detector, cv::Mat(c.rows, c.cols, CV_8UC3, cv::Scalar(10, 20, 30)));
  EXPECT_TRUE(std::regex_match(d.out, kTimingLine)) << d.out;
  ASSERT_EQ(d.objects.size(), 2u);
  EXPECT_EQ(d.objects[0].rect, c.person);
  EXPECT_EQ(d.objects[0].label, 0);
  EXPECT_EQ(d.objects[0].name, "person");
  EXPECT_FLOAT_EQ(d.objects[0].prob, 0.9f);
  EXPECT_TRUE(d.objects[0].kpts.empty());
  EXPECT_EQ(d.objects[1].rect, c.toothbrush);
  EXPECT_EQ(d.objects[1].label, 79);
  EXPECT_EQ(d.objects[1].name, "toothbrush");
  EXPECT_FLOAT_EQ(d.objects[1].prob, 0.8f);
}

// One factor serves both axes, the smaller of 64/cols and 64/rows. For 1280 x 720 that is 0.05, so
// canvas x 38 becomes 38 * 20 = 760 and y 36 becomes 720. That box starts below the last picture
// row, 719, so these values also hold that boxes are not clipped to the picture.
INSTANTIATE_TEST_SUITE_P(
    Pictures, YOLOv8DetectorScale,
    ::testing::Values(ScaleCase{64, 64, {8, 8, 16, 16}, {38, 36, 12, 8}},                // input size
                      ScaleCase{128, 128, {16, 16, 32, 32}, {76, 72, 24, 16}},           // scale 0.5
                      ScaleCase{1280, 720, {160, 160, 320, 320}, {760, 720, 240, 160}},  // 0.05
                      ScaleCase{32, 16, {4, 4, 8, 8}, {19, 18, 6, 4}},                   // scale 2
                      // inverse 0.75: canvas x 38 gives 28.5, cut to 28 (not rounded to 29)
                      ScaleCase{48, 48, {6, 6, 12, 12}, {28, 27, 9, 6}}),
    [](const ::testing::TestParamInfo<ScaleCase>& i) {
      // Test names may hold only letters, digits and underscores and must be unique, so two cases
      // cannot share a picture size.
      return std::to_string(i.param.cols) + "x" + std::to_string(i.param.rows);
    });

// 128 x 128 into 64 x 64 gives an inverse scale of 2, so the canvas box (12, 8, 40, 48) doubles.
// Keypoint j lies at canvas (12 + 2j, 10 + 2j); the last, j = 16, goes from (44, 42) to (88, 84).
TEST(YOLOv8Detector, PoseKeypointsScaleBackWithVisibility) {
  auto detector = load("yolov8_rig_pose");
  const Detected d = detect(*detector, cv::Mat(128, 128, CV_8UC3, cv::Scalar(0, 0, 0)));
  ASSERT_EQ(d.objects.size(), 1u);
  const auto& o = d.objects[0];
  EXPECT_EQ(o.rect, cv::Rect(24, 16, 80, 96));
  EXPECT_EQ(o.name, "person");
  ASSERT_EQ(o.kpts.size(), 17u);
  for (int j = 0; j < 17; ++j) {
    EXPECT_EQ(o.kpts[j].x, 2 * (12 + 2 * j)) << j;
    EXPECT_EQ(o.kpts[j].y, 2 * (10 + 2 * j)) << j;
    EXPECT_EQ(o.kpts[j].z, 0);
  }
  // Visibility comes through as the model gave it; only x and y are scaled.
  EXPECT_FLOAT_EQ(o.kpts[0].visibility, 0.9f);
  EXPECT_FLOAT_EQ(o.kpts[3].visibility, 0.1f);
  EXPECT_FLOAT_EQ(o.kpts[4].visibility, 0.3f);
}

TEST(YOLOv8Detector, PoseKeypointsAreCutTowardZero) {
  auto detector = load("yolov8_rig_pose");
  // 48 x 48 into 64 x 64: inverse scale 0.75, so odd canvas values end in .5 and are cut.
  const Detected d = detect(*detector, cv::Mat(48, 48, CV_8UC3, cv::Scalar(0, 0, 0)));
  ASSERT_EQ(d.objects.size(), 1u);
  const auto& o = d.objects[0];
  EXPECT_EQ(o.rect, cv::Rect(9, 6, 30, 36));
  ASSERT_EQ(o.kpts.size(), 17u);
  for (int j = 0; j < 17; ++j) {
    // Integer division drops the fraction just as the cut does: j = 1 has canvas x 14, 14 * 0.75 =
    // 10.5, and 42 / 4 = 10, where rounding would give 11.
    EXPECT_EQ(o.kpts[j].x, (12 + 2 * j) * 3 / 4) << j;
    EXPECT_EQ(o.kpts[j].y, (10 + 2 * j) * 3 / 4) << j;
  }
}

// The echo model scores every canvas pixel by its red value / 255 as a 1 x 1 box, so the
// detections map the canvas: a picture with red 0 leaves only the grey (128) margin.
std::vector<cv::Point> canvas_hits(const std::vector<YOLOv8_Detector::OBJ>& objects, float prob,
                                   double scale) {
  // Boxes are in picture coordinates, so multiplying by the scale leads back to the canvas pixel;
  // adding 0.5 before the cast rounds to the nearest. The score is compared exactly, so prob must
  // be the very float the model yields.
  std::vector<cv::Point> hits;
  for (const auto& o : objects) {
    if (o.prob == prob)
      hits.emplace_back(static_cast<int>(o.rect.x * scale + 0.5), static_cast<int>(o.rect.y * scale + 0.5));
  }
  return hits;
}

TEST(YOLOv8Detector, PictureSitsTopLeftOnAGreyCanvas) {
  auto detector = load("yolov8_rig_echo");
  // About 0.502, just above both numbers load() passes to the detector, so grey margin pixels are
  // reported as objects.
  const float grey = 128.0f / 255.0f;
  // 16 columns and 8 rows into 8 x 8: scale 0.5, the picture fills rows 0..3. Red 0, blue 255:
  // the red channel is read, so the picture rows score nothing.
  cv::Mat rgb(8, 16, CV_8UC3, cv::Scalar(0, 255, 255));
  const Detected d = detect(*detector, rgb);
  ASSERT_EQ(d.objects.size(), 32u);
  for (const auto& o : d.objects) {
    EXPECT_FLOAT_EQ(o.prob, grey);
    EXPECT_GE(o.rect.y, 8);  // canvas rows 4..7, times 2
    EXPECT_EQ(o.rect.y % 2, 0);
    EXPECT_EQ(o.rect.width, 2);
  }
  // Stricter than the EXPECT_FLOAT_EQ above: all 32 scores must equal grey to the bit.
  EXPECT_EQ(canvas_hits(d.objects, grey, 0.5).size(), 32u);

  // A red picture taller than wide: scale 0.5 again, the grey margin on the right (columns 4..7).
  const Detected tall = detect(*detector, cv::Mat(16, 8, CV_8UC3, cv::Scalar(255, 0, 0)));
  // Red 255 scores 1.0 and grey about 0.502, so picture and margin are both reported: 32 pixels
  // each on the 8 x 8 canvas.
  ASSERT_EQ(tall.objects.size(), 64u);
  int picture = 0;
  for (const auto& o : tall.objects) {
    if (o.prob == 1.0f) {
      ++picture;
      EXPECT_LT(o.rect.x, 8);
    } else {
      EXPECT_FLOAT_EQ(o.prob, grey);
      EXPECT_GE(o.rect.x, 8);
    }
  }
  EXPECT_EQ(picture, 32);
}

// 4 x 4 into 8 x 8 is scale 2 with no margin. A single colour stays the same under interpolation,
// so all 64 pixels score 204 / 255 = 0.8.
TEST(YOLOv8Detector, UpscaledPictureFillsTheCanvas) {
  auto detector = load("yolov8_rig_echo");
  const Detected d = detect(*detector, cv::Mat(4, 4, CV_8UC3, cv::Scalar(204, 0, 0)));
  ASSERT_EQ(d.objects.size(), 64u);
  for (const auto& o : d.objects) EXPECT_FLOAT_EQ(o.prob, 0.8f);
}

TEST(YOLOv8Detector, VeryThinPictureKeepsOneRow) {
  auto detector = load("yolov8_rig_echo");
  // 1 row, 100 columns: scale 0.08, the row would vanish; it keeps one canvas row.
  const Detected d = detect(*detector, cv::Mat(1, 100, CV_8UC3, cv::Scalar(255, 0, 0)));
  int grey = 0;
  int picture = 0;
  for (const auto& o : d.objects) (o.prob == 1.0f ? picture : grey)++;
  EXPECT_EQ(grey, 56);  // canvas rows 1..7
  // The picture row has eight canvas pixels; the bound leaves room for one of them to be absent
  // from the result.
  EXPECT_GE(picture, 7);
  EXPECT_TRUE(std::regex_match(d.out, kTimingLine)) << d.out;
}

// The names end at index 79, so a label of 80 or more has no entry. The one object left carries
// the last valid label.
TEST(YOLOv8Detector, ClassesOutsideTheTableAreLeftOut) {
  auto detector = load("yolov8_rig_base79");
  const Detected d = detect(*detector, cv::Mat(64, 64, CV_8UC3, cv::Scalar(0, 0, 0)));
  ASSERT_EQ(d.objects.size(), 1u);
  EXPECT_EQ(d.objects[0].label, 79);
  EXPECT_EQ(d.objects[0].name, "toothbrush");
  EXPECT_EQ(d.objects[0].rect, cv::Rect(8, 8, 16, 16));
}

TEST(YOLOv8Detector, NothingSelectedStillPrintsTheTimingLine) {
  auto detector = load("yolov8_rig_none", ".nb");
  const Detected d = detect(*detector, cv::Mat(64, 64, CV_8UC3, cv::Scalar(0, 0, 0)));
  EXPECT_TRUE(d.objects.empty());
  EXPECT_TRUE(std::regex_match(d.out, kTimingLine)) << d.out;
}

// When the input is refused, the result is empty and the message takes the place of the timing
// line; the exact comparison of stdout shows that no timing line follows.
TEST(YOLOv8Detector, InputThatCannotBeWritten) {
  auto detector = load("yolov8_rig_nolayout");
  testing::internal::CaptureStderr();
  const Detected d = detect(*detector, cv::Mat(64, 64, CV_8UC3, cv::Scalar(0, 0, 0)));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(d.objects.empty());
  EXPECT_EQ(d.out, "Error assigning input to tensor.\n");
  EXPECT_NE(err.find("E:Kavra: assign():"), std::string::npos) << err;
}

// The extension must end the path, match in case and follow a file name: one in a directory name,
// one followed by .txt and a bare .kavra are all refused. The constructor reports this but still
// leaves an object whose detect() can be called.
TEST(YOLOv8Detector, PathsWithoutAModelExtensionLoadNothing) {
  for (const std::string path :
       {"", "model.onnx", "model.KAVRA", "models.kavra/model", ".kavra", "det.nb.txt"}) {
    testing::internal::CaptureStderr();
    YOLOv8_Detector detector(path, 0.4f, 0.5f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "model file is error!!!\nE:Kavra: init():357: Error, no tensors\n")
        << path;
    // A second capture keeps the constructor's messages apart from those of detect(), which must
    // be silent on both streams without a model.
    testing::internal::CaptureStderr();
    const Detected d = detect(detector, cv::Mat(32, 32, CV_8UC3, cv::Scalar(0, 0, 0)));
    EXPECT_TRUE(d.objects.empty()) << path;
    EXPECT_EQ(d.out, "") << path;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << path;
  }
}

TEST(YOLOv8Detector, BgrPictureFindsWhatItsRgbCopyFinds) {
  auto detector = load("yolov8_rig_echo");
  // Random channels make a red and blue mix-up visible, since the echo model scores red alone;
  // neither 29 nor 13 scales evenly to 8.
  BgrAndRgb picture = random_bgr_and_rgb(cv::Size(29, 13), 3);
  const Detected want = detect(*detector, picture.rgb);
  testing::internal::CaptureStdout();
  const std::vector<YOLOv8_Detector::OBJ> got = detector->detect_bgr(picture.bgr);
  EXPECT_TRUE(std::regex_match(testing::internal::GetCapturedStdout(), kTimingLine));
  ASSERT_EQ(got.size(), want.objects.size());
  // Without this, two empty results would pass the loop unchecked.
  ASSERT_FALSE(got.empty());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].rect, want.objects[i].rect) << i;
    EXPECT_EQ(got[i].prob, want.objects[i].prob) << i;
  }
}

// The canvas made ahead (on another thread, in the video loop) gives what detect_bgr() finds
// making it itself; a canvas that cannot be the picture's is made again.
TEST(YOLOv8Detector, CanvasMadeAheadFindsWhatDetectBgrFinds) {
  auto detector = load("yolov8_rig_echo");
  // A null canvas selects the overload that makes its own; otherwise the given one is handed over.
  const auto objects_of = [&](cv::Mat& picture, const cv::Mat* canvas) {
    testing::internal::CaptureStdout();
    const std::vector<YOLOv8_Detector::OBJ> got =
        canvas != nullptr ? detector->detect_bgr(picture, *canvas) : detector->detect_bgr(picture);
    EXPECT_TRUE(std::regex_match(testing::internal::GetCapturedStdout(), kTimingLine));
    return got;
  };
  // Returns nothing because ASSERT_EQ needs a void function. A failed assertion leaves only this
  // lambda, and the test goes on with the next canvas.
  const auto expect_same = [](const std::vector<YOLOv8_Detector::OBJ>& got,
                              const std::vector<YOLOv8_Detector::OBJ>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].rect, want[i].rect) << i;
      EXPECT_EQ(got[i].prob, want[i].prob) << i;
    }
  };
  for (const cv::Size size : {cv::Size(29, 13), cv::Size(13, 29), cv::Size(8, 8), cv::Size(3, 2)}) {
    SCOPED_TRACE(size);
    cv::Mat picture = random_bgr_and_rgb(size, 7).bgr;
    const std::vector<YOLOv8_Detector::OBJ> want = objects_of(picture, nullptr);
    ASSERT_FALSE(want.empty());
    const cv::Mat canvas = detector->letterbox_bgr(picture);
    ASSERT_EQ(canvas.size(), cv::Size(8, 8));
    expect_same(objects_of(picture, &canvas), want);
    // An empty canvas, a wrong width and a wrong channel count. Their fill of 9 would score only 9
    // / 255, about 0.035, so using one by mistake would change the objects.
    for (const cv::Mat& unusable :
         {cv::Mat(), cv::Mat(8, 9, CV_8UC3, cv::Scalar(9, 9, 9)), cv::Mat(8, 8, CV_8UC1, cv::Scalar(9))})
      expect_same(objects_of(picture, &unusable), want);
  }
  // A picture detect_bgr() copies first is never made ahead.
  cv::Mat grey(8, 8, CV_8UC1, cv::Scalar(200));
  // An empty result means no canvas was made. It can be passed on as it is, since detect_bgr()
  // accepted an empty canvas above.
  EXPECT_TRUE(detector->letterbox_bgr(grey).empty());
  testing::internal::CaptureStderr();
  YOLOv8_Detector no_model("model.onnx", 0.4f, 0.5f);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(no_model.letterbox_bgr(cv::Mat(8, 8, CV_8UC3, cv::Scalar(1, 2, 3))).empty());
}

TEST(YOLOv8Detector, ThePictureIsNotChanged) {
  auto detector = load("yolov8_rig_det");
  cv::Mat picture(50, 70, CV_8UC3, cv::Scalar(1, 2, 3));
  // clone() copies the pixels; a plain assignment would share them with picture and the comparison
  // could never fail.
  const cv::Mat before = picture.clone();
  detect(*detector, picture);
  EXPECT_EQ(cv::norm(picture, before, cv::NORM_INF), 0.0);
}

}  // namespace
