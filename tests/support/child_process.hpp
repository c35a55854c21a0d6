// Test helpers that run code or a program in a child process and capture its exit status,
// standard output and standard error (for code that ends the process, or reads its
// environment once per process).
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kavra_test {

struct ChildResult {
  bool exited = false;  // ended by exit (not by a signal)
  int status = -1;      // exit status when `exited`
  std::string out;
  std::string err;
};

// Exit status of a child whose function returned instead of ending the process.
constexpr int kReturned = 100;

inline std::string read_all(std::FILE* f) {
  std::fflush(f);
  ::lseek(fileno(f), 0, SEEK_SET);
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fileno(f), buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

// Runs `child` in a forked process with standard input from `input`, and waits for it.
// `child` either ends the process itself or returns, which exits with kReturned.
inline ChildResult run_in_child(const std::function<void()>& child, const std::string& input = "") {
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ChildResult r;
  if (!in || !out || !err) return r;
  std::fwrite(input.data(), 1, input.size(), in);
  std::fflush(in);
  ::lseek(fileno(in), 0, SEEK_SET);
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fileno(in), STDIN_FILENO);
    ::dup2(fileno(out), STDOUT_FILENO);
    ::dup2(fileno(err), STDERR_FILENO);
    child();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(kReturned);
  }
  int ws = 0;
  if (pid > 0 && ::waitpid(pid, &ws, 0) == pid && WIFEXITED(ws)) {
    r.exited = true;
    r.status = WEXITSTATUS(ws);
  }
  r.out = read_all(out);
  r.err = read_all(err);
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
  return r;
}

// Runs a program (prefixed with the emulator command when there is one) with one environment
// variable set to `value`, or removed when `value` is null.
inline ChildResult run_program(const std::vector<std::string>& args, const char* var, const char* value,
                               const std::string& emulator = KAVRA_EMULATOR) {
  std::vector<std::string> cmd;
  std::istringstream words(emulator);
  for (std::string w; words >> w;) cmd.push_back(w);
  cmd.insert(cmd.end(), args.begin(), args.end());
  return run_in_child([&] {
    if (value) ::setenv(var, value, 1);
    else ::unsetenv(var);
    std::vector<char*> argv;
    for (auto& a : cmd) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  });
}

}  // namespace kavra_test
