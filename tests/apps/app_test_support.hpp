// Helpers of the program tests: temporary working directories, running a built program as a
// user would (with the emulator prefix of cross builds), the rigged test models, small videos.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace apps_test {

namespace fs = std::filesystem;

/// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kavra_apps_XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) != nullptr) _path = buf.data();
  }
  ~TempDir() {
    std::error_code ec;
    if (!_path.empty()) fs::remove_all(_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return _path; }
  std::string file(const std::string& name) const { return (_path / name).string(); }

 private:
  fs::path _path;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

/// Single-quoted for the shell.
inline std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

/// The command line that starts `program`, prefixed by the emulator of a cross build.
inline std::string program_command(const std::string& program, const std::vector<std::string>& args) {
  std::string cmd;
  const std::string emulator = KAVRA_EMULATOR;
  if (!emulator.empty()) cmd += emulator + " ";
  cmd += quote(program);
  for (const auto& a : args) cmd += " " + quote(a);
  return cmd;
}

/// Runs `program` with `args` in `dir`, standard input empty; `env` is put before the command
/// (for example "DISPLAY= OPENCV_LOG_LEVEL=OFF"), `wrapper` before the emulator and the program
/// (for example "timeout 300").
inline RunResult run_in(const TempDir& dir, const std::string& program, const std::vector<std::string>& args,
                        const std::string& env = "", const std::string& wrapper = "") {
  const std::string out = dir.file(".stdout");
  const std::string err = dir.file(".stderr");
  const std::string cmd = "cd " + quote(dir.path().string()) + " && env " + env + " " + wrapper + " " +
                          program_command(program, args) + " < /dev/null > " + quote(out) + " 2> " +
                          quote(err);
  const int raw = std::system(cmd.c_str());
  RunResult r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = read_file(out);
  r.err = read_file(err);
  fs::remove(out);
  fs::remove(err);
  return r;
}

// A picture of random bytes and its RGB copy.
struct BgrAndRgb {
  cv::Mat bgr, rgb;
};

inline BgrAndRgb random_bgr_and_rgb(cv::Size size, uint64_t seed) {
  BgrAndRgb p{cv::Mat(size, CV_8UC3), cv::Mat()};
  cv::RNG(seed).fill(p.bgr, cv::RNG::UNIFORM, 0, 256);
  cv::cvtColor(p.bgr, p.rgb, cv::COLOR_BGR2RGB);
  return p;
}

inline std::string yolov8_det_program() {
  return std::string(KAVRA_BINARY_DIR) + "/app/kavra_yolov8_det/kavra_yolov8_det";
}

/// A generated test model: NAME.kavra, or NAME.nb beside NAME.json.
inline std::string test_model(const std::string& name, const std::string& extension = ".kavra") {
  return std::string(KAVRA_BINARY_DIR) + "/tests/models/" + name + extension;
}

/// Writes `frames` Motion-JPEG frames of the given size (BGR, filled with `colour`) to `path`.
inline bool write_video(const std::string& path, int frames, cv::Size size, double fps,
                        const cv::Scalar& colour = cv::Scalar(255, 0, 0)) {
  cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps, size, true);
  if (!writer.isOpened()) return false;
  cv::Mat frame(size, CV_8UC3, colour);
  for (int i = 0; i < frames; ++i) writer.write(frame);
  writer.release();
  return true;
}

