// The frame shared by the five programs' main functions: options, format and source checks, the
// camera loop, one image, a video file to "output.avi", the result window and the exit statuses.
// Each program gives its column of values and a per-picture step; the rest is the same for all.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

/// The programs built on this frame.
enum class Program { ppocr, yolov8_det, yolov11_seg, yolov8_face, hand_keypoints };

/// One program's column of values.
struct ProgramValues {
  std::string title;                       // title line of the help text
  std::vector<std::string> model_options;  // read first, in this order
  std::string format_help;                 // help text of "--fm"
  std::string display_option;              // "--vis" or empty: with it, a window only on "true"
  std::string display_help;
  std::string display_default;
  std::string video_word;       // the accepted format word of the video source
  int bad_format_status;        // status for a format word that is not accepted
  bool video_processed;         // false: the video word ends the program right after the models
  int video_skip_status;        // status of that early end
  int window_flag;              // flag of cv::namedWindow
  std::string found_prefix;     // printed with the count when a picture has results; empty: never
  std::string none_line;        // printed for every picture without results; empty: never
  bool image_none_ends;         // an image without results ends with image_none_status, no window
  std::string image_none_line;  // printed then, after none_line; empty: nothing more
  int image_none_status;
};

/// The column of `program`.
const ProgramValues& program_values(Program program);

/// The option values of one run, as read by the frame.
struct ProgramOptions {
  std::vector<std::string> models;  // one per model option, in table order
  std::string format;
  std::string source;
  std::string display;
};

/// What a program does with each picture: the model run and the drawing.
class PictureStep {
 public:
  virtual ~PictureStep() = default;
  /// Processes one BGR picture (never empty), drawing on it where the program draws, and
  /// returns the number of results found. Prints the program's own per-picture lines.
  virtual size_t process(cv::Mat& picture) = 0;
  /// Work on a video frame that needs nothing of the frames before it (a detection model's
  /// letterbox): called on the video helper thread as soon as the frame is read, beside process()
  /// of the frame before, so it must not touch what process() uses. An empty result (the
  /// default) or a failure leaves the frame to process() alone.
  virtual cv::Mat prepare_ahead(const cv::Mat& frame) const {
    (void)frame;
    return cv::Mat();
  }
  /// process() of a video frame, given what prepare_ahead() made of it; the same lines, results
  /// and drawing as process().
  virtual size_t process_prepared(cv::Mat& picture, const cv::Mat& prepared) {
    (void)prepared;
    return process(picture);
  }
  /// The picture the window shows after process(): the annotated picture itself by default.
  virtual cv::Mat shown(cv::Mat& picture) { return picture; }
};

/// Builds the program's model object once, after the option checks and before any source opens.
using StepFactory = std::function<std::unique_ptr<PictureStep>(const ProgramOptions&)>;

/// Camera, window and key calls, so that tests can drive the camera loop without a camera.
class FrameIo {
 public:
  virtual ~FrameIo() = default;
  virtual bool open_camera(int index) = 0;
  /// The next frame; an empty frame when the camera delivers none.
  virtual void read_camera(cv::Mat& frame) = 0;
  virtual void release_camera() = 0;
  /// cv::namedWindow with the flag, then cv::imshow.
  virtual void show(const std::string& window, int flag, const cv::Mat& picture) = 0;
  virtual int wait_key(int delay_ms) = 0;
  virtual void destroy_all_windows() = 0;
};

/// The calls of OpenCV's videoio and highgui.
class OpenCvIo : public FrameIo {
 public:
  OpenCvIo();
  ~OpenCvIo() override;
  bool open_camera(int index) override;
  void read_camera(cv::Mat& frame) override;
  void release_camera() override;
  void show(const std::string& window, int flag, const cv::Mat& picture) override;
  int wait_key(int delay_ms) override;
  void destroy_all_windows() override;

 private:
  struct Capture;
  std::unique_ptr<Capture> _capture;
};

/// Messages of the frame, the same in every program.
extern const char* const kMissingOptionsMessage;
extern const char* const kBadFormatMessage;
extern const char* const kInvalidArgumentMessage;
extern const char* const kCameraOpenFailedMessage;
extern const char* const kCameraOpenedMessage;
extern const char* const kCameraEmptyFrameMessage;
extern const char* const kImageLoadFailedMessage;
extern const char* const kVideoOpenFailedMessage;
extern const char* const kVideoWriterFailedMessage;
extern const char* const kWindowName;
extern const char* const kOutputVideo;

/// The whole main of a program: returns its exit status (the option phase and the model check
/// may end the process themselves).
int run_program(int argc, char** argv, const ProgramValues& values, const StepFactory& make_step,
                FrameIo& io);

/// run_program with the OpenCV calls.
int run_program(int argc, char** argv, const ProgramValues& values, const StepFactory& make_step);
