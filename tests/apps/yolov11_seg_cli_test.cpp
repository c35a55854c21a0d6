// kavra_yolov11_seg run from the command line: the frame's rows for this program, an image
// without objects, a model it cannot use, and a video written to "output.avi" with its masks.
#include <gtest/gtest.h>

#include <regex>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "app_test_support.hpp"

using namespace apps_test;

namespace {

// The path is fixed at build time by the KAVRA_BINARY_DIR macro. help_text() puts this same string
// into its usage line, so the two must stay in step.
std::string seg_program() {
  return std::string(KAVRA_BINARY_DIR) + "/app/kavra_yolov11_seg/kavra_yolov11_seg";
}

// Labels run straight into their numbers, with no space between. The number class takes an
// exponent as well as plain decimals, so a value such as 1.5e-05 still matches. The tests use
// regex_match, so extra text at either end of the line fails.
const std::regex kTimingLine("pro time[0-9.e+-]+ inference time[0-9.e+-]+ post time[0-9.e+-]+");

// Built by a function because the usage line carries the path of the program. The comparison is
// exact, down to the blank line at the end.
std::string help_text() {
  return "image segmentation by yolo series\n"
         "usage: " +
         seg_program() +
         " [options] file(s)\n"
         "    --model <file>  Model file (.kavra or legacy .nb)\n"
         "    --fm            format, < camera | img | file >\n"
         "    --sp            specify parameter match with the format,< camera index | img path | video path "
         ">\n"
         "    --help          Show help\n"
         "\n";
}

// Holds no state of its own: each CliRow becomes one separately named test.
class Yolov11SegCli : public ::testing::TestWithParam<CliRow> {};

TEST_P(Yolov11SegCli, PrintsAndEndsAsTheTablesSay) { expect_cli_row(seg_program(), GetParam(), kCliEnv); }

// The rows come from a generator that takes this program's model, help text and model error, the
// parts passed in here.
INSTANTIATE_TEST_SUITE_P(Frame, Yolov11SegCli,
                         testing::ValuesIn(model_program_frame_rows(test_model("seg_rig"), help_text(),
                                                                    kModelFileError)),
                         cli_row_name);

// Skipped when camera 0 exists, since the fallback to index 0 could then open it and the run would
// not end with the expected error.
TEST(Yolov11SegCamera, LettersAsIndexReportStoiAndTryCameraZero) {
  if (has_camera(0)) GTEST_SKIP() << "a camera is attached";
  expect_letters_camera_index(seg_program(), "abc", kModelFileError);
}

TEST(Yolov11SegImage, NothingFoundPrintsTimingThenNoObjects) {
  TempDir dir;
  cv::imwrite(dir.file("in.png"), cv::Mat(48, 64, CV_8UC3, cv::Scalar(10, 20, 30)));
  const RunResult r = run_in(
      dir, seg_program(), {"--model", test_model("seg_rig_none"), "--fm", "img", "--sp", "in.png"}, kCliEnv);
  const auto lines = lines_of(r.out);
  // Fatal, because the checks below index both lines.
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_TRUE(std::regex_match(lines[0], kTimingLine)) << lines[0];
  EXPECT_EQ(lines[1], "no objects detected");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 255);
}

// The whole of standard output is compared, so a timing line would fail the test: the model is
// refused before a timed detection is reported, and the image then ends like one without objects.
TEST(Yolov11SegImage, ModelWithoutPrototypesFindsNothing) {
  TempDir dir;
  cv::imwrite(dir.file("in.png"), cv::Mat(48, 64, CV_8UC3, cv::Scalar(10, 20, 30)));
  const RunResult r =
      run_in(dir, seg_program(),
             {"--model", test_model("seg_rig_heads_only"), "--fm", "img", "--sp", "in.png"}, kCliEnv);
  EXPECT_EQ(r.out, "no objects detected\n");
  EXPECT_EQ(
      r.err,
      "Error: segmentation model: 4 outputs needed (three heads, then the prototype masks), it has 3\n");
  EXPECT_EQ(r.status, 255);
}

// The model loads, but the picture cannot be assigned to its input. For standard error it is
// enough that the failing call is named, so the rest of that message may change freely.
TEST(Yolov11SegImage, InputThatCannotBeWrittenCountsAsNothingFound) {
  TempDir dir;
  cv::imwrite(dir.file("in.png"), cv::Mat(48, 64, CV_8UC3, cv::Scalar(10, 20, 30)));
  const RunResult r = run_in(
      dir, seg_program(), {"--model", test_model("seg_rig_grey"), "--fm", "img", "--sp", "in.png"}, kCliEnv);
  EXPECT_EQ(r.out, "Error assigning input to tensor.\nno objects detected\n");
  EXPECT_NE(r.err.find("assign():"), std::string::npos) << r.err;
  EXPECT_EQ(r.status, 255);
}

