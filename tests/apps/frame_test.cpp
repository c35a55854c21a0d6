// The program frame driven in-process through its camera, window and key seam: the camera loop
// (keys, empty frames, the display switch), the per-program columns, and the real
// kavra_yolov8_det step on a rigged model.
#include <gtest/gtest.h>

#include <deque>

#include <opencv2/imgcodecs.hpp>

#include "app_test_support.hpp"
#include "det_program.hpp"
#include "frame.hpp"

using namespace apps_test;

namespace {

// Frames and keys in a fixed order; records what was shown.
class FakeIo : public FrameIo {
 public:
  int opened_index = -1;
  bool open_result = true;
  // Once this queue is empty, every further read gives an empty frame.
  std::deque<cv::Mat> frames;
  std::deque<int> keys;
  struct Shown {
    std::string window;
    int flag;
    cv::Mat picture;
  };
  std::vector<Shown> shown;
  std::vector<int> waits;
  int releases = 0;
  int destroys = 0;

  bool open_camera(int index) override {
    opened_index = index;
    return open_result;
  }
  void read_camera(cv::Mat& frame) override {
    if (frames.empty()) {
      frame.release();
      return;
    }
    // The Mat shares its pixels with the queued one, so the step marks that buffer directly.
    frame = frames.front();
    frames.pop_front();
  }
  void release_camera() override { ++releases; }
  void show(const std::string& window, int flag, const cv::Mat& picture) override {
    // A plain Mat copy would share pixels, and a later write to the frame would change what was
    // recorded.
    shown.push_back({window, flag, picture.clone()});
  }
  int wait_key(int delay_ms) override {
    waits.push_back(delay_ms);
    // -1 is what OpenCV's waitKey gives when no key was pressed, so a test without keys runs until
    // its frames end.
    if (keys.empty()) return -1;
    const int k = keys.front();
    keys.pop_front();
    return k;
  }
  void destroy_all_windows() override { ++destroys; }
};

// What the fake step saw; it outlives the step, which the frame releases on return.
struct StepLog {
  // Set by the step's constructor, so a test can tell that the factory ran even when no picture
  // was processed.
  bool built = false;
  int calls = 0;
  int empty_pictures = 0;
};

// Finds `found` results in every picture and marks it.
class FakeStep : public PictureStep {
 public:
  FakeStep(size_t found, StepLog& log) : _found(found), _log(log) { _log.built = true; }
  size_t process(cv::Mat& picture) override {
    ++_log.calls;
    if (picture.empty()) ++_log.empty_pictures;
    // The fixed colour lets a test recognise a processed picture among those shown.
    picture.setTo(cv::Scalar(1, 2, 3));
    return _found;
  }

