// The frame's video branch in-process: "output.avi" holds every processed frame, in order and
// identical to frames written one by one on the loop's own thread, the per-frame lines keep their
// order, and a step that throws still leaves every frame before it in a finished file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "app_test_support.hpp"
#include "frame.hpp"

using namespace apps_test;

namespace {

constexpr int kFrames = 24;
const cv::Size kSize(96, 64);

// A source whose frames all differ: a moving square over a colour ramp.
bool write_source(const std::string& path) {
  cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, kSize, true);
  if (!writer.isOpened()) return false;
  for (int i = 0; i < kFrames; ++i) {
    cv::Mat f(kSize, CV_8UC3, cv::Scalar(10 * i % 256, 255 - 9 * i % 256, 40));
    cv::rectangle(f, cv::Rect(3 * i % 80, 2 * i % 50, 14, 12), cv::Scalar(250, 250, 250), -1);
    writer.write(f);
  }
  return true;
}

// The drawing of the test step: the frame's number, a box and a count that depend on it.
size_t annotate(cv::Mat& picture, int index) {
  cv::putText(picture, std::to_string(index), cv::Point(4, 40), cv::FONT_HERSHEY_SIMPLEX, 1.0,
              cv::Scalar(0, 0, 255), 2);
  cv::rectangle(picture, cv::Rect(50, 5 + index % 20, 30, 20), cv::Scalar(0, 255, 0), 2);
  return index % 3 == 0 ? 0 : 1;
}

// Draws, prints one line per frame, and throws on frame `throw_at` (-1: never).
class DrawingStep : public PictureStep {
 public:
  explicit DrawingStep(int throw_at) : _throw_at(throw_at) {}
  size_t process(cv::Mat& picture) override {
    const int index = _calls++;
    if (index == _throw_at) throw std::runtime_error("step failed");
    std::cout << "frame " << index << std::endl;
    return annotate(picture, index);
  }

 private:
  int _throw_at;
  int _calls = 0;
};

// The frames of the source drawn and written one by one on this thread, first `count` of them.
void write_reference(const std::string& source, const std::string& path, int count) {
  cv::VideoCapture capture(source, cv::CAP_ANY);
  cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, kSize, true);
  cv::Mat frame;
  for (int i = 0; i < count && capture.read(frame) && !frame.empty(); ++i) {
    annotate(frame, i);
    writer.write(frame);
  }
}

std::vector<cv::Mat> frames_of(const std::string& path) {
  std::vector<cv::Mat> frames;
  cv::VideoCapture capture(path, cv::CAP_ANY);
  cv::Mat frame;
  while (capture.read(frame) && !frame.empty()) frames.push_back(frame.clone());
  return frames;
}

void expect_same_frames(const std::string& got_path, const std::string& want_path, size_t count) {
  const std::vector<cv::Mat> got = frames_of(got_path), want = frames_of(want_path);
  ASSERT_EQ(want.size(), count);
  ASSERT_EQ(got.size(), count);
  for (size_t i = 0; i < count; ++i) EXPECT_EQ(cv::norm(got[i], want[i], cv::NORM_INF), 0.0) << "frame " << i;
}

// Runs the object program's column with the step in `dir` as the working directory.
class VideoRun {
 public:
  explicit VideoRun(const TempDir& dir) : _old(fs::current_path()) { fs::current_path(dir.path()); }
  ~VideoRun() { fs::current_path(_old); }

  int run(int throw_at) {
    return run_step([throw_at](const ProgramOptions&) -> std::unique_ptr<PictureStep> {
      return std::make_unique<DrawingStep>(throw_at);
    });
  }
  int run_step(const StepFactory& factory) {
    std::vector<std::string> args = {"prog", "--model", "m.kavra", "--fm", "file", "--sp", "in.avi"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return run_program(static_cast<int>(args.size()), argv.data(), program_values(Program::yolov8_det),
                       factory);
  }

 private:
  fs::path _old;
};

TEST(FrameVideo, EveryFrameInOrderAsWrittenOnTheLoopsThread) {
  TempDir dir;
  ASSERT_TRUE(write_source(dir.file("in.avi")));
  write_reference(dir.file("in.avi"), dir.file("reference.avi"), kFrames);
  VideoRun video(dir);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = video.run(-1);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, "");
  std::string want;
  for (int i = 0; i < kFrames; ++i) {
    want += "frame " + std::to_string(i) + "\n";
    if (i % 3 == 0) want += "No targets detected........\n";
  }
  EXPECT_EQ(out, want);
  expect_same_frames(dir.file("output.avi"), dir.file("reference.avi"), kFrames);
  // Motion-JPEG of the same frames in the same order: the very same file.
  EXPECT_EQ(read_file(dir.file("output.avi")), read_file(dir.file("reference.avi")));
}

