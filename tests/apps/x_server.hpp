// Helpers of the window tests: a private Xvfb server, shell commands whose output is read, the
// picture a window shows and key presses.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app_test_support.hpp"

namespace apps_test {

namespace fs = std::filesystem;

inline std::string shell_output(const std::string& cmd) {
  std::string out;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
  pclose(pipe);
  return out;
}

// An Xvfb server of its own, on a display number the server picks itself (-displayfd): two
// tests that start servers at the same moment can never end up on one display.
// -noreset: by default the server resets whenever its last client leaves, and a client that
// connects during the reset is dropped ("could not connect to display"). The tests' xdotool and
// import calls come and go many times a second, so without it a program's window toolkit now
// and then meets a reset.
class XServer {
 public:
  XServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x900x24", "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
      close(fds[0]);
      return;
    }
    // The server writes its number once it takes connections; up to a minute under an emulator.
    pollfd p{fds[0], POLLIN, 0};
    std::string number;
    char c = 0;
    while (poll(&p, 1, 60000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      return;
    }
    _pid = pid;
    _display = ":" + number;
  }
  ~XServer() {
    if (_pid > 0) {
      kill(_pid, SIGTERM);
      waitpid(_pid, nullptr, 0);
    }
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  bool running() const { return _pid > 0; }
  const std::string& display() const { return _display; }

 private:
  pid_t _pid = -1;
  std::string _display;
};

/// The id of the window named `title` on `display`, polled for up to `seconds`; empty if none
/// appears, or as soon as `ended()` says that the program that would show it has ended.
inline std::string wait_for_window(const std::string& display, const std::string& title, int seconds,
                                   const std::function<bool()>& ended = nullptr) {
  for (int i = 0; i < seconds * 10 && !(ended && ended()); ++i) {
    std::string id =
        shell_output("DISPLAY=" + display + " xdotool search --name '^" + title + "$' 2>/dev/null | head -1");
    if (!id.empty()) return id.substr(0, id.size() - 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "";
}

/// For wait_for_window: whether the program run by `pending` has ended.
inline std::function<bool()> has_ended(const std::future<RunResult>& pending) {
  return [&pending] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
}

/// Why a window did not come, for a failure message: how the program ended, or that it runs.
inline std::string program_end(std::future<RunResult>& pending) {
  if (!has_ended(pending)()) return "the program still runs";
  const RunResult r = pending.get();
  return "the program ended with status " + std::to_string(r.status) + ": " + r.err;
}

/// What the window "Display result" showed.
struct Shown {
  std::string window;      // its X window id, empty when none appeared
  cv::Mat picture;         // the best match of the expected picture on the screen
  double difference = -1;  // its largest channel difference from the expected picture
  cv::Point where;
};

/// Waits for the window "Display result" on `display` (see wait_for_window), then takes
/// screenshots into `shot` until `expected` appears unchanged on the screen (slow under an
/// emulator: up to a few minutes).
inline Shown wait_for_window_picture(const std::string& display, const std::string& shot,
                                     const cv::Mat& expected, const std::function<bool()>& ended = nullptr) {
  const std::string xenv = "DISPLAY=" + display + " ";
  Shown s;
  s.window = wait_for_window(display, "Display result", 120, ended);
  if (s.window.empty()) return s;
  for (int i = 0; i < 240 && s.difference != 0.0; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    shell_output(xenv + "import -window root '" + shot + "'");
    const cv::Mat screen = cv::imread(shot, cv::IMREAD_COLOR);
    if (screen.empty() || screen.cols < expected.cols || screen.rows < expected.rows) continue;
    cv::Mat match;
    cv::matchTemplate(screen, expected, match, cv::TM_SQDIFF);
    cv::minMaxLoc(match, nullptr, nullptr, &s.where, nullptr);
    s.picture = screen(cv::Rect(s.where, expected.size())).clone();
    s.difference = cv::norm(s.picture, expected, cv::NORM_INF);
  }
  return s;
}

/// Presses the key `key` in the window `window` on `display`.
inline void press_key(const std::string& display, const std::string& window, const std::string& key) {
  shell_output("DISPLAY=" + display + " xdotool windowfocus " + window + " key " + key);
}

}  // namespace apps_test