/// One row of a program's command-line table: arguments, then the exact standard output, standard
/// error and exit status.
struct CliRow {
  const char* name;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

inline void PrintTo(const CliRow& row, std::ostream* os) { *os << row.name; }

inline std::string cli_row_name(const ::testing::TestParamInfo<CliRow>& info) {
  return std::string(info.param.name);
}

/// Runs `program` with the row's arguments in a new temporary directory and checks what it printed,
/// its status, and that no "output.avi" was left behind.
inline void expect_cli_row(const std::string& program, const CliRow& row, const std::string& env) {
  TempDir dir;
  const RunResult r = run_in(dir, program, row.args, env);
  EXPECT_EQ(r.out, row.out);
  EXPECT_EQ(r.err, row.err);
  EXPECT_EQ(r.status, row.status);
  EXPECT_FALSE(fs::exists(dir.file("output.avi")));
}

// What every program prints for the frame's own checks.
inline const std::string kCliEnv = "DISPLAY= OPENCV_LOG_LEVEL=OFF";  // no window, no OpenCV warnings
inline const std::string kMissingOptions =
    "Error: -fm (format) and -sp (specify) are required parameters and must not be empty.\n";
inline const std::string kBadFormatWord = "Error: -f must be one of 'camera', 'img', or 'video file'.\n";
inline const std::string kModelFileError = "model file is error!!!\n";

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline bool has_camera(int index) { return fs::exists("/dev/video" + std::to_string(index)); }

/// Camera index `source` that is no number: "Invalid argument: stoi", then camera 0 is tried and
/// does not open (the caller skips when one is attached). `no_model` is what the program prints on
/// standard error without a model.
inline void expect_letters_camera_index(const std::string& program, const std::string& source,
                                        const std::string& no_model) {
  TempDir dir;
  const RunResult r = run_in(dir, program, {"--fm", "camera", "--sp", source}, kCliEnv);
  EXPECT_EQ(r.out, "Invalid argument: stoi\n") << source;
  EXPECT_EQ(r.err, no_model + "Error: Could not open camera!\n") << source;
  EXPECT_EQ(r.status, 255) << source;
}

/// Camera 2, with the program's model options `models`, does not open (the caller skips when it is
/// attached): one error line, status 255.
inline void expect_camera_does_not_open(const std::string& program, const std::vector<std::string>& models) {
  TempDir dir;
  std::vector<std::string> args = models;
  args.insert(args.end(), {"--fm", "camera", "--sp", "2"});
  const RunResult r = run_in(dir, program, args, kCliEnv);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: Could not open camera!\n");
  EXPECT_EQ(r.status, 255);
}

/// A legacy model `stem`.nb that is no model, beside a video: the missing metafile ends the program
/// with status 1 before the video is opened, and no "output.avi" is written.
inline void expect_rejected_model_before_video(const std::string& program, const std::string& stem) {
  TempDir dir;
  ASSERT_TRUE(write_video(dir.file("in.avi"), 2, cv::Size(64, 64), 10));
  std::ofstream(dir.file(stem + ".nb")) << "not a model";
  const RunResult r =
      run_in(dir, program, {"--model", stem + ".nb", "--fm", "file", "--sp", "in.avi"}, kCliEnv);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: can't find meta file: " + stem + ".json\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(dir.file("output.avi")));
}

/// The frame's rows shared by the programs with one "--model" option and the format word "file":
/// option checks, format words, help, stray options, missing sources and model paths. `model`
/// names a test model the program loads, `help` is its help text and `no_model` what it prints on
/// standard error without a model.
inline std::vector<CliRow> model_program_frame_rows(const std::string& model, const std::string& help,
                                                    const std::string& no_model) {
  const std::string kImageFailed = "can not load the img,please check it !!!\n";
  return {
      CliRow{"NoOptions", {}, "", kMissingOptions, 1},
      CliRow{"ImageWithoutSource", {"--fm", "img"}, "", kMissingOptions, 1},
      CliRow{"EmptyFormat", {"--fm", "", "--sp", "a.jpg"}, "", kMissingOptions, 1},
      CliRow{"SourceWithoutFormat", {"--sp", "a.jpg"}, "", kMissingOptions, 1},
      CliRow{"FormatVideo", {"--fm", "video", "--sp", "a.avi"}, "", kBadFormatWord, 255},
      CliRow{"FormatVideoFile", {"--fm", "video file", "--sp", "a.avi"}, "", kBadFormatWord, 255},
      CliRow{"FormatCapitalCamera", {"--fm", "Camera", "--sp", "0"}, "", kBadFormatWord, 255},
      CliRow{"Help", {"--help"}, "", help, 0},
      CliRow{"StrayOption",
             {"--fm", "img", "--sp", "a.jpg", "--bogus"},
             "",
             "Illegal option(s): --bogus \n" + help,
             1},
      CliRow{"MissingImageNoModel", {"--fm", "img", "--sp", "missing.jpg"}, kImageFailed, no_model, 255},
      CliRow{"MissingImage", {"--model", model, "--fm", "img", "--sp", "missing.jpg"}, kImageFailed, "", 255},
      CliRow{"MissingVideo",
             {"--model", model, "--fm", "file", "--sp", "missing.avi"},
             "",
             "无法打开视频文件: missing.avi\n",
             255},
      CliRow{"ModelMissing",
             {"--model", "missing.kavra", "--fm", "file", "--sp", "in.avi"},
             "",
             "Error: can't find model file: missing.kavra\n",
             1},
      CliRow{"ModelMissingBeforeAnImage",
             {"--model", "missing.kavra", "--fm", "img", "--sp", "a.jpg"},
             "",
             "Error: can't find model file: missing.kavra\n",
             1},
      CliRow{"NbWithoutMetafile",
             {"--model", "missing.nb", "--fm", "img", "--sp", "a.jpg"},
             "",
             "Error: can't find model file: missing.nb\n",
             1},
      CliRow{"NbWithoutMetafileBeforeAVideo",
             {"--model", "missing.nb", "--fm", "file", "--sp", "a.avi"},
             "",
             "Error: can't find model file: missing.nb\n",
             1},
      CliRow{"CapitalExtension",
             {"--model", "model.KAVRA", "--fm", "img", "--sp", "missing.jpg"},
             kImageFailed,
             no_model,
             255},
  };
}

}  // namespace apps_test
