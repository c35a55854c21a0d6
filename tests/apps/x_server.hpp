// A private Xvfb server for window tests, and shell commands with their output.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace apps_test {

inline std::string shell_output(const std::string& cmd) {
  std::string out;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
  pclose(pipe);
  return out;
}

/// An Xvfb server of its own on the first free display number, stopped at the end.
class XServer {
 public:
  XServer() {
    namespace fs = std::filesystem;
    for (int n = 90; n < 140 && _pid <= 0; ++n) {
      if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
          fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
        continue;
      const std::string display = ":" + std::to_string(n);
      const pid_t pid = fork();
      if (pid == 0) {
        execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1600x900x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
      }
      for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The socket must be this server's: another one may have taken the number meanwhile.
        if (waitpid(pid, nullptr, WNOHANG) != 0) break;
        if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
          _pid = pid;
          _display = display;
          break;
        }
      }
      if (_pid <= 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    }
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

}  // namespace apps_test
