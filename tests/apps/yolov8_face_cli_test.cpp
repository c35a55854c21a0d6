// kavra_yolov8_face run from the command line: its rows of the frame's message and status tables,
// the wrapper's printed lines in their order, the video branch's "output.avi" and the model check.
#include <gtest/gtest.h>

#include <regex>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "app_test_support.hpp"

using namespace apps_test;

namespace {

// This string both starts the program and fills the usage line of help_text(), so the help rows
// compare the printed path with the very path that was run.
std::string face_program() {
  return std::string(KAVRA_BINARY_DIR) + "/app/kavra_yolov8_face/kavra_yolov8_face";
}

// No display: a window would fail the run. OpenCV's own warnings are silenced.

std::string help_text() {
  return "yolov8 face detecter\n"
         "usage: " +
         face_program() +
         " [options] file(s)\n"
         "    --model <file>  Model file (.kavra or legacy .nb)\n"
         "    --fm            format, < camera | img | file >\n"
         "    --sp            specify parameter match with the format,< camera index | img path | video path "
         ">\n"
         "    --help          Show help\n"
         "\n";
}

// The wrapper's six lines for one picture with `count` faces kept, from line `first` on.
void expect_detect_lines(const std::vector<std::string>& lines, size_t first, const std::string& ratio_line,
                         const std::string& count) {
  // An ASSERT in a helper leaves only the helper, not the calling test. It keeps the reads up to
  // lines[first + 5] in range; the callers check the exact line count themselves.
  ASSERT_GE(lines.size(), first + 6);
  EXPECT_EQ(lines[first], ratio_line);
  EXPECT_EQ(lines[first + 1], count);
  const char* const names[] = {"resize time:", "bn time:", "inference time:", "post process time:"};
  for (int k = 0; k < 4; ++k) {
    // regex_match must cover the whole line, so a missing "ms", a decimal point or trailing text
    // fails. The number itself is left open because it changes from run to run.
    EXPECT_TRUE(std::regex_match(lines[first + 2 + k], std::regex(std::string(names[k]) + "[0-9]+ms")))
        << lines[first + 2 + k];
  }
}

class Yolov8FaceCli : public testing::TestWithParam<CliRow> {};

TEST_P(Yolov8FaceCli, PrintsAndEndsAsTheTablesSay) { expect_cli_row(face_program(), GetParam(), kCliEnv); }

INSTANTIATE_TEST_SUITE_P(Frame, Yolov8FaceCli,
                         testing::ValuesIn(model_program_frame_rows(test_model("face_rig"), help_text(),
                                                                    kModelFileError)),
                         cli_row_name);

TEST(Yolov8FaceCamera, LettersAsIndexReportStoiAndTryCameraZero) {
  // An attached camera 0 would open and the run would go on, so the expected ending can only be
  // seen on a machine without one.
  if (has_camera(0)) GTEST_SKIP() << "a camera is attached";
  expect_letters_camera_index(face_program(), "abc", kModelFileError);
}

TEST(Yolov8FaceCamera, CameraThatDoesNotOpenEndsWith255) {
  if (has_camera(2)) GTEST_SKIP() << "camera 2 is attached";
  expect_camera_does_not_open(face_program(), {"--model", test_model("face_rig")});
}

TEST(Yolov8FaceImage, NoFacesPrintsTheWrapperLinesThenEndsWithoutWindow) {
  TempDir dir;
  cv::imwrite(dir.file("in.png"), cv::Mat(64, 64, CV_8UC3, cv::Scalar(10, 20, 30)));
  // A model with one output that is no face head: one error line, nothing kept.
  const RunResult r =
      run_in(dir, face_program(), {"--model", test_model("yolov8_rig_det"), "--fm", "img", "--sp", "in.png"},
             kCliEnv);
  const auto lines = lines_of(r.out);
  // Six wrapper lines and the program's own closing line. The ASSERT also protects the read of
  // lines[6] below.
  ASSERT_EQ(lines.size(), 7u) << r.out;
  // The printed ratio is scaled size over picture size, so 1 for a 64 x 64 picture means that this
  // model's input is 64 x 64 too.
  expect_detect_lines(lines, 0, "ratio_h:1,ratiow:1", "0");
  EXPECT_EQ(lines[6], "no faces detected");
  // rfind(prefix, 0) == 0 is a "starts with" test: the rest of the shape is left open.
  EXPECT_EQ(r.err.rfind("Error: face head [1, 84, ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  // A process that ends with -1 is seen as 255 by its parent, since only the low eight bits of the
  // status are kept.
  EXPECT_EQ(r.status, 255);
}

TEST(Yolov8FaceImage, InputThatCannotBeWrittenCountsAsNoFaces) {
  TempDir dir;
  cv::imwrite(dir.file("in.png"), cv::Mat(48, 64, CV_8UC3, cv::Scalar(10, 20, 30)));
  const RunResult r =
      run_in(dir, face_program(),
             {"--model", test_model("yolov8_rig_nolayout"), "--fm", "img", "--sp", "in.png"}, kCliEnv);
  // The whole output is compared: no ratio, count or timing line may appear once the input could
  // not be written, yet the program still reports that there are no faces.
  EXPECT_EQ(r.out, "Error assigning input to tensor.\nno faces detected\n");
  EXPECT_NE(r.err.find("assign():"), std::string::npos) << r.err;
  EXPECT_EQ(r.status, 255);
}

// A file that does not open leaves the three zeros, so the checks on frames and size fail without
// a separate test for opening.
struct VideoInfo {
  int frames = 0;
  int width = 0;
  int height = 0;
};

VideoInfo video_info(const std::string& path) {
  VideoInfo info;
  cv::VideoCapture cap(path, cv::CAP_ANY);
  if (!cap.isOpened()) return info;
  info.width = static_cast<int>(cap.get(cv::CAP_PROP_FRAME_WIDTH));
  info.height = static_cast<int>(cap.get(cv::CAP_PROP_FRAME_HEIGHT));
  // Frames are counted by decoding them, not by asking the container for its frame count, so a
  // frame that cannot be read back is not counted.
  cv::Mat frame;
  while (cap.read(frame)) ++info.frames;
  return info;
}

TEST(Yolov8FaceVideo, FacesAreDrawnIntoOutputAvi) {
  TempDir dir;
  ASSERT_TRUE(write_video(dir.file("in.avi"), 2, cv::Size(320, 320), 10));
  const RunResult r = run_in(dir, face_program(),
                             {"--model", test_model("face_rig"), "--fm", "file", "--sp", "in.avi"}, kCliEnv);
  // A video run that reaches the end of its source is expected to end with 1, so here 1 does not
  // stand for a failure.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  // Per frame: the ratio line, the count, four timing lines, then the frame's count line.
  const auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 14u) << r.out;
  for (size_t first : {0u, 7u}) {
    expect_detect_lines(lines, first, "ratio_h:2,ratiow:2", "2");
    EXPECT_EQ(lines[first + 6], "the image has faces: 2");
  }
  const VideoInfo info = video_info(dir.file("output.avi"));
  EXPECT_EQ(info.frames, 2);
  EXPECT_EQ(info.width, 320);
  EXPECT_EQ(info.height, 320);
  // Face A at (52, 132, 60, 60) and face B at (128, 0, 191, 176), halved from the 640 input.
  cv::VideoCapture cap(dir.file("output.avi"));
  cv::Mat frame;
  ASSERT_TRUE(cap.read(frame));
  // The points lie on vertical box edges: x = 52 and x = 52 + 60 = 112 at a height inside face A,
  // and x = 128 at a height inside face B. The colours have margins because the frame went through
  // a video codec; channel 2 is red, channel 0 blue.
  for (const cv::Point p : {cv::Point(52, 160), cv::Point(112, 160), cv::Point(128, 100)}) {
    const cv::Vec3b edge = frame.at<cv::Vec3b>(p);
    EXPECT_GT(edge[2], 180) << p << edge;
    EXPECT_LT(edge[0], 80) << p << edge;
  }
  // This overload takes row, then column: the pixel is x = 80, y = 150, inside face A and off its
  // edges. Its strong blue shows that the box is an outline and the picture is kept under it.
  const cv::Vec3b inside = frame.at<cv::Vec3b>(150, 80);
  EXPECT_GT(inside[0], 180) << inside;
}

TEST(Yolov8FaceVideo, FramesWithoutFacesHaveNoCountLineAndStayUndrawn) {
  TempDir dir;
  ASSERT_TRUE(write_video(dir.file("in.avi"), 2, cv::Size(64, 64), 10));
  const RunResult r =
      run_in(dir, face_program(), {"--model", test_model("yolov8_rig_det"), "--fm", "file", "--sp", "in.avi"},
             kCliEnv);
  EXPECT_EQ(r.status, 1);
  const auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 12u) << r.out;
  expect_detect_lines(lines, 0, "ratio_h:1,ratiow:1", "0");
  expect_detect_lines(lines, 6, "ratio_h:1,ratiow:1", "0");
  // Frames without faces are still written, so the output is as long as the input.
  EXPECT_EQ(video_info(dir.file("output.avi")).frames, 2);
}

TEST(Yolov8FaceVideo, RejectedModelEndsBeforeTheSourceIsOpened) {
  expect_rejected_model_before_video(face_program(), "face");
}

}  // namespace
