// The OCR pipeline end to end on the real PP-OCRv4 models, on pictures rendered here with a CJK
// font; the letterbox and recognition-canvas arithmetic on rigged models; models whose shapes the
// pipeline cannot read; the result display with and without font; the float dump.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/freetype.hpp>
#include <opencv2/imgproc.hpp>

#include "ppocr.hpp"

namespace {

namespace fs = std::filesystem;

const std::string kFont = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
const std::string kRealDet =
    std::string(KAVRA_SOURCE_DIR) + "/third_party/models/ch_PP-OCRv4_det_infer.kavra";
const std::string kRealRec =
    std::string(KAVRA_SOURCE_DIR) + "/third_party/models/ch_PP-OCRv4_rec_infer.kavra";

const std::regex kDetLine(
    "---DET---:load img data time:[0-9.e+-]+; preprocess img time:[0-9.e+-]+; det inference time"
    "[0-9.e+-]+; postprecess time[0-9.e+-]+");
const std::regex kRecLine(
    "---REC\\*\\*\\*:---: preprocess img time:[0-9.e+-]+; inference time[0-9.e+-]+; postprecess time"
    "[0-9.e+-]+");

std::string test_model(const std::string& name) {
  return std::string(KAVRA_BINARY_DIR) + "/tests/models/" + name + ".kavra";
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Line {
  std::string text;
  cv::Point origin;  // bottom-left of the text
  int height = 36;
};

// Black printed lines on white; returns each line's drawn rectangle in `rects`.
cv::Mat render(cv::Size size, const std::vector<Line>& lines, std::vector<cv::Rect>* rects = nullptr) {
  cv::Mat picture(size, CV_8UC3, cv::Scalar(255, 255, 255));
  cv::Ptr<cv::freetype::FreeType2> font = cv::freetype::createFreeType2();
  font->loadFontData(kFont, 0);
  for (const Line& line : lines) {
    font->putText(picture, line.text, line.origin, line.height, cv::Scalar(0, 0, 0), -1, cv::LINE_AA, true);
    if (rects != nullptr) {
      int baseline = 0;
      const cv::Size extent = font->getTextSize(line.text, line.height, -1, &baseline);
      rects->emplace_back(line.origin.x, line.origin.y - extent.height, extent.width,
                          extent.height + baseline);
    }
  }
  return picture;
}

bool real_models_present() { return fs::exists(kRealDet) && fs::exists(kRealRec); }

// One pipeline over the real models for the whole suite: loading them is the slow part.
class RealModels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (real_models_present()) ocr = new PPOCR(kRealDet, kRealRec);
  }
  static void TearDownTestSuite() {
    delete ocr;
    ocr = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(ocr, nullptr) << "the .kavra models are missing in third_party/models: run scripts/setup";
  }
  static PPOCR* ocr;
};
PPOCR* RealModels::ocr = nullptr;

struct ReadCase {
  const char* name;
  cv::Size size;
  std::vector<Line> lines;
  std::vector<std::string> expected;
};

class ReadBack : public RealModels, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadBack, RenderedLinesComeBackExactlyInReadingOrder) {
  const ReadCase& c = GetParam();
  std::vector<cv::Rect> rects;
  cv::Mat picture = render(c.size, c.lines, &rects);
  const cv::Mat before = picture.clone();

  testing::internal::CaptureStdout();
  const std::vector<std::string> texts = ocr->infterence_ppocr_system(picture);
  const std::vector<std::string> out = lines_of(testing::internal::GetCapturedStdout());
  EXPECT_EQ(texts, c.expected);
  EXPECT_EQ(cv::norm(picture, before, cv::NORM_INF), 0.0) << "the picture is read, not changed";

  // One DET line, then one REC line per box.
  ASSERT_EQ(out.size(), 1 + static_cast<size_t>(ocr->det_result.count));
  EXPECT_TRUE(std::regex_match(out[0], kDetLine)) << out[0];
  for (size_t i = 1; i < out.size(); ++i) EXPECT_TRUE(std::regex_match(out[i], kRecLine)) << out[i];