// A step with work done ahead on the helper: the sum of the frame's pixels, failing on one frame.
// What process_prepared() is given is checked against the frame it is given with.
struct AheadLog {
  std::atomic<int> made{0};
  int empty_at = -1, wrong = 0, processed = 0;
};

class PreparingStep : public PictureStep {
 public:
  PreparingStep(AheadLog& log, int fail_ahead_at) : _log(log), _fail_ahead_at(fail_ahead_at) {}
  size_t process(cv::Mat&) override {
    throw std::logic_error("a video frame processed without its work ahead");
  }
  cv::Mat prepare_ahead(const cv::Mat& frame) const override {
    if (_log.made++ == _fail_ahead_at) throw std::runtime_error("work ahead failed");
    return cv::Mat(cv::sum(frame), false).clone();
  }
  size_t process_prepared(cv::Mat& picture, const cv::Mat& prepared) override {
    const int index = _log.processed++;
    if (prepared.empty()) {
      _log.empty_at = index;
    } else if (cv::norm(prepared, cv::Mat(cv::sum(picture), false), cv::NORM_INF) != 0.0) {
      ++_log.wrong;
    }
    std::cout << "frame " << index << std::endl;
    return annotate(picture, index);
  }

 private:
  AheadLog& _log;
  int _fail_ahead_at;
};

TEST(FrameVideo, WorkAheadReachesItsOwnFrameAndAFailureLeavesItEmpty) {
  for (int fail_at : {-1, 0, 5}) {
    SCOPED_TRACE(fail_at);
    TempDir dir;
    ASSERT_TRUE(write_source(dir.file("in.avi")));
    write_reference(dir.file("in.avi"), dir.file("reference.avi"), kFrames);
    VideoRun video(dir);
    AheadLog log;
    testing::internal::CaptureStdout();
    const int status = video.run_step([&log, fail_at](const ProgramOptions&) -> std::unique_ptr<PictureStep> {
      return std::make_unique<PreparingStep>(log, fail_at);
    });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(log.made.load(), kFrames);
    EXPECT_EQ(log.processed, kFrames);
    EXPECT_EQ(log.wrong, 0);
    EXPECT_EQ(log.empty_at, fail_at);
    EXPECT_EQ(out.rfind("frame " + std::to_string(kFrames - 1) + "\n"), out.size() - 9);
    EXPECT_EQ(read_file(dir.file("output.avi")), read_file(dir.file("reference.avi")));
  }
}

TEST(FrameVideo, StepThatThrowsLeavesEveryEarlierFrameInAFinishedFile) {
  for (int throw_at : {0, 1, 7, kFrames - 1}) {
    SCOPED_TRACE(throw_at);
    TempDir dir;
    ASSERT_TRUE(write_source(dir.file("in.avi")));
    write_reference(dir.file("in.avi"), dir.file("reference.avi"), throw_at);
    VideoRun video(dir);
    testing::internal::CaptureStdout();
    EXPECT_THROW(video.run(throw_at), std::runtime_error);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("frame " + std::to_string(throw_at) + "\n"), std::string::npos);
    expect_same_frames(dir.file("output.avi"), dir.file("reference.avi"), static_cast<size_t>(throw_at));
  }
}

// Uncaught, the exception ends the process without unwinding the stack: the frames before it
// must be in the file all the same.
TEST(FrameVideo, ProgramEndedByAnUncaughtExceptionKeepsEveryEarlierFrame) {
  GTEST_FLAG_SET(death_test_style, "fast");
  TempDir dir;
  ASSERT_TRUE(write_source(dir.file("in.avi")));
  write_reference(dir.file("in.avi"), dir.file("reference.avi"), 7);
  VideoRun video(dir);
  // A noexcept caller: the exception reaches std::terminate as it would from main.
  const auto uncaught = [&video]() noexcept { video.run(7); };
  EXPECT_DEATH(
      {
        std::set_terminate([] { std::_Exit(3); });
        uncaught();
      },
      "");
  expect_same_frames(dir.file("output.avi"), dir.file("reference.avi"), 7);
  // A finished file: its index gives the frame count.
  EXPECT_EQ(cv::VideoCapture(dir.file("output.avi"), cv::CAP_ANY).get(cv::CAP_PROP_FRAME_COUNT), 7.0);
}

}  // namespace
