// kavra_hand_keypoints with an image under a private X server: the auto-sized window "Display
// result" shows the rigged hand's dots and bones, and a key press ends the program with status 1.
#include <gtest/gtest.h>

#include <future>

#include <opencv2/imgcodecs.hpp>

#include "app_test_support.hpp"
#include "hand_keypoints.hpp"
#include "hand_rig.hpp"
#include "x_server.hpp"

using namespace apps_test;

namespace {

// Runs the hand program on a private X server and compares a screenshot of its window with the
// expected picture. The program blocks until a key is pressed, so it runs in a second thread while
// the test waits for the window, sends the key and then collects the result. One case expects the
// drawn hand, the other the bare image when no model is given.
std::string hand_program() {
  return std::string(KAVRA_BINARY_DIR) + "/app/kavra_hand_keypoints/kavra_hand_keypoints";
}

TEST(HandKeypointsWindow, ImageShownWithTheHandUntilAKeyIsPressed) {
  // command -v prints one line for each tool it finds, so three lines mean that none is missing.
  ASSERT_EQ(shell_output("for p in Xvfb xdotool import; do command -v $p; done | wc -l"), "3\n")
      << "Xvfb, xdotool and ImageMagick's import are needed (scripts/setup installs them)";
  XServer x;
  ASSERT_TRUE(x.running());
  TempDir dir;
  const cv::Mat image(240, 320, CV_8UC3, cv::Scalar(90, 60, 30));
  // PNG is lossless, which lets the screenshot be compared with a difference of exactly 0.
  cv::imwrite(dir.file("in.png"), image);
  // The directory also serves as XDG_RUNTIME_DIR, which must be accessible to its owner alone.
  fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::replace);
  const std::string env = "DISPLAY=" + x.display() + " XDG_RUNTIME_DIR=" + quote(dir.path().string());
  // The lambda uses the test's locals by reference, so they must outlive the run. The timeout ends
  // a program that gets no key, so run.get() cannot wait forever.
  auto run = std::async(std::launch::async, [&] {
    return run_in(dir, hand_program(),
                  {"--model", test_model("hand_points"), "--fm", "img", "--sp", "in.png"}, env,
                  "timeout 300");
  });

  cv::Mat expected = image.clone();
  const std::vector<float> f = rig_fractions();
  draw_hand(expected, hand_points(f.data(), expected.rows, expected.cols));
  const Shown shown = wait_for_window_picture(x.display(), dir.file("shot.png"), expected, has_ended(run));
  if (!shown.window.empty()) press_key(x.display(), shown.window, "a");
  // The result is collected before the window is asserted, so that a failure can show the
  // program's status and messages.
  const RunResult r = run.get();
  ASSERT_FALSE(shown.window.empty()) << "no window; status " << r.status << ": " << r.err;
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  ASSERT_FALSE(shown.picture.empty()) << "no screenshot";
  EXPECT_EQ(shown.difference, 0.0) << "best match at " << shown.where;
  // Chain 2 (x = 160) between its first two points (y = 160 and 120, after the 40-row bar).
  EXPECT_EQ(shown.picture.at<cv::Vec3b>(140, 160), cv::Vec3b(5, 255, 55));
}

TEST(HandKeypointsWindow, WithoutAModelTheImageIsShownUndrawn) {
  XServer x;
  ASSERT_TRUE(x.running());
  TempDir dir;
  const cv::Mat image(60, 80, CV_8UC3, cv::Scalar(20, 200, 100));
  cv::imwrite(dir.file("in.png"), image);
  fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::replace);
  const std::string env = "DISPLAY=" + x.display() + " XDG_RUNTIME_DIR=" + quote(dir.path().string());
  auto run = std::async(std::launch::async, [&] {
    return run_in(dir, hand_program(), {"--fm", "img", "--sp", "in.png"}, env, "timeout 300");
  });
  // The untouched image is the expected picture: a missing model is reported on standard error,
  // yet the window still opens and waits for a key.
  const Shown shown = wait_for_window_picture(x.display(), dir.file("shot.png"), image, has_ended(run));
  if (!shown.window.empty()) press_key(x.display(), shown.window, "a");
  const RunResult r = run.get();
  ASSERT_FALSE(shown.window.empty()) << "no window; status " << r.status << ": " << r.err;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "model file is error!!!\n");
  EXPECT_EQ(shown.difference, 0.0);
}

}  // namespace