  // The letterbox is undone: every drawn line holds the centre of a detected box.
  for (const cv::Rect& rect : rects) {
    bool covered = false;
    for (int i = 0; i < ocr->det_result.count; ++i) {
      const int* p = ocr->det_result.boxes[i].points;
      const cv::Point centre((p[0] + p[2] + p[4] + p[6]) / 4, (p[1] + p[3] + p[5] + p[7]) / 4);
      covered = covered || rect.contains(centre);
    }
    EXPECT_TRUE(covered) << "no box centred on the line at " << rect;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, ReadBack,
    ::testing::Values(ReadCase{"ChineseThenLatin",
                               {640, 200},
                               {{"欢迎使用文字识别", {30, 70}}, {"Hello OCR 2024", {30, 150}}},
                               {"欢迎使用文字识别", "Hello OCR 2024"}},
                      // Wider than tall: the picture sits between bars above and below.
                      ReadCase{"WideLatinThenChinese",
                               {1280, 240},
                               {{"Printed text line", {60, 90}}, {"今天天气很好", {700, 180}}},
                               {"Printed text line", "今天天气很好"}},
                      // Taller than wide: bars left and right.
                      ReadCase{"TallStack",
                               {360, 720},
                               {{"第一行文字", {20, 120}}, {"Second", {20, 360}}, {"第三行", {20, 620}}},
                               {"第一行文字", "Second", "第三行"}},
                      // The right word starts 4 rows higher, yet the line is read left to right.
                      ReadCase{"OneLineTwoWords",
                               {720, 160},
                               {{"左边", {40, 94}}, {"RIGHT", {420, 90}}},
                               {"左边", "RIGHT"}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST_F(RealModels, PictureWithoutTextGivesNoTextAndNoBoxes) {
  cv::Mat picture(480, 640, CV_8UC3, cv::Scalar(255, 255, 255));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(ocr->infterence_ppocr_system(picture).empty());
  const std::vector<std::string> out = lines_of(testing::internal::GetCapturedStdout());
  EXPECT_EQ(ocr->det_result.count, 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(std::regex_match(out[0], kDetLine)) << out[0];
}

TEST_F(RealModels, FailedDetectionLeavesNoOldBoxes) {
  cv::Mat text = render({640, 200}, {{"欢迎使用文字识别", {30, 70}}});
  testing::internal::CaptureStdout();
  ASSERT_TRUE(ocr->infterence_det(text));
  testing::internal::GetCapturedStdout();
  ASSERT_GT(ocr->det_result.count, 0);

  // A one-channel picture does not fit the three-channel input.
  cv::Mat gray(200, 640, CV_8UC1, cv::Scalar(255));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ocr->infterence_det(gray));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error assigning input to tensor.\n");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ocr->det_result.count, 0);
  EXPECT_EQ(ocr->det_result.boxes[0].points[2], 0);

  cv::Mat empty;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(ocr->infterence_ppocr_system(empty).empty());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error assigning input to tensor.\n");
}

TEST(PipelineRecognitionFailure, DropsTheTextsOfThePictureButKeepsItsBoxes) {
  if (!real_models_present()) GTEST_FAIL() << "run scripts/setup";
  PPOCR ocr(kRealDet, test_model("ppocr_rec_short"));
  cv::Mat picture = render({640, 200}, {{"欢迎使用文字识别", {30, 70}}, {"Hello OCR 2024", {30, 150}}});
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(ocr.infterence_ppocr_system(picture).empty());
  const std::vector<std::string> out = lines_of(testing::internal::GetCapturedStdout());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "inference_ppocr_rec_model fail!\n");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(std::regex_match(out[0], kDetLine)) << out[0];
  EXPECT_EQ(out[1], "Inference failed");
  EXPECT_EQ(ocr.det_result.count, 2);
}

// Models whose tensors the steps would read past or misread: the step fails with its message.
struct RefusedCase {
  const char* name;
  std::string det;
  std::string rec;
  bool detection;  // else the recognition step on a 100 x 20 crop
  std::string message;
};

class RefusedShapes : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedShapes, StepFailsWithItsMessage) {
  const RefusedCase& c = GetParam();
  testing::internal::CaptureStderr();
  PPOCR ocr(c.det, c.rec);
  testing::internal::GetCapturedStderr();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  if (c.detection) {
    cv::Mat picture(64, 96, CV_8UC3, cv::Scalar(0, 0, 0));
    EXPECT_FALSE(ocr.infterence_det(picture));
    EXPECT_EQ(ocr.det_result.count, 0);
  } else {
    cv::Mat crop(20, 100, CV_8UC3, cv::Scalar(0, 0, 0));
    EXPECT_FALSE(ocr.infterence_rec(crop));
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message + "\n");
  testing::internal::GetCapturedStderr();
}

INSTANTIATE_TEST_SUITE_P(
    Models, RefusedShapes,
    ::testing::Values(
        RefusedCase{"NoDetModel", "det.onnx", "rec.onnx", true, "Error assigning input to tensor."},
        // A 32 x 48 input is assigned and run; only its 32 x 48 map, read as a square, is refused.
        RefusedCase{"NonSquareDetInput", test_model("db_map"), "", true, "Inference failed"},
        RefusedCase{"DetMapOfTwoEntries", test_model("ppocr_det_flat"), "", true, "Inference failed"},
        RefusedCase{"DetMapShorterThanSquare", test_model("ppocr_det_short"), "", true, "Inference failed"},
        RefusedCase{"DetMapNotSquare", test_model("ppocr_det_wide"), "", true, "Inference failed"},
        RefusedCase{"NoRecModel", "", "rec.KAVRA", false, "Error assigning input to tensor."},
        RefusedCase{"RecInputOfThreeEntries", "", test_model("ppocr_rec_in3"), false,
                    "Error assigning input to tensor."},
        RefusedCase{"RecOutputShorterThanSteps", "", test_model("ppocr_rec_short"), false,
                    "Inference failed"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// Nothing needs a square detection input: a 96 x 64 input is assigned, run and its square map
// read.
TEST(PipelineModels, NonSquareDetectionInputIsAssignedAndRun) {
  testing::internal::CaptureStderr();
  PPOCR ocr(test_model("ppocr_det_tall"), "");
  testing::internal::GetCapturedStderr();
  cv::Mat picture(64, 96, CV_8UC3, cv::Scalar(0, 0, 0));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(ocr.infterence_det(picture));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("---DET---:", 0), 0u) << out;
}

TEST(PipelineModels, UnknownExtensionsPrintTheirLinesAndLeaveTheNetworksEmpty) {
  testing::internal::CaptureStderr();
  PPOCR ocr("models/det.Kavra", "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "det model file is error!!!\nrec model file is error!!!\n");
  EXPECT_TRUE(ocr.det_network.inputs().empty());
  EXPECT_TRUE(ocr.rec_network.inputs().empty());
  EXPECT_FLOAT_EQ(ocr.det_params.binarize_threshold, 0.3f);
  EXPECT_FLOAT_EQ(ocr.det_params.box_score_threshold, 0.6f);
  EXPECT_FALSE(ocr.det_params.dilate_mask);
  EXPECT_EQ(ocr.det_params.score_mode, " ");
  EXPECT_EQ(ocr.det_params.box_shape, " ");
  EXPECT_FLOAT_EQ(ocr.det_params.unclip_ratio, 1.5f);
}

TEST(PipelineRecognition, DecodesTheRiggedLabelsWithItsTimingLine) {
  testing::internal::CaptureStderr();
  PPOCR ocr("", test_model("rec_ctc"));
  testing::internal::GetCapturedStderr();
  // Labels 5, 12 and 7 of the dictionary file (label i is its line i).
  std::ifstream dict(std::string(KAVRA_SOURCE_DIR) + "/app/kavra_ppocr/ppocr_keys_v1.txt");
  std::vector<std::string> rows(1);
  for (std::string row; std::getline(dict, row);) rows.push_back(row);
  ASSERT_GT(rows.size(), 12u);
  for (const cv::Size size : {cv::Size(100, 20), cv::Size(300, 20), cv::Size(20, 60)}) {
    cv::Mat crop(size, CV_8UC3, cv::Scalar(40, 80, 120));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(ocr.infterence_rec(crop)) << size;
    const std::vector<std::string> out = lines_of(testing::internal::GetCapturedStdout());
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(std::regex_match(out[0], kRecLine)) << out[0];
    EXPECT_EQ(std::string(ocr.rec_result.text), rows[5] + rows[12] + rows[7]) << size;
    EXPECT_EQ(ocr.rec_result.length, 3);
    EXPECT_GT(ocr.rec_result.score, 0.5f);
  }
}

// The recognition canvas (rec_ctc: input 3 x 48 x 320 bytes, [c][y][x]): a white crop resized to
// 48 rows and ceil(48 x ratio) columns, ratio = columns / rows and the product in single
// precision, at most 320; grey (128) to the right.
struct CanvasCase {
  cv::Size crop;
  int width;
};

class RecognitionCanvas : public ::testing::TestWithParam<CanvasCase> {};

TEST_P(RecognitionCanvas, CropFillsTheLeftColumnsAndGreyTheRest) {
  const CanvasCase& c = GetParam();
  testing::internal::CaptureStderr();
  PPOCR ocr("", test_model("rec_ctc"));
  testing::internal::GetCapturedStderr();
  cv::Mat crop(c.crop, CV_8UC3, cv::Scalar(255, 255, 255));
  testing::internal::CaptureStdout();
  ASSERT_TRUE(ocr.infterence_rec(crop));
  testing::internal::GetCapturedStdout();

  const morvane::kavra::Tensor& input = ocr.rec_network.inputs()[0];
  ASSERT_EQ(input.size(), 3u * 48 * 320);
  const uint8_t* bytes = static_cast<const uint8_t*>(input.data());
  int white_columns = 0;
  for (int x = 0; x < 320; ++x) {
    const uint8_t expected = x < c.width ? 255 : 128;
    bool column_ok = true;
    for (int k = 0; k < 3 * 48; ++k) column_ok = column_ok && bytes[k * 320 + x] == expected;
    EXPECT_TRUE(column_ok) << "column " << x;
    if (bytes[x] == 255) ++white_columns;
  }
  EXPECT_EQ(white_columns, c.width);
}

INSTANTIATE_TEST_SUITE_P(Crops, RecognitionCanvas,
                         ::testing::Values(CanvasCase{{100, 20}, 240},  // ratio 5: 80 grey columns
                                           CanvasCase{{110, 20}, 264},  // ratio 5.5, not an integer ratio
                                           CanvasCase{{101, 20}, 243},  // 242.4 rounds up
                                           CanvasCase{{20, 60},
                                                      16},  // 48 x 0.33333334f is 16 in single precision
                                           CanvasCase{{300, 20}, 320}),  // 720 squeezed to the input width
                         [](const ::testing::TestParamInfo<CanvasCase>& info) {
                           return std::to_string(info.param.crop.width) + "x" +
                                  std::to_string(info.param.crop.height);
                         });

// ppocr_det_dark marks dark pixels in a 64 x 64 map. A wide (tall) picture is letterboxed into the
// same tensor as the square picture that holds it between grey bars of 128, so their boxes differ
// by exactly the bar in picture pixels: pad_top for the wide one, pad_left for the tall one.
TEST(PipelineDetection, LetterboxBarsAreTakenOffInPicturePixels) {
  testing::internal::CaptureStderr();
  PPOCR ocr(test_model("ppocr_det_dark"), "");
  testing::internal::GetCapturedStderr();
  for (const bool wide : {true, false}) {
    const cv::Size size = wide ? cv::Size(128, 64) : cv::Size(64, 128);
    cv::Mat picture(size, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::rectangle(picture, wide ? cv::Rect(36, 20, 56, 24) : cv::Rect(20, 36, 24, 56), cv::Scalar(0, 0, 0),
                  cv::FILLED);
    const cv::Point bar = wide ? cv::Point(0, 32) : cv::Point(32, 0);
    cv::Mat square(128, 128, CV_8UC3, cv::Scalar(128, 128, 128));
    picture.copyTo(square(cv::Rect(bar, size)));

    testing::internal::CaptureStdout();
    ASSERT_TRUE(ocr.infterence_det(square));
    const PPOCR::ppocr_det_result in_square = ocr.det_result;
    ASSERT_TRUE(ocr.infterence_det(picture));
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(in_square.count, 1) << (wide ? "wide" : "tall");
    ASSERT_EQ(ocr.det_result.count, 1);
    for (int k = 0; k < 8; k += 2) {
      EXPECT_EQ(ocr.det_result.boxes[0].points[k], in_square.boxes[0].points[k] - bar.x) << k;
      EXPECT_EQ(ocr.det_result.boxes[0].points[k + 1], in_square.boxes[0].points[k + 1] - bar.y) << k + 1;
    }
    // The box encloses the dark rectangle with the unclip margin (8 to 14 pixels) on every side.
    const int* p = ocr.det_result.boxes[0].points;
    const cv::Rect dark = wide ? cv::Rect(36, 20, 56, 24) : cv::Rect(20, 36, 24, 56);
    for (const int margin :
         {dark.x - p[0], dark.y - p[1], p[6] - (dark.br().x - 1), p[7] - (dark.br().y - 1)}) {
      EXPECT_GE(margin, 8);
      EXPECT_LE(margin, 14);
    }
  }
}

// Runs a block in a fresh working directory, optionally holding ./simfang.ttf.
class DisplayDir : public ::testing::Test {
 protected:
  void SetUp() override {
    _old = fs::current_path();
    char pattern[] = "/tmp/kavra_ocr_vis_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    _dir = pattern;
    fs::current_path(_dir);
  }
  void TearDown() override {
    fs::current_path(_old);
    std::error_code ec;
    fs::remove_all(_dir, ec);
  }
  void link_font() { fs::create_symlink(kFont, _dir / "simfang.ttf"); }

  // A pipeline without models, with one box (20, 10)-(80, 10)-(80, 30)-(20, 30) set by hand.
  static std::unique_ptr<PPOCR> with_one_box() {
    testing::internal::CaptureStderr();
    auto ocr = std::make_unique<PPOCR>("", "");
    testing::internal::GetCapturedStderr();
    ocr->det_result.count = 1;
    const int points[8] = {20, 10, 80, 10, 20, 30, 80, 30};  // tl, tr, bl, br
    std::copy(points, points + 8, ocr->det_result.boxes[0].points);
    return ocr;
  }

  fs::path _old;
  fs::path _dir;
};

bool all_white(const cv::Mat& m) {
  cv::Mat gray;
  cv::cvtColor(m, gray, cv::COLOR_BGR2GRAY);
  double lo = 0;
  cv::minMaxLoc(gray, &lo);
  return lo == 255.0;
}

TEST_F(DisplayDir, BoxesOnThePictureTextsBesideIt) {
  link_font();
  std::unique_ptr<PPOCR> ocr = with_one_box();
  cv::Mat picture(120, 160, CV_8UC3, cv::Scalar(200, 200, 200));
  const cv::Mat canvas = ocr->visualizeOCR(picture, {"第一", "second", "third"});
  ASSERT_EQ(canvas.size(), cv::Size(320, 120));
  // The caller's picture carries the green outline, and the canvas's left half is that picture.
  EXPECT_EQ(picture.at<cv::Vec3b>(10, 50), cv::Vec3b(0, 255, 0));
  EXPECT_EQ(picture.at<cv::Vec3b>(20, 20), cv::Vec3b(0, 255, 0));
  EXPECT_EQ(picture.at<cv::Vec3b>(20, 50), cv::Vec3b(200, 200, 200));
  EXPECT_EQ(cv::norm(canvas(cv::Rect(0, 0, 160, 120)), picture, cv::NORM_INF), 0.0);
  // Three texts from x = 170 on lines 35 rows apart; nothing left of x = 170 in the right half.
  const cv::Mat right = canvas(cv::Rect(160, 0, 160, 120));
  EXPECT_TRUE(all_white(right(cv::Rect(0, 0, 10, 120))));
  for (int i = 0; i < 3; ++i) {
    const int top = std::max(0, i * 35 - 8);
    EXPECT_FALSE(all_white(right(cv::Rect(10, top, 150, 35)))) << "text " << i;
  }
  EXPECT_TRUE(all_white(right(cv::Rect(0, 100, 160, 20))));
}

TEST_F(DisplayDir, NothingToShowGivesThePictureBesideWhite) {
  link_font();
  testing::internal::CaptureStderr();
  PPOCR ocr("", "");
  testing::internal::GetCapturedStderr();
  cv::Mat picture(48, 64, CV_8UC3, cv::Scalar(10, 20, 30));
  const cv::Mat canvas = ocr.visualizeOCR(picture, {});
  ASSERT_EQ(canvas.size(), cv::Size(128, 48));
  EXPECT_EQ(cv::norm(canvas(cv::Rect(0, 0, 64, 48)), cv::Mat(48, 64, CV_8UC3, cv::Scalar(10, 20, 30)),
                     cv::NORM_INF),
            0.0);
  EXPECT_TRUE(all_white(canvas(cv::Rect(64, 0, 64, 48))));
}

TEST_F(DisplayDir, MissingFontGivesOneLineAndNoTexts) {
  std::unique_ptr<PPOCR> ocr = with_one_box();
  cv::Mat picture(120, 160, CV_8UC3, cv::Scalar(200, 200, 200));
  testing::internal::CaptureStderr();
  const cv::Mat canvas = ocr->visualizeOCR(picture, {"第一", "second"});
  const std::vector<std::string> err = lines_of(testing::internal::GetCapturedStderr());
  EXPECT_EQ(err.size(), 1u);
  ASSERT_EQ(canvas.size(), cv::Size(320, 120));
  EXPECT_EQ(picture.at<cv::Vec3b>(10, 50), cv::Vec3b(0, 255, 0));
  EXPECT_TRUE(all_white(canvas(cv::Rect(160, 0, 160, 120))));
}

TEST(PathHelpers, FollowTheFileSystemRules) {
  EXPECT_EQ(getFileExtension("dir/model.nb"), ".nb");
  EXPECT_EQ(getFileExtension("dir.x/model"), "");
  EXPECT_EQ(getFileExtension("a/b.tar.kavra"), ".kavra");
  EXPECT_EQ(replaceFileExtension("dir/model.nb", ".json"), "dir/model.json");
  EXPECT_EQ(replaceFileExtension("dir/model", ".json"), "dir/model.json");
}

TEST(FloatDump, WritesRawFloatsOrSaysWhyNot) {
  char pattern[] = "/tmp/kavra_ocr_dump_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  const std::string path = (dir / "values.bin").string();
  { std::ofstream(path) << "older and longer content"; }
  const float values[3] = {1.5f, -2.0f, 0.25f};

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  saveFloatArrayToBinFile(values, 3, path);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "数组成功保存到文件: " + path + "\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), sizeof(values));
  EXPECT_EQ(std::memcmp(bytes.data(), values, sizeof(values)), 0);

  const std::string missing = (dir / "no" / "values.bin").string();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  saveFloatArrayToBinFile(values, 3, missing);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "无法打开文件: " + missing + "\n");

  // The device opens but takes no bytes.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  saveFloatArrayToBinFile(values, 3, "/dev/full");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "写入文件时出现错误\n");

  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
