// One log record per statement, written to standard error as the statement ends:
//   E:Kavra: assign():102: Unable to write to tensor, no input data
// The threshold comes from KAVRA_NB_LOG_LEVEL, read once per process. Function names and line
// numbers are part of the output, so each statement passes both explicitly:
//   KAVRA_LOG(E, "assign", 102) << "Unable to write to tensor, no input data";
// A disabled statement builds and evaluates nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

namespace morvane::kavra {

enum LogLevel : int { kavra_log_V = 0, kavra_log_I = 1, kavra_log_W = 2, kavra_log_E = 3 };

class Logger {
 public:
  explicit Logger(int level) : level(level) {}
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  ~Logger() {
    static const char level_msg[] = "VIWE????";
    static const char* const module = "Kavra";
    // Levels outside the letter table print '?' rather than reading past it.
    const char letter = (level >= 0 && level < 8) ? level_msg[level] : '?';
    const std::string text = stream.str();
    std::cerr << letter << ':' << module << ": " << text << '\n';
    std::cerr.flush();
  }

  static bool enabled(int level) {
    static const char* const envs = std::getenv("KAVRA_NB_LOG_LEVEL");
    if (envs == nullptr) return level > 1;
    static const int env_level = static_cast<int>(static_cast<int32_t>(std::strtol(envs, nullptr, 10)));
    return env_level >= 0 && level >= env_level;
  }

  int level;
  std::ostringstream stream;
};

}  // namespace morvane::kavra

#define KAVRA_LOG(LEVEL, FUNC, LINE)                                             \
  if (!::morvane::kavra::Logger::enabled(::morvane::kavra::kavra_log_##LEVEL)) { \
  } else ::morvane::kavra::Logger(::morvane::kavra::kavra_log_##LEVEL).stream << FUNC << "():" << LINE << ": "
