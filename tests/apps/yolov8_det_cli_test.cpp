// kavra_yolov8_det run from the command line: every row of the frame's message and status
// tables, the video branch's "output.avi", and the model check, in a temporary working directory.
#include <gtest/gtest.h>

#include <regex>

#include <sys/stat.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "app_test_support.hpp"

using namespace apps_test;

namespace {

// OpenCV's own warnings (a camera it cannot open) are silenced, so standard error holds only
// the program's lines; no display, so any attempt to open a window would fail the run.

const std::regex kTimingLine(
    "preprocess cost time: [0-9]+ms; inference cost time: [0-9]+ms; postprocess cost time: "
    "[0-9.e+-]+ms;");

// Compared exactly, including the program path in the usage line. The rows for illegal options put
// their own line in front of this same text.
std::string help_text() {
  return "Object detection on image files\n"
         "usage: " +
         yolov8_det_program() +
         " [options] file(s)\n"
         "    --model <file>  Model file (.kavra or legacy .nb)\n"
         "    --fm            format, < camera | img | file >\n"
         "    --sp            specify parameter match with the format,< camera index | img path | video path "
         ">\n"
         "    --help          Show help\n"
         "\n";
}

using Row = CliRow;

// Stateless fixture; the row's fields are the name, the arguments, the expected standard output,
// the expected standard error and the exit status.
class Yolov8DetCli : public ::testing::TestWithParam<Row> {};

TEST_P(Yolov8DetCli, PrintsAndEndsAsTheTablesSay) {
  expect_cli_row(yolov8_det_program(), GetParam(), kCliEnv);
}

// Rows that fix an order of checks are the ones to keep when adding others. An empty source counts
// as a missing option (status 1), while a wrong format word ends with 255 and is matched by exact
// case, so Camera is refused. Help wins over a stray option before it. ModelMissing names a video
// that is absent too, yet reports the model alone. CapitalExtension gets past the missing-file
// check that stops missing.kavra with 1, and ends at the image with 255 instead.
INSTANTIATE_TEST_SUITE_P(
    Frame, Yolov8DetCli,
    ::testing::Values(
        Row{"NoOptions", {}, "", kMissingOptions, 1},
        Row{"ImageWithoutSource", {"--fm", "img"}, "", kMissingOptions, 1},
        Row{"EmptySource", {"--fm", "img", "--sp", ""}, "", kMissingOptions, 1},
        Row{"SourceWithoutFormat", {"--sp", "a.jpg"}, "", kMissingOptions, 1},
        Row{"FormatVideo", {"--fm", "video", "--sp", "a.avi"}, "", kBadFormatWord, 255},
        Row{"FormatVideoFile", {"--fm", "video file", "--sp", "a.avi"}, "", kBadFormatWord, 255},
        Row{"FormatCapitalCamera", {"--fm", "Camera", "--sp", "0"}, "", kBadFormatWord, 255},
        Row{"Help", {"--help"}, "", help_text(), 0},
        Row{"HelpAfterStray", {"--bogus", "--help"}, "", help_text(), 0},
        Row{"StrayOption",
            {"--fm", "img", "--sp", "a.jpg", "--bogus"},
            "",
            "Illegal option(s): --bogus \n" + help_text(),
            1},
        Row{"JoinedOption",
            {"--fm=img", "--sp", "a.jpg"},
            "",
            "Illegal option(s): --fm=img \n" + help_text(),
            1},
        Row{"MissingImageNoModel",
            {"--fm", "img", "--sp", "missing.jpg"},
            "can not load the img,please check it !!!\n",
            "model file is error!!!\nE:Kavra: init():357: Error, no tensors\n",
            255},
        Row{"MissingImage",
            {"--model", test_model("yolov8_rig_det"), "--fm", "img", "--sp", "missing.jpg"},
            "can not load the img,please check it !!!\n",
            "",
            255},
        Row{"MissingVideo",
            {"--model", test_model("yolov8_rig_det"), "--fm", "file", "--sp", "missing.avi"},
            "",
            "无法打开视频文件: missing.avi\n",
            255},
        Row{"ModelMissing",
            {"--model", "missing.kavra", "--fm", "file", "--sp", "in.avi"},
            "",
            "Error: can't find model file: missing.kavra\n",
            1},
        Row{"NbWithoutMetafile",
            {"--model", "missing.nb", "--fm", "img", "--sp", "a.jpg"},
            "",
            "Error: can't find model file: missing.nb\n",
            1},
        Row{"CapitalExtension",
            {"--model", "model.KAVRA", "--fm", "img", "--sp", "missing.jpg"},
            "can not load the img,please check it !!!\n",
            "model file is error!!!\nE:Kavra: init():357: Error, no tensors\n",
            255}),
    cli_row_name);

// The two sources fail std::stoi in different ways: abc has no digits to convert
// (invalid_argument), while 99999999999 is beyond the int maximum of 2147483647 (out_of_range).
// Both must lead to the same fallback.
TEST(Yolov8DetCamera, LettersAsIndexReportStoiAndTryCameraZero) {
  // The fallback index is 0, so an attached camera could open and keep the run from ending as
  // expected.
  if (has_camera(0)) GTEST_SKIP() << "a camera is attached";
  for (const std::string source : {"abc", "99999999999"})
    expect_letters_camera_index(yolov8_det_program(), source,
                                "model file is error!!!\nE:Kavra: init():357: Error, no tensors\n");
}

// The model given here loads without an error, as the MissingImage row shows, so the failure can
// be put down to the camera. Index 2 has its own skip, apart from the fallback to camera 0.
TEST(Yolov8DetCamera, CameraThatDoesNotOpenEndsWith255) {
  if (has_camera(2)) GTEST_SKIP() << "camera 2 is attached";
  expect_camera_does_not_open(yolov8_det_program(), {"--model", test_model("yolov8_rig_det")});
}

// An image without detections takes the same 255 as one that cannot be loaded; the two output
// lines are what tell the cases apart.
TEST(Yolov8DetImage, NothingFoundPrintsTimingAndEndsWithoutWindow) {
  TempDir dir;
  cv::imwrite(dir.file("in.png"), cv::Mat(48, 64, CV_8UC3, cv::Scalar(10, 20, 30)));
  const RunResult r =
      run_in(dir, yolov8_det_program(),
             {"--model", test_model("yolov8_rig_none"), "--fm", "img", "--sp", "in.png"}, kCliEnv);
  const auto lines = lines_of(r.out);
  // Fatal, because the checks below read both lines by index.
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_TRUE(std::regex_match(lines[0], kTimingLine)) << lines[0];
  EXPECT_EQ(lines[1], "No targets detected........");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 255);
}

