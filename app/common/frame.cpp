// The shared program frame and the table of the five programs' values.
#include "frame.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>

#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "arg_parser.hpp"
#include "image_utils.hpp"
#include "kavra/file_utils.hpp"
#include "kavra/saturate.hpp"
#include "video_pipe.hpp"

const char* const kMissingOptionsMessage =
    "Error: -fm (format) and -sp (specify) are required parameters and must not be empty.";
const char* const kBadFormatMessage = "Error: -f must be one of 'camera', 'img', or 'video file'.";
const char* const kInvalidArgumentMessage = "Invalid argument: ";
const char* const kCameraOpenFailedMessage = "Error: Could not open camera!";
const char* const kCameraOpenedMessage = "open camera successful";
const char* const kCameraEmptyFrameMessage = "Error: Could not read a frame from the camera!";
const char* const kImageLoadFailedMessage = "can not load the img,please check it !!!";
const char* const kVideoOpenFailedMessage = "无法打开视频文件: ";
const char* const kVideoWriterFailedMessage = "Error: Could not open the output video: ";
const char* const kWindowName = "Display result";
const char* const kOutputVideo = "output.avi";

namespace {

const char* const kModelHelp = "<file> Model file (.kavra or legacy .nb)";
const char* const kFormatHelp = "format, < camera | img | file >";
const char* const kSourceHelp =
    "specify parameter match with the format,< camera index | img path | video path >";
constexpr int kKeyQ = 113;

ProgramValues detection_like(std::string title, int window_flag) {
  ProgramValues v;
  v.title = std::move(title);
  v.model_options = {"--model"};
  v.format_help = kFormatHelp;
  v.video_word = "file";
  v.bad_format_status = 255;
  v.video_processed = true;
  v.video_skip_status = 0;
  v.window_flag = window_flag;
  v.image_none_ends = false;
  v.image_none_status = 255;
  return v;
}

ProgramValues make_values(Program program) {
  switch (program) {
    case Program::ppocr: {
      ProgramValues v = detection_like("ocr", 1);
      v.model_options = {"--det_model", "--rec_model"};
      v.format_help = "format, < camera | img | video file >";
      v.display_option = "--vis";
      v.display_help = "show the reslut";
      v.display_default = "false";
      v.video_word = "video file";
      v.bad_format_status = 1;
      v.video_processed = false;
      return v;
    }
    case Program::yolov8_det: {
      ProgramValues v = detection_like("Object detection on image files", 1);
      v.none_line = "No targets detected........";
      v.image_none_ends = true;
      return v;
    }
    case Program::yolov11_seg: {
      ProgramValues v = detection_like("image segmentation by yolo series", 0);
      v.found_prefix = "the image has objects: ";
      v.image_none_ends = true;
      v.image_none_line = "no objects detected";
      return v;
    }
    case Program::yolov8_face: {
      ProgramValues v = detection_like("yolov8 face detecter", 0);
      v.found_prefix = "the image has faces: ";
      v.image_none_ends = true;
      v.image_none_line = "no faces detected";
      return v;
    }
    case Program::hand_keypoints:
      break;
  }
  return detection_like("21 Critical Points Testing for Hands", 1);
}

// The per-picture lines that main prints after the program's own step.
void print_result_lines(const ProgramValues& values, size_t found) {
  if (found > 0 && !values.found_prefix.empty()) {
    std::cout << values.found_prefix << found << std::endl;
  }
  if (found == 0 && !values.none_line.empty()) std::cout << values.none_line << std::endl;
}

int camera_index(const std::string& source) {
  try {
    return std::stoi(source);
  } catch (const std::invalid_argument& e) {
    std::cout << kInvalidArgumentMessage << e.what() << std::endl;
  } catch (const std::out_of_range& e) {
    // A number beyond int is no usable index either: the same report, camera 0.
    std::cout << kInvalidArgumentMessage << e.what() << std::endl;
  }
  return 0;
}

int serve_camera(const ProgramValues& values, const ProgramOptions& options, PictureStep& step, FrameIo& io,
                 bool display) {
  if (!io.open_camera(camera_index(options.source))) {
    std::cerr << kCameraOpenFailedMessage << std::endl;
    return 255;
  }
  std::cout << kCameraOpenedMessage << std::endl;
  int status = 1;
  cv::Mat frame;
  for (;;) {
    io.read_camera(frame);
    // An unplugged camera or an ended stream delivers empty frames; none reaches the model.
    if (frame.empty()) {
      std::cerr << kCameraEmptyFrameMessage << std::endl;
      status = 255;
      break;
    }
    print_result_lines(values, step.process(frame));
    if (!display) continue;
    io.show(kWindowName, values.window_flag, step.shown(frame));
    if (io.wait_key(1) == kKeyQ) break;
  }
  io.release_camera();
  io.destroy_all_windows();
  return status;
}

int serve_image(const ProgramValues& values, const ProgramOptions& options, PictureStep& step, FrameIo& io,
                bool display) {
  // A regular file only (a FIFO would block the read); a picture beyond OpenCV's pixel limit
  // (set in run_program) makes imread throw, which counts as a picture that cannot be read.
  cv::Mat image;
  if (morvane::kavra::regular_file_exists(options.source)) {
    try {
      image = cv::imread(options.source, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
      image.release();
    }
  }
  if (image.data == nullptr || image.empty()) {
    std::cout << kImageLoadFailedMessage << std::endl;
    return 255;
  }
  const size_t found = step.process(image);
  print_result_lines(values, found);
  if (found == 0 && values.image_none_ends) {
    if (!values.image_none_line.empty()) std::cout << values.image_none_line << std::endl;
    return values.image_none_status;
  }
  if (display) {
    io.show(kWindowName, values.window_flag, step.shown(image));
    io.wait_key(0);
  }
  return 1;
}

int serve_video(const ProgramValues& values, const ProgramOptions& options, PictureStep& step) {
  cv::VideoCapture capture(options.source, cv::CAP_ANY);
  if (!capture.isOpened()) {
    std::cerr << kVideoOpenFailedMessage << options.source << std::endl;
    return 255;
  }
  const int width = morvane::kavra::saturate_int32(capture.get(cv::CAP_PROP_FRAME_WIDTH));
  const int height = morvane::kavra::saturate_int32(capture.get(cv::CAP_PROP_FRAME_HEIGHT));
  // The source's rate cut to a whole number; a source slower than one frame per second (or one
  // without a rate) is written at 1, the smallest whole rate the writer accepts, frame by frame.
  const double fps = std::max(morvane::kavra::saturate_int32(capture.get(cv::CAP_PROP_FPS)), 1);
  cv::VideoWriter writer(kOutputVideo, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps,
                         cv::Size(width, height), true);
  // Frames written into a writer that did not open are lost: report it instead.
  if (!writer.isOpened()) {
    std::cerr << kVideoWriterFailedMessage << kOutputVideo << std::endl;
    capture.release();
    return 255;
  }
  // Reading ahead (with the step's work that needs no earlier frame) and encoding run on the
  // pipe's helper thread, beside the work on each frame; what the loop prints and the frames it
  // writes keep their order.
  VideoPipe pipe(capture, writer, [&step](const cv::Mat& frame) { return step.prepare_ahead(frame); });
  try {
    cv::Mat frame, prepared;
    while (pipe.next(frame, prepared)) {
      print_result_lines(values, step.process_prepared(frame, prepared));
      pipe.write(std::move(frame));
    }
    pipe.finish();
  } catch (...) {
    // Whatever ends the program, every frame handed over is in a finished "output.avi".
    pipe.close();
    capture.release();
    writer.release();
    throw;
  }
  capture.release();
  writer.release();
  return 1;
}

}  // namespace

const ProgramValues& program_values(Program program) {
  static const ProgramValues table[] = {
      make_values(Program::ppocr),          make_values(Program::yolov8_det),
      make_values(Program::yolov11_seg),    make_values(Program::yolov8_face),
      make_values(Program::hand_keypoints),
  };
  return table[static_cast<int>(program)];
}

struct OpenCvIo::Capture {
  cv::VideoCapture capture;
};

OpenCvIo::OpenCvIo() : _capture(std::make_unique<Capture>()) {}
OpenCvIo::~OpenCvIo() = default;

bool OpenCvIo::open_camera(int index) {
  _capture->capture.open(index, cv::CAP_ANY);
  return _capture->capture.isOpened();
}

void OpenCvIo::read_camera(cv::Mat& frame) { _capture->capture >> frame; }

void OpenCvIo::release_camera() { _capture->capture.release(); }

void OpenCvIo::show(const std::string& window, int flag, const cv::Mat& picture) {
  cv::namedWindow(window, flag);
  cv::imshow(window, picture);
}

int OpenCvIo::wait_key(int delay_ms) { return cv::waitKey(delay_ms); }

void OpenCvIo::destroy_all_windows() { cv::destroyAllWindows(); }

int run_program(int argc, char** argv, const ProgramValues& values, const StepFactory& make_step,
                FrameIo& io) {
  // Pictures are read with OpenCV, which decodes up to 2^30 pixels (3 GB in colour) by default:
  // held to the support library's limit instead, unless the user set one.
  ::setenv("OPENCV_IO_MAX_IMAGE_PIXELS", std::to_string(morvane::kavra::kMaxImagePixels).c_str(), 0);
  ProgramOptions options;
  {
    morvane::kavra::ArgParser parser(argc, argv, values.title, "[options] file(s)");
    for (const std::string& name : values.model_options) {
      options.models.push_back(parser.get(name, kModelHelp, ""));
    }
    options.format = parser.get("--fm", values.format_help, "");
    options.source = parser.get("--sp", kSourceHelp, "");
    if (!values.display_option.empty()) {
      options.display = parser.get(values.display_option, values.display_help, values.display_default);
    }
    parser.check_help("--help", "Show help", "");
  }

  if (options.format.empty() || options.source.empty()) {
    std::cerr << kMissingOptionsMessage << std::endl;
    return 1;
  }
  const bool camera = options.format == "camera";
  const bool image = options.format == "img";
  const bool video = options.format == values.video_word;
  if (!camera && !image && !video) {
    std::cerr << kBadFormatMessage << std::endl;
    return values.bad_format_status;
  }

  const std::unique_ptr<PictureStep> step = make_step(options);
  if (video && !values.video_processed) return values.video_skip_status;
  const bool display = values.display_option.empty() || options.display == "true";
  if (camera) return serve_camera(values, options, *step, io, display);
  if (image) return serve_image(values, options, *step, io, display);
  return serve_video(values, options, *step);
}

int run_program(int argc, char** argv, const ProgramValues& values, const StepFactory& make_step) {
  // OpenCV's GStreamer back end stays out of the sources: any camera or file that the other back
  // ends cannot open reaches it, and it then writes its plugin registry into ~/.cache and reads
  // the source text as a pipeline description. Set to a priority, the variable brings it back.
  setenv("OPENCV_VIDEOIO_PRIORITY_GSTREAMER", "0", 0);
  OpenCvIo io;
  return run_program(argc, argv, values, make_step, io);
}