// The named model file is not created in the directory. The run still goes on to the image,
// reports no objects and ends with 255, while the cause appears on standard error.
TEST(Yolov11SegImage, NoModelFindsNothing) {
  TempDir dir;
  cv::imwrite(dir.file("in.png"), cv::Mat(48, 64, CV_8UC3, cv::Scalar(10, 20, 30)));
  const RunResult r =
      run_in(dir, seg_program(), {"--model", "seg.onnx", "--fm", "img", "--sp", "in.png"}, kCliEnv);
  EXPECT_EQ(r.out, "no objects detected\n");
  EXPECT_EQ(r.err, kModelFileError);
  EXPECT_EQ(r.status, 255);
}

// Counts by decoding up to the end instead of asking for the container's frame count. A file that
// does not open gives 0, the same as a video without frames.
int video_frames(const std::string& path) {
  cv::VideoCapture cap(path, cv::CAP_ANY);
  int frames = 0;
  cv::Mat frame;
  while (cap.isOpened() && cap.read(frame)) ++frames;
  return frames;
}

// Within Motion-JPEG's loss.
void expect_near(const cv::Vec3b& got, const cv::Vec3b& want, const std::string& where) {
  // The tolerance applies to each channel: a wanted 106 accepts 94 to 118. EXPECT keeps going
  // after a miss, so one bad pixel reports all its wrong channels.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 12) << where << " channel " << k << ": " << got;
}

TEST(Yolov11SegVideo, FramesWithMasksAreWrittenIntoOutputAvi) {
  TempDir dir;
  // The source lies in a subfolder so that the working directory and the source's folder differ;
  // the checks on output.avi below can then tell which one the program writes to.
  fs::create_directories(dir.file("clips"));
  ASSERT_TRUE(write_video(dir.file("clips/in.avi"), 3, cv::Size(640, 640), 12.5, cv::Scalar(0, 0, 0)));
  const RunResult r =
      run_in(dir, seg_program(), {"--model", test_model("seg_rig"), "--fm", "file", "--sp", "clips/in.avi"},
             kCliEnv);
  // A video processed to its end gives status 1, so the empty standard error is what shows that
  // nothing went wrong.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  const auto lines = lines_of(r.out);
  // Three frames with two lines each, a timing line and then a count. The loop steps by two and
  // reads lines[i + 1], which relies on this exact size.
  ASSERT_EQ(lines.size(), 6u) << r.out;
  for (size_t i = 0; i < lines.size(); i += 2) {
    EXPECT_TRUE(std::regex_match(lines[i], kTimingLine)) << lines[i];
    EXPECT_EQ(lines[i + 1], "the image has objects: 2");
  }
  ASSERT_TRUE(fs::exists(dir.file("output.avi")));
  EXPECT_FALSE(fs::exists(dir.file("clips/output.avi")));
  EXPECT_EQ(video_frames(dir.file("output.avi")), 3);

  cv::VideoCapture cap(dir.file("output.avi"));
  // The source's 12.5 frames per second are expected as 12: the fraction is dropped.
  ASSERT_EQ(cap.get(cv::CAP_PROP_FPS), 12.0);
  cv::Mat frame;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(cap.read(frame));
    // Must come before the pixel checks: at() takes row and column, and row 500 would lie outside
    // a smaller frame.
    ASSERT_EQ(frame.size(), cv::Size(640, 640));
    // Black blended half-way with the class colours: motorcycle (63.75, 212.9, 255) inside the
    // prototypes' square, toothbrush (255, 104.55, 161.72) over its whole box; black elsewhere.
    expect_near(frame.at<cv::Vec3b>(80, 160), cv::Vec3b(32, 106, 128), "motorcycle mask");
    // Halved over black, 255, 104.55 and 161.72 give 127.5, 52.275 and 80.86, rounded to 128, 52
    // and 81.
    expect_near(frame.at<cv::Vec3b>(500, 500), cv::Vec3b(128, 52, 81), "toothbrush mask");
    expect_near(frame.at<cv::Vec3b>(300, 300), cv::Vec3b(0, 0, 0), "background");
    // Same column as the motorcycle point above but 50 rows lower. It would be coloured if the
    // whole box were filled instead of the mask.
    expect_near(frame.at<cv::Vec3b>(130, 160), cv::Vec3b(0, 0, 0), "motorcycle box outside its mask");
  }
}

TEST(Yolov11SegVideo, FramesWithoutObjectsAreWrittenUndrawn) {
  TempDir dir;
  ASSERT_TRUE(write_video(dir.file("in.avi"), 2, cv::Size(64, 48), 10));
  const RunResult r = run_in(
      dir, seg_program(), {"--model", test_model("seg_rig_none"), "--fm", "file", "--sp", "in.avi"}, kCliEnv);
  EXPECT_EQ(r.status, 1);
  const auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;  // timing lines only: no count line for zero objects
  for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, kTimingLine)) << line;
  // Frames in which nothing was found still go into the output, so its length matches the
  // source's.
  EXPECT_EQ(video_frames(dir.file("output.avi")), 2);
}

TEST(Yolov11SegVideo, RejectedModelEndsBeforeTheSourceIsOpened) {
  expect_rejected_model_before_video(seg_program(), "seg");
}

}  // namespace