// The output is compared as a whole, so a timing line would fail the test: when the input cannot
// be assigned, the run goes straight to the message for no targets. Standard error is searched for
// the failing call's name, not pinned word for word.
TEST(Yolov8DetImage, InputThatCannotBeWrittenCountsAsNothingFound) {
  TempDir dir;
  cv::imwrite(dir.file("in.png"), cv::Mat(48, 64, CV_8UC3, cv::Scalar(10, 20, 30)));
  const RunResult r =
      run_in(dir, yolov8_det_program(),
             {"--model", test_model("yolov8_rig_nolayout"), "--fm", "img", "--sp", "in.png"}, kCliEnv);
  EXPECT_EQ(r.out, "Error assigning input to tensor.\nNo targets detected........\n");
  EXPECT_NE(r.err.find("assign():"), std::string::npos) << r.err;
  EXPECT_EQ(r.status, 255);
}

// Pictures that cannot be read safely: a PNG header declaring 40000 x 40000 pixels (OpenCV
// throws beyond its pixel limit) and a FIFO (the read would block) end like any unreadable image.
TEST(Yolov8DetImage, HostilePicturesCannotBeLoaded) {
  TempDir dir;
  const std::vector<uint8_t> big_png = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x9c, 0x40, 0x00, 0x00, 0x9c, 0x40, 0x08, 0x02, 0x00, 0x00,
      0x00, 0xde, 0x6e, 0x99, 0x52, 0x00, 0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78,
      0x9c, 0x63, 0x60, 0x80, 0x01, 0x00, 0x00, 0x0a, 0x00, 0x01, 0x7f, 0x80, 0x74, 0x5e};
  // The stream is a temporary, destroyed at the end of this statement. That flushes and closes the
  // file, so the program started below sees all of its bytes.
  std::ofstream(dir.file("big.png"), std::ios::binary)
      .write(reinterpret_cast<const char*>(big_png.data()), static_cast<std::streamsize>(big_png.size()));
  // Checked because a FIFO that was not created would be just a missing file, which gives the same
  // message and status, and the test would pass without trying a FIFO.
  ASSERT_EQ(::mkfifo(dir.file("fifo.png").c_str(), 0600), 0);
  for (const char* picture : {"big.png", "fifo.png"}) {
    // Both pictures share the expectations below; the trace names the one that failed.
    SCOPED_TRACE(picture);
    const RunResult r =
        run_in(dir, yolov8_det_program(),
               {"--model", test_model("yolov8_rig_det"), "--fm", "img", "--sp", picture}, kCliEnv);
    EXPECT_EQ(r.out, "can not load the img,please check it !!!\n");
    EXPECT_EQ(r.status, 255);
  }
}

