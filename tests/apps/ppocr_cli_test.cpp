// kavra_ppocr run from the command line: every row of the frame's tables for it, the printed
// text and keyword lines on rendered pictures with the real models, the --vis switch, and one
// run with the display under a private Xvfb server whose window is captured.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <regex>
#include <thread>

#include <opencv2/freetype.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app_test_support.hpp"
#include "x_server.hpp"

using namespace apps_test;

namespace {

// Serves twice: it draws the input pictures, and the display test links it into the program's
// working directory as simfang.ttf.
const std::string kFont = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
const std::string kNoModels = "det model file is error!!!\nrec model file is error!!!\n";
// Used with regex_match, so one of the two alternatives has to cover a whole line; the closing .*
// takes in the measured time, which differs from run to run.
const std::regex kTimingLine("---DET---:load img data time:.*|---REC\\*\\*\\*:---: preprocess img time:.*");

std::string ppocr_program() { return std::string(KAVRA_BINARY_DIR) + "/app/kavra_ppocr/kavra_ppocr"; }
std::string real_det() {
  return std::string(KAVRA_SOURCE_DIR) + "/third_party/models/ch_PP-OCRv4_det_infer.kavra";
}
std::string real_rec() {
  return std::string(KAVRA_SOURCE_DIR) + "/third_party/models/ch_PP-OCRv4_rec_infer.kavra";
}
std::vector<std::string> real_models() { return {"--det_model", real_det(), "--rec_model", real_rec()}; }

// Joins option lists. A bare brace list cannot be an operand of +, which is why the callers spell
// out std::vector<std::string> on the right-hand side.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The usage line carries the program's full path, so this text fits only a program started through
// ppocr_program().
std::string help_text() {
  return "ocr\n"
         "usage: " +
         ppocr_program() +
         " [options] file(s)\n"
         "    --det_model <file>  Model file (.kavra or legacy .nb)\n"
         "    --rec_model <file>  Model file (.kavra or legacy .nb)\n"
         "    --fm                format, < camera | img | video file >\n"
         "    --sp                specify parameter match with the format,< camera index | img path | video "
         "path >\n"
         "    --vis               show the reslut [false] \n"
         "    --help              Show help\n"
         "\n";
}

// Black printed lines (bottom-left origins) on a white picture, written to `path`.
void write_text_picture(const std::string& path, cv::Size size,
                        const std::vector<std::pair<std::string, cv::Point>>& lines) {
  cv::Mat picture(size, CV_8UC3, cv::Scalar(255, 255, 255));
  cv::Ptr<cv::freetype::FreeType2> font = cv::freetype::createFreeType2();
  // The font file is a collection; 0 picks its first face.
  font->loadFontData(kFont, 0);
  for (const auto& line : lines) {
    // 36 is the text height in pixels, and the thickness of -1 fills the glyphs instead of drawing
    // outlines.
    font->putText(picture, line.first, line.second, 36, cv::Scalar(0, 0, 0), -1, cv::LINE_AA, true);
  }
  // A fatal assertion leaves only this function, and the calling test goes on, so a failed write
  // also shows up there as a missing input picture.
  ASSERT_TRUE(cv::imwrite(path, picture));
}

using Row = CliRow;

class PpocrCli : public ::testing::TestWithParam<Row> {};

TEST_P(PpocrCli, PrintsAndEndsAsTheTablesSay) { expect_cli_row(ppocr_program(), GetParam(), kCliEnv); }

// The format word has to match exactly: "video" and "Camera" are refused, while "video file" is
// taken. The row with a missing rec model passes a real det model, so that the message about the
// second file is the one reached. A status of 255 is what a shell sees of -1, since an exit status
// keeps eight bits.
INSTANTIATE_TEST_SUITE_P(
    Frame, PpocrCli,
    ::testing::Values(
        Row{"NoOptions", {}, "", kMissingOptions, 1},
        Row{"ImageWithoutSource", {"--fm", "img"}, "", kMissingOptions, 1},
        Row{"EmptyFormat", {"--fm", "", "--sp", "a.png"}, "", kMissingOptions, 1},
        Row{"FormatVideo", {"--fm", "video", "--sp", "a.avi"}, "", kBadFormatWord, 1},
        Row{"FormatFileOfTheOthers", {"--fm", "file", "--sp", "a.avi"}, "", kBadFormatWord, 1},
        Row{"FormatCapitalCamera", {"--fm", "Camera", "--sp", "0"}, "", kBadFormatWord, 1},
        Row{"Help", {"--help"}, "", help_text(), 0},
        Row{"StrayOption",
            {"--fm", "img", "--sp", "a.png", "--bogus"},
            "",
            "Illegal option(s): --bogus \n" + help_text(),
            1},
        Row{"VideoFileWithoutModels", {"--fm", "video file", "--sp", "missing.avi"}, "", kNoModels, 0},
        Row{"VideoFileWithModels",
            real_models() + std::vector<std::string>{"--fm", "video file", "--sp", "x.avi"}, "", "", 0},
        Row{"MissingImageNoModels",
            {"--fm", "img", "--sp", "missing.png", "--vis", "true"},
            "can not load the img,please check it !!!\n",
            kNoModels,
            255},
        Row{"MissingImage", real_models() + std::vector<std::string>{"--fm", "img", "--sp", "missing.png"},
            "can not load the img,please check it !!!\n", "", 255},
        Row{"DetModelMissing",
            {"--det_model", "missing.kavra", "--rec_model", "missing.nb", "--fm", "video file", "--sp", "x"},
            "",
            "Error: can't find model file: missing.kavra\n",
            1},
        Row{"RecModelMissing",
            {"--det_model", real_det(), "--rec_model", "missing.nb", "--fm", "img", "--sp", "x"},
            "",
            "Error: can't find model file: missing.nb\n",
            1}),
    cli_row_name);

// Skipped when camera 0 exists, because the fallback to index 0 would then open a real device
// instead of failing.
TEST(PpocrCamera, LettersAsIndexReportStoiAndTryCameraZero) {
  if (has_camera(0)) GTEST_SKIP() << "a camera is attached";
  expect_letters_camera_index(ppocr_program(), "abc", kNoModels);
}

TEST(PpocrCamera, CameraThatDoesNotOpenEndsWith255) {
  if (has_camera(2)) GTEST_SKIP() << "camera 2 is attached";
  expect_camera_does_not_open(ppocr_program(), real_models());
}

// A rendered picture and what the program must print for it: joined is the line before the last,
// found the last line, "1" or "0". Empty lines give a blank white picture.
struct Picture {
  const char* name;
  std::vector<std::pair<std::string, cv::Point>> lines;
  std::string joined;
  std::string found;
  std::vector<std::string> vis;  // extra options
};

class PpocrImage : public ::testing::TestWithParam<Picture> {};

// Timing lines, then the joined text without blanks, then the keyword result; status 1.
TEST_P(PpocrImage, PrintsTheJoinedLineAndTheKeywordResult) {
  const Picture& p = GetParam();
  TempDir dir;
  write_text_picture(dir.file("in.png"), {640, 240}, p.lines);
  const RunResult r =
      run_in(dir, ppocr_program(),
             real_models() + std::vector<std::string>{"--fm", "img", "--sp", "in.png"} + p.vis, kCliEnv);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> lines = lines_of(r.out);
  // Two result lines and at least one timing line; this also keeps the indexing from the end below
  // within the vector.
  ASSERT_GE(lines.size(), 3u) << r.out;
  // Written as i + 2 < size, the bound involves no unsigned subtraction. Whatever comes before the
  // last two lines must be a timing line, so stray output fails the test.
  for (size_t i = 0; i + 2 < lines.size(); ++i)
    EXPECT_TRUE(std::regex_match(lines[i], kTimingLine)) << lines[i];
  // With no text in the picture this is an empty line, which therefore has to be present in the
  // output and in the split list.
  EXPECT_EQ(lines[lines.size() - 2], p.joined);
  EXPECT_EQ(lines.back(), p.found);
  EXPECT_EQ(r.out.back(), '\n');
}

// "紧急" and "出口" are drawn as separate texts and still give "1", so the keywords are looked up in
// the joined string and not text by text. Blanks go before that: "Hello OCR 2024" is expected as
// "HelloOCR2024".
INSTANTIATE_TEST_SUITE_P(
    Keywords, PpocrImage,
    ::testing::Values(
        Picture{"BlanksDropped",
                {{"欢迎使用文字识别", {30, 70}}, {"Hello OCR 2024", {30, 170}}},
                "欢迎使用文字识别HelloOCR2024",
                "1",
                {}},
        Picture{"FirstKeyword", {{"欢迎光临", {30, 100}}}, "欢迎光临", "1", {}},
        Picture{"LastKeyword", {{"高速公路", {30, 100}}}, "高速公路", "1", {}},
        Picture{"KeywordAcrossTwoTexts", {{"紧急", {30, 70}}, {"出口", {30, 170}}}, "紧急出口", "1", {}},
        Picture{"NoKeyword",
                {{"今天天气很好", {30, 70}}, {"Good morning", {30, 170}}},
                "今天天气很好Goodmorning",
                "0",
                {}},
        Picture{"NoText", {}, "", "0", {}},
        // Only "true" shows a window; without a display any attempt would fail the run.
        Picture{"VisCapitals", {{"高速公路", {30, 100}}}, "高速公路", "1", {"--vis", "TRUE"}},
        Picture{"VisOne", {{"今天天气很好", {30, 100}}}, "今天天气很好", "0", {"--vis", "1"}}),
    [](const ::testing::TestParamInfo<Picture>& info) { return std::string(info.param.name); });

// A child process: `sh -c command`, in its own process group.
pid_t spawn(const std::string& command, int keep_fd = -1) {
  const pid_t pid = fork();
  if (pid == 0) {
    // Makes the child the leader of a group whose id is its own pid, which lets stop() signal the
    // shell and whatever it started through -pid.
    setpgid(0, 0);
    // Descriptors inherited from the test would otherwise stay open in the child for as long as it
    // runs; the standard streams 0 to 2 are kept, and keep_fd if given.
    for (int fd = 3; fd < 256; ++fd) {
      if (fd != keep_fd) close(fd);
    }
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit skips the exit handlers and stdio buffers copied from the
    // test process, which must not run or be flushed twice.
    _exit(127);
  }
  return pid;
}

// Exit status of `pid` within `seconds`, or -1 (the process is then still running).
int wait_for(pid_t pid, int seconds) {
  // Polls without blocking, and checks the process before the clock, so that even 0 seconds gives
  // one look. A process ended by a signal yields -2. The successful call reaps the process; a
  // later call for the same pid finds no child and ends in -1, so callers must keep the first
  // result.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    int raw = 0;
    if (waitpid(pid, &raw, WNOHANG) == pid) return WIFEXITED(raw) ? WEXITSTATUS(raw) : -2;
    if (std::chrono::steady_clock::now() > end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void stop(pid_t pid) {
  // For 0, kill(-pid) would signal the test's own process group, and for -1, the result of a
  // failed fork, it would address process 1.
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  // Anything but -1 means the process has ended and been reaped. Otherwise SIGKILL, which cannot
  // be ignored, follows after five seconds, and the second wait collects the status.
  if (wait_for(pid, 5) == -1) {
    kill(-pid, SIGKILL);
    wait_for(pid, 5);
  }
}

// Returns the command's standard output without trailing newlines and blanks, so a window id can
// go straight into the next command. A command that cannot be started and one that prints nothing
// both give an empty string.
std::string capture(const std::string& command) {
  std::string out;
  FILE* f = popen(command.c_str(), "r");
  if (f == nullptr) return out;
  char buf[256];
  while (fgets(buf, sizeof(buf), f) != nullptr) out += buf;
  pclose(f);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

TEST(PpocrDisplay, VisTrueShowsThePictureBesideItsTextsUntilAKey) {
  // Declared before the directory and the program's start, so the server lives until the test has
  // finished with both.
  XServer x;
  ASSERT_TRUE(x.running()) << "Xvfb did not start";
  TempDir dir;
  write_text_picture(dir.file("in.png"), {400, 160}, {{"欢迎光临", {30, 60}}, {"Hello OCR", {30, 130}}});
  // The program runs inside this directory and so meets the font under the relative name
  // simfang.ttf.
  fs::create_symlink(kFont, dir.file("simfang.ttf"));
  // The window toolkit wants a private runtime directory.
  const std::string env =
      "DISPLAY=" + x.display() + " XDG_RUNTIME_DIR=" + quote(dir.path().string()) + " OPENCV_LOG_LEVEL=OFF";
  // exec replaces the shell instead of leaving it waiting as a parent in between. The output goes
  // to files, to be read after the end.
  const pid_t program = spawn(
      "cd " + quote(dir.path().string()) + " && exec env " + env + " " +
      program_command(ppocr_program(), real_models() + std::vector<std::string>{"--fm", "img", "--sp",
                                                                                "in.png", "--vis", "true"}) +
      " > " + quote(dir.file("out.txt")) + " 2> " + quote(dir.file("err.txt")));

  // The window appears once the picture is processed, and waits for a key.
  std::string window;
  int ended = -1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  // The call to wait_for is a single look per round. If the program ends early it is reaped here
  // and ended holds its status, which stops the loop; -1 means it still runs.
  while (window.empty() && std::chrono::steady_clock::now() < end && (ended = wait_for(program, 0)) == -1) {
    window = capture("DISPLAY=" + x.display() +
                     " xdotool search --onlyvisible --name '^Display result$' 2>/dev/null | head -n 1");
    if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // Has to come before the assertion, which leaves the test and would leave the program running. A
  // program already reaped is not signalled, as its pid may belong to another process by now.
  if (window.empty() && ended == -1) stop(program);
  ASSERT_FALSE(window.empty()) << "status " << ended << "\n"
                               << read_file(dir.file("out.txt")) << read_file(dir.file("err.txt"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let the first frame be drawn
  const std::string shot = dir.file("shot.png");
  // The picture is taken before the key is sent, because the key ends the wait and the window goes
  // away with the program.
  std::system(("import -display " + x.display() + " -window " + window + " " + quote(shot)).c_str());
  std::system(("DISPLAY=" + x.display() + " xdotool key --window " + window + " space 2>/dev/null").c_str());
  const int status = wait_for(program, 60);
  if (status == -1) stop(program);
  EXPECT_EQ(status, 1);

  const std::vector<std::string> lines = lines_of(read_file(dir.file("out.txt")));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "欢迎光临HelloOCR");
  EXPECT_EQ(lines.back(), "1");
  EXPECT_EQ(read_file(dir.file("err.txt")), "");

  // The window shows the 800 x 160 canvas (the largest pure white region, whatever toolbars the
  // window toolkit adds around it): the picture with green box outlines on the left, black
  // texts on white on the right.
  const cv::Mat window_shot = cv::imread(shot, cv::IMREAD_COLOR);
  ASSERT_FALSE(window_shot.empty());
  cv::Mat white, labels, stats, centroids;
  // Equal bounds select pure white only; the softened edges of the letters fall outside the mask.
  cv::inRange(window_shot, cv::Scalar(255, 255, 255), cv::Scalar(255, 255, 255), white);
  const int regions = cv::connectedComponentsWithStats(white, labels, stats, centroids);
  int largest = 0;
  // Label 0 is the background of the mask, so the search starts at 1 and largest == 0 can stand
  // for "none yet".
  for (int i = 1; i < regions; ++i) {
    if (largest == 0 || stats.at<int>(i, cv::CC_STAT_AREA) > stats.at<int>(largest, cv::CC_STAT_AREA))
      largest = i;
  }
  ASSERT_GT(largest, 0);
  // The bounding box of the region, not its area: letters and box outlines make holes in the
  // white, but the box still spans the canvas, 2 x 400 wide and 160 high.
  const cv::Rect area(stats.at<int>(largest, cv::CC_STAT_LEFT), stats.at<int>(largest, cv::CC_STAT_TOP),
                      stats.at<int>(largest, cv::CC_STAT_WIDTH), stats.at<int>(largest, cv::CC_STAT_HEIGHT));
  ASSERT_EQ(area.size(), cv::Size(800, 160));
  const cv::Mat canvas = window_shot(area);
  const cv::Mat left = canvas(cv::Rect(0, 0, 400, 160));
  const cv::Mat right = canvas(cv::Rect(400, 0, 400, 160));
  cv::Mat green, dark;
  // Channels are in BGR order: a strong green with little blue and red, with some room for blended
  // pixels.
  cv::inRange(left, cv::Scalar(0, 200, 0), cv::Scalar(80, 255, 80), green);
  EXPECT_GT(cv::countNonZero(green), 100);
  cv::inRange(right, cv::Scalar(0, 0, 0), cv::Scalar(100, 100, 100), dark);
  // The right half starts at x = 400, so column 10 here is x = 410 on the canvas. The upper 70
  // rows must hold dark pixels, and the ten columns before the texts none.
  EXPECT_GT(cv::countNonZero(dark(cv::Rect(10, 0, 390, 70))), 50) << "the texts start at x = 410";
  EXPECT_EQ(cv::countNonZero(dark(cv::Rect(0, 0, 10, 160))), 0);
  // The outlines belong to the picture half alone; none may reach the text half.
  cv::inRange(right, cv::Scalar(0, 200, 0), cv::Scalar(80, 255, 80), green);
  EXPECT_EQ(cv::countNonZero(green), 0);
}

}  // namespace
