// kavra_hand_keypoints run from the command line: its rows of the frame's message and status
// tables, the messages of inference on standard error, and the video branch's "output.avi".
#include <gtest/gtest.h>

#include <opencv2/videoio.hpp>

#include "app_test_support.hpp"

using namespace apps_test;

namespace {

// Runs the built hand program as a separate process and checks its exit status, standard output
// and standard error. The table and camera cases go through shared helpers. The video cases write
// a short "in.avi" into a temporary directory, run the program there and decode the "output.avi"
// it leaves. Rigged models give known points or known failures, so pixels and messages can be
// stated in advance.
std::string hand_program() {
  return std::string(KAVRA_BINARY_DIR) + "/app/kavra_hand_keypoints/kavra_hand_keypoints";
}

// No display: a window would fail the run. OpenCV's own warnings are silenced.

std::string help_text() {
  return "21 Critical Points Testing for Hands\n"
         "usage: " +
         hand_program() +
         " [options] file(s)\n"
         "    --model <file>  Model file (.kavra or legacy .nb)\n"
         "    --fm            format, < camera | img | file >\n"
         "    --sp            specify parameter match with the format,< camera index | img path | video path "
         ">\n"
         "    --help          Show help\n"
         "\n";
}

class HandKeypointsCli : public testing::TestWithParam<CliRow> {};

TEST_P(HandKeypointsCli, PrintsAndEndsAsTheTablesSay) { expect_cli_row(hand_program(), GetParam(), kCliEnv); }

INSTANTIATE_TEST_SUITE_P(Frame, HandKeypointsCli,
                         testing::ValuesIn(model_program_frame_rows(test_model("hand_points"), help_text(),
                                                                    kModelFileError)),
                         cli_row_name);

// Letters fall back to index 0, so an attached camera 0 could open and the expected failure would
// not come.
TEST(HandKeypointsCamera, LettersAsIndexReportStoiAndTryCameraZero) {
  if (has_camera(0)) GTEST_SKIP() << "a camera is attached";
  expect_letters_camera_index(hand_program(), "abc", kModelFileError);
}

TEST(HandKeypointsCamera, CameraThatDoesNotOpenEndsWith255) {
  if (has_camera(2)) GTEST_SKIP() << "camera 2 is attached";
  expect_camera_does_not_open(hand_program(), {"--model", test_model("hand_points")});
}

// Counts by decoding to the end, not by asking the header, so a frame that cannot be read is not
// counted. A file that does not open gives 0.
int frame_count(const std::string& path) {
  cv::VideoCapture cap(path, cv::CAP_ANY);
  int frames = 0;
  cv::Mat frame;
  while (cap.read(frame)) ++frames;
  return frames;
}

TEST(HandKeypointsVideo, HandsAreDrawnIntoOutputAviSilently) {
  TempDir dir;
  ASSERT_TRUE(write_video(dir.file("in.avi"), 3, cv::Size(320, 320), 10, cv::Scalar(0, 0, 0)));
  const RunResult r = run_in(
      dir, hand_program(), {"--model", test_model("hand_points"), "--fm", "file", "--sp", "in.avi"}, kCliEnv);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(frame_count(dir.file("output.avi")), 3);
  // Square frames: chain k at x = 40 + 60 k, its points at y = 200, 160, 120, 80. Chain 2's
  // colour is (5, 255, 55), chain 3's (25, 15, 255).
  cv::VideoCapture cap(dir.file("output.avi"));
  cv::Mat frame;
  ASSERT_TRUE(cap.read(frame));
  // at() takes the row first: y = 140 lies between chain 2's points at 160 and 120, and x = 40 +
  // 60 x 2 = 160. The bounds are loose because video compression shifts the colours.
  const cv::Vec3b green = frame.at<cv::Vec3b>(140, 160);
  EXPECT_GT(green[1], 180) << green;
  EXPECT_LT(green[2], 120) << green;
  const cv::Vec3b red = frame.at<cv::Vec3b>(100, 220);
  EXPECT_GT(red[2], 180) << red;
  EXPECT_LT(red[1], 100) << red;
  // x = 190 is midway between chains 2 and 3 (160 and 220), so the black background must show,
  // with some room for compression noise.
  const cv::Vec3b between = frame.at<cv::Vec3b>(100, 190);
  EXPECT_LT(between[0] + between[1] + between[2], 60) << between;
}

TEST(HandKeypointsVideo, ShortOutputIsReportedForEveryFrame) {
  TempDir dir;
  ASSERT_TRUE(write_video(dir.file("in.avi"), 2, cv::Size(64, 48), 10));
  const RunResult r = run_in(
      dir, hand_program(), {"--model", test_model("hand_short"), "--fm", "file", "--sp", "in.avi"}, kCliEnv);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The same line is expected once per frame, and both frames must still reach the output
  // undropped.
  const std::string line = "Error: the hand model's output holds 40 values, 42 needed (21 points x, y)\n";
  EXPECT_EQ(r.err, line + line);
  EXPECT_EQ(frame_count(dir.file("output.avi")), 2);
}

TEST(HandKeypointsVideo, InputThatCannotBeWrittenIsReportedOnStandardError) {
  TempDir dir;
  ASSERT_TRUE(write_video(dir.file("in.avi"), 2, cv::Size(64, 64), 10));
  const RunResult r =
      run_in(dir, hand_program(),
             {"--model", test_model("yolov8_rig_nolayout"), "--fm", "file", "--sp", "in.avi"}, kCliEnv);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  size_t count = 0;
  // Other lines may surround this message, so its occurrences are counted, one per input frame.
  // Searching on from at + 1 keeps a match from being found twice.
  for (size_t at = r.err.find("Error assigning input to tensor.\n"); at != std::string::npos;
       at = r.err.find("Error assigning input to tensor.\n", at + 1))
    ++count;
  EXPECT_EQ(count, 2u) << r.err;
}

TEST(HandKeypointsVideo, RejectedModelEndsBeforeTheSourceIsOpened) {
  expect_rejected_model_before_video(hand_program(), "hand");
}

}  // namespace