 private:
  size_t _found;
  StepLog& _log;
};

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs the program frame in-process with "prog" as argv[0] and a FakeStep that reports `found`
// results. When `models` is given, it receives the model list the frame hands to the factory, and
// stays unchanged if the factory is not called.
Outcome run(const ProgramValues& values, std::vector<std::string> args, FakeIo& io, StepLog& step,
            size_t found = 1, std::vector<std::string>* models = nullptr) {
  args.insert(args.begin(), "prog");
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must not change from here until
  // run_program returns.
  for (auto& a : args) argv.push_back(a.data());
  // The closing null follows the C convention and is not counted: argc is taken from args, not
  // argv.
  argv.push_back(nullptr);
  // Cleared on each run, so one log can serve several runs in a test.
  step = StepLog();
  StepFactory factory = [&](const ProgramOptions& options) -> std::unique_ptr<PictureStep> {
    if (models != nullptr) *models = options.models;
    return std::make_unique<FakeStep>(found, step);
  };
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Outcome r;
  r.status = run_program(static_cast<int>(args.size()), argv.data(), values, factory, io);
  r.out = testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

// Blue 200 in BGR, different from the (1, 2, 3) that FakeStep paints.
cv::Mat picture(int rows = 16, int cols = 16) { return cv::Mat(rows, cols, CV_8UC3, cv::Scalar(200, 0, 0)); }

const ProgramValues& det() { return program_values(Program::yolov8_det); }

TEST(FrameCamera, OnlyLowerCaseQEndsTheLoop) {
  FakeIo io;
  for (int i = 0; i < 5; ++i) io.frames.push_back(picture());
  // 'Q', no key and 'x' let the loop go on, and the fourth key ends it. That makes four processed
  // and shown pictures, with the fifth frame left unread, so the stop came from the key and not
  // from a lack of frames.
  io.keys = {'Q', -1, 'x', 'q', 'q'};
  StepLog step;
  const Outcome r = run(det(), {"--fm", "camera", "--sp", "0"}, io, step);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "open camera successful\n");
  EXPECT_EQ(step.calls, 4);
  ASSERT_EQ(io.shown.size(), 4u);
  for (const auto& s : io.shown) {
    EXPECT_EQ(s.window, "Display result");
    EXPECT_EQ(s.flag, 1);
    EXPECT_EQ(s.picture.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));  // the processed picture
  }
  // One poll of 1 ms for each frame shown.
  EXPECT_EQ(io.waits, (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(io.releases, 1);
  EXPECT_EQ(io.destroys, 1);
}

TEST(FrameCamera, EmptyFrameEndsTheLoopWithoutReachingTheModel) {
  FakeIo io;
  // The empty third frame ends the loop, so the good fourth one is never read. The two before it
  // each print the no-target line, as the step finds 0.
  io.frames = {picture(), picture(), cv::Mat(), picture()};
  StepLog step;
  const Outcome r = run(det(), {"--fm", "camera", "--sp", "0"}, io, step, 0);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "open camera successful\nNo targets detected........\nNo targets detected........\n");
  EXPECT_EQ(r.err, "Error: Could not read a frame from the camera!\n");
  EXPECT_EQ(step.calls, 2);
  EXPECT_EQ(step.empty_pictures, 0);
  // The error path still releases the camera and closes the windows, once each, as the 'q' path
  // does.
  EXPECT_EQ(io.releases, 1);
  EXPECT_EQ(io.destroys, 1);
}

TEST(FrameCamera, IndexConversion) {
  struct Case {
    std::string source;
    int index;
    std::string out;
  };
  // std::stoi skips leading blanks and stops at the first character that is no digit, so " 2cam"
  // gives 2. "abc" has no digits and 2147483648 is one above INT_MAX; both throw, print the same
  // line and fall back to camera 0.
  for (const Case& c :
       {Case{"3", 3, ""}, Case{" 2cam", 2, ""}, Case{"-1", -1, ""},
        Case{"abc", 0, "Invalid argument: stoi\n"}, Case{"2147483648", 0, "Invalid argument: stoi\n"}}) {
    FakeIo io;
    // A camera that refuses to open ends each row right after the index is known, so no frames are
    // needed.
    io.open_result = false;
    StepLog step;
    const Outcome r = run(det(), {"--fm", "camera", "--sp", c.source}, io, step);
    EXPECT_EQ(io.opened_index, c.index) << c.source;
    EXPECT_EQ(r.out, c.out) << c.source;
    EXPECT_EQ(r.err, "Error: Could not open camera!\n") << c.source;
    EXPECT_EQ(r.status, 255) << c.source;
    EXPECT_EQ(step.calls, 0);
  }
}

TEST(FrameCamera, OcrShowsOnlyWithVisTrue) {
  const ProgramValues& ocr = program_values(Program::ppocr);
  // Only the exact word "true" opens the window; the empty string here stands for leaving the
  // option out.
  for (const std::string vis : {"", "false", "True", "1"}) {
    FakeIo io;
    io.frames = {picture(), picture()};
    io.keys = {'q'};
    StepLog step;
    std::vector<std::string> args = {"--det_model", "d.onnx", "--rec_model", "r.onnx",
                                     "--fm",        "camera", "--sp",        "0"};
    if (!vis.empty()) args.insert(args.end(), {"--vis", vis});
    const Outcome r = run(ocr, args, io, step);
    // Without the window nothing polls the keys: only the end of the frames stops the loop.
    EXPECT_EQ(r.status, 255) << vis;
    EXPECT_EQ(step.calls, 2) << vis;
    EXPECT_TRUE(io.shown.empty()) << vis;
    EXPECT_TRUE(io.waits.empty()) << vis;
  }
  // With the window on, 'q' is read after the first picture, so one is shown and the status is 1
  // instead of 255.
  FakeIo io;
  io.frames = {picture(), picture()};
  io.keys = {'q'};
  StepLog step;
  const Outcome r = run(ocr, {"--fm", "camera", "--sp", "0", "--vis", "true"}, io, step);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(io.shown.size(), 1u);
}

TEST(FrameColumns, FormatWordsAndStatuses) {
  struct Case {
    Program program;
    std::string format;
    int status;
  };
  TempDir dir;
  // "video file" is an accepted word for ppocr, which then ends quietly with 0 although the path
  // does not exist, while yolov8_det refuses it. The status for a refused word depends on the
  // program too: 1 for ppocr, 255 for the other four.
  for (const Case& c : {Case{Program::ppocr, "file", 1}, Case{Program::ppocr, "video", 1},
                        Case{Program::ppocr, "video file", 0}, Case{Program::yolov8_det, "video file", 255},
                        Case{Program::yolov11_seg, "IMG", 255}, Case{Program::yolov8_face, "video", 255},
                        Case{Program::hand_keypoints, "cam", 255}}) {
    FakeIo io;
    StepLog step;
    const Outcome r =
        run(program_values(c.program), {"--fm", c.format, "--sp", dir.file("missing.avi")}, io, step);
    EXPECT_EQ(r.status, c.status) << c.format;
    if (c.status == 0) {
      EXPECT_EQ(r.out + r.err, "");
      EXPECT_TRUE(step.built);  // the models are built before the early end
    } else {
      EXPECT_EQ(r.err, "Error: -f must be one of 'camera', 'img', or 'video file'.\n");
      // The word is checked before the factory is called, so a refused one never loads a model.
      EXPECT_FALSE(step.built);
    }
  }
}

TEST(FrameColumns, ModelOptionsInTableOrder) {
  FakeIo io;
  StepLog step;
  std::vector<std::string> models;
  // The options are given in reverse to show that the list follows the program's table, detection
  // first. "video file" suits this test because ppocr builds its step and then ends without
  // needing a source.
  run(program_values(Program::ppocr),
      {"--rec_model", "r.kavra", "--det_model", "d.kavra", "--fm", "video file", "--sp", "x"}, io, step, 1,
      &models);
  EXPECT_EQ(models, (std::vector<std::string>{"d.kavra", "r.kavra"}));
  run(det(), {"--fm", "img", "--sp", "missing.png"}, io, step, 1, &models);
  // A model option that was not given still takes its place in the list, as an empty string.
  EXPECT_EQ(models, (std::vector<std::string>{""}));
}

TEST(FrameColumns, ImageLinesWindowAndStatus) {
  struct Case {
    Program program;
    size_t found;
    std::string out;
    int status;
    int shown_flag;  // -1: no window
  };
  TempDir dir;
  cv::imwrite(dir.file("in.png"), picture());
  // The count of results decides line, status and window differently for each program. yolov8_det
  // with 0 prints its line, returns 255 and opens no window, but with 2 it prints nothing and
  // shows the picture. hand_keypoints shows the picture even with 0, and ppocr, run here without
  // --vis, shows none; both return 1.
  for (const Case& c : {
           Case{Program::yolov8_det, 0, "No targets detected........\n", 255, -1},
           Case{Program::yolov8_det, 2, "", 1, 1},
           Case{Program::yolov11_seg, 0, "no objects detected\n", 255, -1},
           Case{Program::yolov11_seg, 3, "the image has objects: 3\n", 1, 0},
           Case{Program::yolov8_face, 0, "no faces detected\n", 255, -1},
           Case{Program::yolov8_face, 2, "the image has faces: 2\n", 1, 0},
           Case{Program::hand_keypoints, 0, "", 1, 1},
           Case{Program::ppocr, 0, "", 1, -1},
       }) {
    FakeIo io;
    StepLog step;
    const Outcome r =
        run(program_values(c.program), {"--fm", "img", "--sp", dir.file("in.png")}, io, step, c.found);
    EXPECT_EQ(r.out, c.out) << static_cast<int>(c.program);
    EXPECT_EQ(r.status, c.status) << static_cast<int>(c.program);
    if (c.shown_flag < 0) {
      EXPECT_TRUE(io.shown.empty());
      EXPECT_TRUE(io.waits.empty());
    } else {
      ASSERT_EQ(io.shown.size(), 1u);
      EXPECT_EQ(io.shown[0].flag, c.shown_flag);
      // For a still image the delay is 0, which in OpenCV means waiting until a key is pressed,
      // where the camera loop polls for 1 ms.
      EXPECT_EQ(io.waits, std::vector<int>{0});
      // Unlike the camera loop, the image path leaves its window open on return.
      EXPECT_EQ(io.destroys, 0);
    }
  }
}

TEST(FrameColumns, CameraCountLinesPerFrame) {
  FakeIo io;
  io.frames = {picture(), picture()};
  // The second key ends the loop after its frame has been counted and shown, so both frames print
  // a line.
  io.keys = {-1, 'q'};
  StepLog step;
  const Outcome r = run(program_values(Program::yolov8_face), {"--fm", "camera", "--sp", "0"}, io, step, 2);
  EXPECT_EQ(r.out, "open camera successful\nthe image has faces: 2\nthe image has faces: 2\n");
  ASSERT_EQ(io.shown.size(), 2u);
  EXPECT_EQ(io.shown[0].flag, 0);
}

// The real kavra_yolov8_det step behind the seam: boxes drawn on the frames the window gets.
TEST(Yolov8DetCamera, RiggedModelBoxesReachTheWindow) {
  FakeIo io;
  for (int i = 0; i < 3; ++i) io.frames.push_back(cv::Mat(128, 128, CV_8UC3, cv::Scalar(255, 0, 0)));
  // Three keys for three frames: the status of 1 below shows that 'q' ended the loop, since
  // running out of frames gives 255.
  io.keys = {'Q', -1, 'q'};
  const std::string model = test_model("yolov8_rig_det");
  std::vector<std::string> args = {"prog", "--model", model, "--fm", "camera", "--sp", "0"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  testing::internal::CaptureStdout();
  const int status = run_program(static_cast<int>(argv.size()), argv.data(), det(), make_yolov8_det_step, io);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 1);
  // rfind from position 0 can match only at the start, so this tests the beginning of the output.
  EXPECT_EQ(out.rfind("open camera successful\npreprocess cost time: ", 0), 0u) << out;
  // One line for the opened camera and one timing line for each of the three frames.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4);
  ASSERT_EQ(io.shown.size(), 3u);
  for (const auto& s : io.shown) {
    // The person box (16, 16, 32, 32), red and 3 pixels wide; its inside keeps the frame colour.
    EXPECT_EQ(s.picture.at<cv::Vec3b>(16, 16), cv::Vec3b(0, 0, 255));
    // at() takes row then column, so this is x 48, y 30: the right edge, at 16 + 32.
    EXPECT_EQ(s.picture.at<cv::Vec3b>(30, 48), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(s.picture.at<cv::Vec3b>(32, 32), cv::Vec3b(255, 0, 0));
  }
}

}  // namespace
