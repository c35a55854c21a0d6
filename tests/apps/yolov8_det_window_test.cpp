// kavra_yolov8_det with an image under a private X server: the window "Display result" shows the
// rigged model's boxes at the expected pixels, and a key press ends the program with status 1.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <future>
#include <thread>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app_test_support.hpp"
#include "draw.hpp"
#include "x_server.hpp"

using namespace apps_test;

namespace {

TEST(Yolov8DetWindow, ImageShownWithBoxesUntilAKeyIsPressed) {
  ASSERT_EQ(shell_output("for p in Xvfb xdotool import; do command -v $p; done | wc -l"), "3\n")
      << "Xvfb, xdotool and ImageMagick's import are needed (scripts/setup installs them)";
  XServer x;
  ASSERT_TRUE(x.running());
  TempDir dir;
  const cv::Mat image(128, 128, CV_8UC3, cv::Scalar(255, 0, 0));
  cv::imwrite(dir.file("in.png"), image);
  const std::string env = "DISPLAY=" + x.display() + " XDG_RUNTIME_DIR=" + quote(dir.path().string());
  fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::replace);

  auto run = std::async(std::launch::async, [&] {
    return run_in(dir, yolov8_det_program(),
                  {"--model", test_model("yolov8_rig_det"), "--fm", "img", "--sp", "in.png"}, env,
                  "timeout 300");
  });
  // Wait for the window and let it paint.
  const std::string xenv = "DISPLAY=" + x.display() + " ";
  // Slow to come under an emulator.
  const std::string window = wait_for_window(x.display(), "Display result", 120, has_ended(run));
  ASSERT_FALSE(window.empty()) << "no window; " << program_end(run);
  // The picture as it should appear: both rigged objects scaled back by 2 and drawn.
  cv::Mat expected = image.clone();
  YOLOv8_Detector::OBJ person;
  person.rect = cv::Rect(16, 16, 32, 32);
  person.name = "person";
  YOLOv8_Detector::OBJ toothbrush;
  toothbrush.rect = cv::Rect(76, 72, 24, 16);
  toothbrush.name = "toothbrush";
  drawPred(expected, person);
  drawPred(expected, toothbrush);

  // Screenshots until the window has painted the picture (slow under an emulator).
  const std::string shot = dir.file("shot.png");
  cv::Mat shown;
  double difference = -1;
  cv::Point where;
  for (int i = 0; i < 240 && difference != 0.0; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    shell_output(xenv + "import -window root " + quote(shot));
    const cv::Mat screen = cv::imread(shot, cv::IMREAD_COLOR);
    if (screen.empty()) continue;
    cv::Mat match;
    cv::matchTemplate(screen, expected, match, cv::TM_SQDIFF);
    cv::minMaxLoc(match, nullptr, nullptr, &where, nullptr);
    shown = screen(cv::Rect(where, expected.size())).clone();
    difference = cv::norm(shown, expected, cv::NORM_INF);
  }
  shell_output(xenv + "xdotool windowfocus " + window + " key a");
  const RunResult r = run.get();
  EXPECT_EQ(r.status, 1) << r.err;
  ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  EXPECT_EQ(r.out.rfind("preprocess cost time: ", 0), 0u) << r.out;

  ASSERT_FALSE(shown.empty()) << "no screenshot";
  EXPECT_EQ(difference, 0.0) << "best match at " << where;
  EXPECT_EQ(shown.at<cv::Vec3b>(16, 16), cv::Vec3b(0, 0, 255));
  EXPECT_EQ(shown.at<cv::Vec3b>(88, 100), cv::Vec3b(0, 0, 255));
  EXPECT_EQ(shown.at<cv::Vec3b>(32, 32), cv::Vec3b(255, 0, 0));
}

}  // namespace
