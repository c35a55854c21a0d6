// kavra_yolov8_face with an image under a private X server: the resizable window "Display result"
// shows both rigged faces drawn (scaled into the window), the count line follows the wrapper's lines, and a
// key press ends the program with status 1.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>
#include <thread>

#include <opencv2/imgcodecs.hpp>

#include "app_test_support.hpp"
#include "x_server.hpp"

using namespace apps_test;

namespace {

TEST(Yolov8FaceWindow, ImageWithTwoFacesShownUntilAKeyIsPressed) {
  ASSERT_EQ(shell_output("for p in Xvfb xdotool import; do command -v $p; done | wc -l"), "3\n")
      << "Xvfb, xdotool and ImageMagick's import are needed (scripts/setup installs them)";
  XServer x;
  ASSERT_TRUE(x.running());
  TempDir dir;
  const cv::Mat image(320, 320, CV_8UC3, cv::Scalar(255, 0, 0));
  cv::imwrite(dir.file("in.png"), image);
  fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::replace);
  const std::string env = "DISPLAY=" + x.display() + " XDG_RUNTIME_DIR=" + quote(dir.path().string());
  auto run = std::async(std::launch::async, [&] {
    return run_in(dir, std::string(KAVRA_BINARY_DIR) + "/app/kavra_yolov8_face/kavra_yolov8_face",
                  {"--model", test_model("face_rig"), "--fm", "img", "--sp", "in.png"}, env, "timeout 300");
  });

  // The window is resizable: OpenCV scales the picture into it, so the shown picture is found on
  // the screen by its colours and probed where the rigged faces, halved from the 640 input, lie.
  const std::string xenv = "DISPLAY=" + x.display() + " ";
  // Slow to come under an emulator.
  const std::string window = wait_for_window(x.display(), "Display result", 120, has_ended(run));
  ASSERT_FALSE(window.empty()) << "no window; " << program_end(run);
  cv::Mat screen;
  cv::Rect shown;
  for (int i = 0; i < 240; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    shell_output(xenv + "import -window root " + quote(dir.file("shot.png")));
    screen = cv::imread(dir.file("shot.png"), cv::IMREAD_COLOR);
    if (screen.empty()) continue;
    // Blue picture and red boxes: a channel at full strength, the other two low.
    cv::Mat blue, red;
    cv::inRange(screen, cv::Scalar(200, 0, 0), cv::Scalar(255, 60, 60), blue);
    cv::inRange(screen, cv::Scalar(0, 0, 200), cv::Scalar(60, 60, 255), red);
    if (cv::countNonZero(blue) < 1000 || cv::countNonZero(red) < 100) continue;
    shown = cv::boundingRect(blue | red);
    break;
  }
  press_key(x.display(), window, "a");
  const RunResult r = run.get();
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(std::regex_match(r.out, std::regex("ratio_h:2,ratiow:2\n2\n(([a-z ]+time:[0-9]+ms)\n){4}"
                                                 "the image has faces: 2\n")))
      << r.out;
  ASSERT_GT(shown.area(), 0) << "no picture on the screen";
  struct Probe {
    cv::Point at;  // in picture pixels
    cv::Vec3b colour;
  };
  const cv::Vec3b kRed(0, 0, 255), kGreen(0, 255, 0), kBlue(255, 0, 0);
  // Face A (52, 132, 60, 60) with landmarks (84 + 4 k, 162 + 4 k); face B (128, 0, 191, 176).
  for (const Probe& p : {Probe{{52, 160}, kRed}, Probe{{80, 132}, kRed}, Probe{{112, 170}, kRed},
                         Probe{{128, 100}, kRed}, Probe{{200, 176}, kRed}, Probe{{92, 170}, kGreen},
                         Probe{{200, 100}, kBlue}, Probe{{80, 250}, kBlue}}) {
    const cv::Point centre(shown.x + p.at.x * shown.width / 320, shown.y + p.at.y * shown.height / 320);
    double nearest = 1e9;
    for (int dy = -3; dy <= 3; ++dy)
      for (int dx = -3; dx <= 3; ++dx) {
        const cv::Point q = centre + cv::Point(dx, dy);
        if (q.x < 0 || q.y < 0 || q.x >= screen.cols || q.y >= screen.rows) continue;
        nearest = std::min(nearest, cv::norm(cv::Vec3d(screen.at<cv::Vec3b>(q)) - cv::Vec3d(p.colour)));
      }
    EXPECT_LT(nearest, 80.0) << p.at << " shown near " << centre << " in " << shown;
  }
}

}  // namespace
