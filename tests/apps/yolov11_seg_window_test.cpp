// kavra_yolov11_seg with an image under a private X server: the window "Display result" shows the
// picture with the rigged model's boxes, labels and blended masks, and a key ends the program.
#include <gtest/gtest.h>

#include <future>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app_test_support.hpp"
#include "x_server.hpp"
#include "yolov11_seg.hpp"

using namespace apps_test;

namespace {

std::string seg_program() {
  return std::string(KAVRA_BINARY_DIR) + "/app/kavra_yolov11_seg/kavra_yolov11_seg";
}

TEST(Yolov11SegWindow, ImageShownWithMasksUntilAKeyIsPressed) {
  ASSERT_EQ(shell_output("for p in Xvfb xdotool import; do command -v $p; done | wc -l"), "3\n")
      << "Xvfb, xdotool and ImageMagick's import are needed (scripts/setup installs them)";
  XServer x;
  ASSERT_TRUE(x.running());
  TempDir dir;
  // Three colour bands, so that the blend shows over different pixels.
  cv::Mat image(640, 640, CV_8UC3, cv::Scalar(200, 60, 20));
  image(cv::Rect(0, 200, 640, 200)).setTo(cv::Scalar(30, 180, 90));
  image(cv::Rect(0, 400, 640, 240)).setTo(cv::Scalar(250, 250, 250));
  cv::imwrite(dir.file("in.png"), image);
  const std::string env = "DISPLAY=" + x.display() + " XDG_RUNTIME_DIR=" + quote(dir.path().string());
  fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::replace);

  auto run = std::async(std::launch::async, [&] {
    return run_in(dir, seg_program(), {"--model", test_model("seg_rig"), "--fm", "img", "--sp", "in.png"},
                  env, "timeout 300");
  });
  const std::string xenv = "DISPLAY=" + x.display() + " ";
  // Slow to come under an emulator.
  const std::string window = wait_for_window(x.display(), "Display result", 120, has_ended(run));
  ASSERT_FALSE(window.empty()) << "no window; " << program_end(run);

  // The picture as it should appear: the same model object run on the same image in this process.
  cv::Mat expected = image.clone();
  {
    testing::internal::CaptureStdout();
    Yolov11_Seg seg(test_model("seg_rig"), 0.25f, 0.5f);
    ASSERT_EQ(seg.detect(expected).size(), 2u);
    testing::internal::GetCapturedStdout();
  }
  // Motorcycle mask over the top band: (200, 60, 20) and (63.75, 212.9, 255) halved, rounded;
  // toothbrush mask over the bottom band: (250, 250, 250) and (255, 104.55, 161.72).
  const cv::Vec3b motorcycle(132, 136, 138);
  const cv::Vec3b toothbrush(252, 177, 206);
  ASSERT_EQ(expected.at<cv::Vec3b>(80, 160), motorcycle);
  ASSERT_EQ(expected.at<cv::Vec3b>(500, 500), toothbrush);

  // The window is resizable: it shows the picture scaled into its own size, so the screen is
  // searched for the blended colours rather than for the picture pixel by pixel. Uniform areas
  // keep their colour under any scaling.
  const std::string shot = dir.file("shot.png");
  cv::Rect motorcycle_area;
  cv::Rect toothbrush_area;
  int band = 0;
  for (int i = 0; i < 240 && (motorcycle_area.area() < 25 || toothbrush_area.area() < 225 || band == 0);
       ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    shell_output(xenv + "import -window root " + quote(shot));
    const cv::Mat screen = cv::imread(shot, cv::IMREAD_COLOR);
    if (screen.empty()) continue;
    cv::Mat hit;
    cv::inRange(screen, cv::Scalar(motorcycle), cv::Scalar(motorcycle), hit);
    motorcycle_area = cv::boundingRect(hit);
    cv::inRange(screen, cv::Scalar(toothbrush), cv::Scalar(toothbrush), hit);
    toothbrush_area = cv::boundingRect(hit);
    cv::inRange(screen, cv::Scalar(30, 180, 90), cv::Scalar(30, 180, 90), hit);
    band = cv::countNonZero(hit);
  }
  shell_output(xenv + "xdotool windowfocus " + window + " key a");
  const RunResult r = run.get();
  EXPECT_EQ(r.status, 1) << r.err;
  const auto newline = r.out.find('\n');
  ASSERT_NE(newline, std::string::npos) << r.out;
  EXPECT_EQ(r.out.rfind("pro time", 0), 0u) << r.out;
  EXPECT_EQ(r.out.substr(newline + 1), "the image has objects: 2\n");

  // Both masks are blended on screen, the motorcycle's above and left of the toothbrush's, at
  // the picture's proportions (80 and 240 pixels wide in the picture).
  EXPECT_GE(motorcycle_area.area(), 25) << motorcycle_area;
  EXPECT_GE(toothbrush_area.area(), 225) << toothbrush_area;
  EXPECT_GT(band, 0);
  EXPECT_LT(motorcycle_area.br().x, toothbrush_area.x);
  EXPECT_LT(motorcycle_area.br().y, toothbrush_area.y);
  const double ratio = static_cast<double>(toothbrush_area.width) / motorcycle_area.width;
  EXPECT_NEAR(ratio, 3.0, 0.4) << motorcycle_area << " " << toothbrush_area;
  // The toothbrush mask covers rows 368..607, of which 400..607 lie over the bottom band.
  EXPECT_NEAR(static_cast<double>(toothbrush_area.height) / toothbrush_area.width, 208.0 / 240.0, 0.06)
      << toothbrush_area;
}

}  // namespace