// The counterpart of the NbWithoutMetafile row, which stops with status 1 before the image. Here a
// timing line shows that the legacy model was loaded and run, and 255 is the usual end for an
// image without targets.
TEST(Yolov8DetImage, LegacyModelWithMetafileLoads) {
  TempDir dir;
  cv::imwrite(dir.file("in.png"), cv::Mat(48, 64, CV_8UC3, cv::Scalar(10, 20, 30)));
  const RunResult r =
      run_in(dir, yolov8_det_program(),
             {"--model", test_model("yolov8_rig_none", ".nb"), "--fm", "img", "--sp", "in.png"}, kCliEnv);
  const auto lines = lines_of(r.out);
  // Standard error is added to the failure message, since a model that does not load explains
  // itself there.
  ASSERT_EQ(lines.size(), 2u) << r.out << r.err;
  EXPECT_TRUE(std::regex_match(lines[0], kTimingLine)) << lines[0];
  EXPECT_EQ(r.status, 255);
}

// The defaults double as the result for a file that cannot be opened.
struct VideoInfo {
  int frames = 0;
  int width = 0;
  int height = 0;
  double fps = 0;
  int fourcc = 0;
};

// Properties are read first and frames are then counted by decoding to the end, so the count
// covers frames that can really be read. An unopened file gives all zeros; a caller expecting 0
// frames has to check separately that the file exists.
VideoInfo video_info(const std::string& path) {
  VideoInfo info;
  cv::VideoCapture cap(path, cv::CAP_ANY);
  if (!cap.isOpened()) return info;
  info.width = static_cast<int>(cap.get(cv::CAP_PROP_FRAME_WIDTH));
  info.height = static_cast<int>(cap.get(cv::CAP_PROP_FRAME_HEIGHT));
  info.fps = cap.get(cv::CAP_PROP_FPS);
  info.fourcc = static_cast<int>(cap.get(cv::CAP_PROP_FOURCC));
  cv::Mat frame;
  while (cap.read(frame)) ++info.frames;
  return info;
}

TEST(Yolov8DetVideo, FramesAreDrawnIntoOutputAvi) {
  TempDir dir;
  // A source in a subfolder makes the working directory and the source's folder differ, which the
  // two checks on output.avi need.
  fs::create_directories(dir.file("clips"));
  ASSERT_TRUE(write_video(dir.file("clips/in.avi"), 3, cv::Size(128, 96), 12.5));
  const RunResult r =
      run_in(dir, yolov8_det_program(),
             {"--model", test_model("yolov8_rig_det"), "--fm", "file", "--sp", "clips/in.avi"}, kCliEnv);
  // A video processed to its end gives 1, the same value as missing options, so the empty standard
  // error below is needed to tell success from a usage error.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  const auto lines = lines_of(r.out);
  // One timing line per frame: when objects are found in a video, no further line is printed for
  // them.
  ASSERT_EQ(lines.size(), 3u) << r.out;
  for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, kTimingLine)) << line;

  // Written in the working directory whatever the source's folder.
  ASSERT_TRUE(fs::exists(dir.file("output.avi")));
  EXPECT_FALSE(fs::exists(dir.file("clips/output.avi")));
  const VideoInfo info = video_info(dir.file("output.avi"));
  EXPECT_EQ(info.frames, 3);
  EXPECT_EQ(info.width, 128);
  EXPECT_EQ(info.height, 96);
  // The source has 12.5 frames per second; the fraction is dropped, giving 12.
  EXPECT_DOUBLE_EQ(info.fps, 12.0);
  EXPECT_EQ(info.fourcc, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'));

  // The person box of the rigged model, scaled back by 2 (96 rows into 64): red at its corner.
  cv::VideoCapture cap(dir.file("output.avi"));
  cv::Mat frame;
  ASSERT_TRUE(cap.read(frame));
  // Pixels are in BGR order, so index 2 is red and index 0 is blue. Wide bounds are used instead
  // of exact values because Motion-JPEG is lossy; the low blue tells red from a bright grey or
  // white.
  const cv::Vec3b corner = frame.at<cv::Vec3b>(17, 17);
  EXPECT_GT(corner[2], 180) << corner;
  EXPECT_LT(corner[0], 80) << corner;
  // Blue must be high here, although it is low on the box's line. A box filled with red instead of
  // outlined would fail.
  const cv::Vec3b inside = frame.at<cv::Vec3b>(32, 32);
  EXPECT_GT(inside[0], 180) << inside;
}

