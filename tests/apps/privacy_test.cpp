// Every program, run on an image and on a video with the home, temporary and runtime directories
// at empty folders of their own and an empty working directory, leaves nothing behind but its own
// outputs ("output.avi" of a video run), and runs on sources that do not open leave nothing: no
// engine telemetry, no logs, no caches. The environment even asks ONNX Runtime for its telemetry
// (ORT_DISABLE_TELEMETRY=0); the runtime turns it off.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app_test_support.hpp"
#include "x_server.hpp"

using namespace apps_test;

namespace {

std::string program_path(const std::string& name) {
  return std::string(KAVRA_BINARY_DIR) + "/app/" + name + "/" + name;
}
std::string ocr_model(const std::string& name) {
  return std::string(KAVRA_SOURCE_DIR) + "/third_party/models/" + name + ".kavra";
}

/// One program: its model options, whether its image run shows a window (then a key ends it),
/// the "--fm" word of its video source, what a video run leaves in the working directory, and
/// the statuses of both runs.
struct PrivacyRow {
  const char* name;
  std::vector<std::string> model_args;
  bool image_window;
  int image_status;
  std::string video_format;
  std::vector<std::string> video_outputs;
  int video_status;
};

void PrintTo(const PrivacyRow& row, std::ostream* os) { *os << row.name; }

// The names of everything under `dir`, relative to it, sorted.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    names.push_back(fs::relative(e.path(), dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

class ProgramPrivacy : public ::testing::TestWithParam<PrivacyRow> {
 protected:
  void SetUp() override {
    for (const char* sub : {"home", "tmp", "run", "work", "in"}) fs::create_directory(_root.path() / sub);
    // A runtime directory as a desktop session gives it: the user's alone.
    fs::permissions(_root.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
    cv::Mat picture(160, 320, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::putText(picture, "KAVRA 2024", {20, 95}, cv::FONT_HERSHEY_SIMPLEX, 1.6, cv::Scalar(0, 0, 0), 3);
    ASSERT_TRUE(cv::imwrite(input("picture.png"), picture));
    ASSERT_TRUE(write_video(input("clip.avi"), 3, cv::Size(128, 96), 10));
  }

  std::string input(const std::string& name) const { return (_root.path() / "in" / name).string(); }
  fs::path dir(const std::string& sub) const { return _root.path() / sub; }

  /// Runs the row's program in the empty working directory with the private directories; its
  /// standard streams go outside the working directory.
  RunResult run(const std::vector<std::string>& args, const std::string& display) const {
    const PrivacyRow& row = GetParam();
    std::vector<std::string> all = row.model_args;
    all.insert(all.end(), args.begin(), args.end());
    const std::string out = _root.file("stdout"), err = _root.file("stderr");
    const std::string cmd =
        "cd " + quote(dir("work").string()) + " && env HOME=" + quote(dir("home").string()) +
        " TMPDIR=" + quote(dir("tmp").string()) + " XDG_RUNTIME_DIR=" + quote(dir("run").string()) +
        " ORT_DISABLE_TELEMETRY=0 DISPLAY=" + display + " timeout 300 " +
        program_command(program_path(row.name), all) + " < /dev/null > " + quote(out) + " 2> " + quote(err);
    const int raw = std::system(cmd.c_str());
    RunResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
  }

  void expect_only(const std::vector<std::string>& in_work) const {
    EXPECT_EQ(entries(dir("work")), in_work);
    EXPECT_EQ(entries(dir("home")), std::vector<std::string>{});
    EXPECT_EQ(entries(dir("tmp")), std::vector<std::string>{});
    EXPECT_EQ(entries(dir("run")), std::vector<std::string>{});
  }

 private:
  TempDir _root;
};

TEST_P(ProgramPrivacy, ImageAndVideoRunsLeaveOnlyTheirOutputs) {
  const PrivacyRow& row = GetParam();
  const std::vector<std::string> image_args = {"--fm", "img", "--sp", input("picture.png")};
  RunResult image;
  if (row.image_window) {
    ASSERT_EQ(shell_output("for p in Xvfb xdotool; do command -v $p; done | wc -l"), "2\n")
        << "Xvfb and xdotool are needed (scripts/setup installs them)";
    XServer x;
    ASSERT_TRUE(x.running());
    auto pending = std::async(std::launch::async, [&] { return run(image_args, x.display()); });
    const std::string window = wait_for_window(x.display(), "Display result", 120, has_ended(pending));
    // A key sent before the program waits for one is lost: sent again until the program ends.
    while (!window.empty() && pending.wait_for(std::chrono::milliseconds(500)) != std::future_status::ready)
      shell_output("DISPLAY=" + x.display() + " xdotool windowfocus " + window + " key a 2>/dev/null");
    image = pending.get();
    EXPECT_FALSE(window.empty()) << "no window: " << image.err;
  } else {
    image = run(image_args, "");
  }
  EXPECT_EQ(image.status, row.image_status) << image.err;
  {
    SCOPED_TRACE("after the image run");
    expect_only({});
  }

  const RunResult video = run({"--fm", row.video_format, "--sp", input("clip.avi")}, "");
  EXPECT_EQ(video.status, row.video_status) << video.err;
  {
    SCOPED_TRACE("after the video run");
    expect_only(row.video_outputs);
  }
  fs::remove_all(dir("work"));
  fs::create_directory(dir("work"));

  // Sources that cannot be opened: the video back ends tried in turn leave no caches either.
  run({"--fm", row.video_format, "--sp", input("missing.avi")}, "");
  if (!fs::exists("/dev/video0")) run({"--fm", "camera", "--sp", "0"}, "");
  SCOPED_TRACE("after runs on a missing video and camera");
  expect_only({});
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramPrivacy,
    ::testing::Values(
        PrivacyRow{"kavra_ppocr",
                   {"--det_model", ocr_model("ch_PP-OCRv4_det_infer"), "--rec_model",
                    ocr_model("ch_PP-OCRv4_rec_infer")},
                   false,
                   1,
                   "video file",
                   {},
                   0},
        PrivacyRow{"kavra_yolov8_det",
                   {"--model", test_model("yolov8_rig_det")},
                   true,
                   1,
                   "file",
                   {"output.avi"},
                   1},
        PrivacyRow{
            "kavra_yolov11_seg", {"--model", test_model("seg_rig")}, true, 1, "file", {"output.avi"}, 1},
        PrivacyRow{
            "kavra_yolov8_face", {"--model", test_model("face_rig")}, true, 1, "file", {"output.avi"}, 1},
        PrivacyRow{"kavra_hand_keypoints",
                   {"--model", test_model("hand_points")},
                   true,
                   1,
                   "file",
                   {"output.avi"},
                   1}),
    [](const ::testing::TestParamInfo<PrivacyRow>& info) { return std::string(info.param.name); });

}  // namespace