TEST(Yolov8DetVideo, FramesWithoutObjectsAreWrittenUndrawn) {
  TempDir dir;
  ASSERT_TRUE(write_video(dir.file("in.avi"), 2, cv::Size(64, 64), 10));
  const RunResult r =
      run_in(dir, yolov8_det_program(),
             {"--model", test_model("yolov8_rig_none"), "--fm", "file", "--sp", "in.avi"}, kCliEnv);
  EXPECT_EQ(r.status, 1);
  const auto lines = lines_of(r.out);
  // Two frames with two lines each: a timing line, then the message for no targets. The messages
  // therefore sit at the odd indexes 1 and 3.
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[1], "No targets detected........");
  EXPECT_EQ(lines[3], "No targets detected........");
  // Frames without targets are written as well, so the output is as long as the source.
  EXPECT_EQ(video_info(dir.file("output.avi")).frames, 2);
}

// A source slower than one frame per second: written at 1 frame per second, every frame.
TEST(Yolov8DetVideo, SlowSourceIsWrittenAtOneFramePerSecond) {
  TempDir dir;
  // Dropping the fraction of 0.5 would leave a rate of 0, so this source exercises the lower bound
  // of 1 that is checked below.
  ASSERT_TRUE(write_video(dir.file("in.avi"), 3, cv::Size(64, 64), 0.5));
  const RunResult r =
      run_in(dir, yolov8_det_program(),
             {"--model", test_model("yolov8_rig_none"), "--fm", "file", "--sp", "in.avi"}, kCliEnv);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
  // Three frames with a timing line and a no-target line each. All of them are processed, although
  // the output plays faster than the source.
  EXPECT_EQ(lines_of(r.out).size(), 6u) << r.out;
  const VideoInfo info = video_info(dir.file("output.avi"));
  EXPECT_EQ(info.frames, 3);
  EXPECT_DOUBLE_EQ(info.fps, 1.0);
}

// A source that opens but holds no frames is not an error: the run ends with 1 like any finished
// video, whereas a source that cannot be opened ends with 255 (the MissingVideo row).
TEST(Yolov8DetVideo, VideoWithoutFramesGivesEmptyOutput) {
  TempDir dir;
  ASSERT_TRUE(write_video(dir.file("in.avi"), 0, cv::Size(80, 60), 15));
  const RunResult r =
      run_in(dir, yolov8_det_program(),
             {"--model", test_model("yolov8_rig_det"), "--fm", "file", "--sp", "in.avi"}, kCliEnv);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
  // Needed besides the frame count, because video_info() also reports 0 frames for a file that
  // does not exist.
  ASSERT_TRUE(fs::exists(dir.file("output.avi")));
  EXPECT_EQ(video_info(dir.file("output.avi")).frames, 0);
}

// The model and the source are both usable, which leaves the output as the cause of the failure.
TEST(Yolov8DetVideo, OutputThatCannotBeOpenedEndsWith255) {
  TempDir dir;
  ASSERT_TRUE(write_video(dir.file("in.avi"), 2, cv::Size(64, 64), 10));
  fs::create_directories(dir.file("output.avi"));  // a directory where the file should go
  const RunResult r =
      run_in(dir, yolov8_det_program(),
             {"--model", test_model("yolov8_rig_det"), "--fm", "file", "--sp", "in.avi"}, kCliEnv);
  // No timing line may appear, so the output has to be opened before the first frame goes through
  // the model.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: Could not open the output video: output.avi\n");
  EXPECT_EQ(r.status, 255);
}

// The source must not be touched when the model is refused; the shared helper takes the program
// and the model kind to check.
TEST(Yolov8DetVideo, RejectedModelEndsBeforeTheSourceIsOpened) {
  expect_rejected_model_before_video(yolov8_det_program(), "det");
}

}  // namespace
