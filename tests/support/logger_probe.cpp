// Log statements for the logger tests, run in a fresh process per case because the threshold
// is read once per process. The first argument picks the statements.
#include <climits>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <string>

#include "logger.hpp"

using morvane::kavra::Logger;

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "levels";
  if (mode == "levels") {
    KAVRA_LOG(V, "probe", 10) << "verbose";
    KAVRA_LOG(I, "probe", 11) << "info";
    KAVRA_LOG(W, "probe", 12) << "warning";
    KAVRA_LOG(E, "probe", 13) << "error";
  } else if (mode == "late_env") {
    // The first decision reads the environment, whatever its level.
    KAVRA_LOG(V, "probe", 20) << "before";
    ::setenv("KAVRA_NB_LOG_LEVEL", "0", 1);
    KAVRA_LOG(V, "probe", 21) << "after";
    KAVRA_LOG(W, "probe", 22) << "warning";
  } else if (mode == "lazy") {
    int evaluated = 0;
    const auto part = [&evaluated] {
      ++evaluated;
      return "part";
    };
    KAVRA_LOG(V, "probe", 30) << part() << part();
    KAVRA_LOG(E, "probe", 31) << part();
    std::cout << evaluated;
  } else if (mode == "text") {
    KAVRA_LOG(E, "assign", 102) << "Unable to write to tensor, no input data";
    KAVRA_LOG(W, "InputData", 7) << "two\nlines";
    KAVRA_LOG(W, "probe", 8) << 0.1f << ' ' << 2.0 / 3.0 << ' ' << -42 << ' ' << 1e10;
    KAVRA_LOG(W, "probe", 9) << std::fixed << std::setprecision(2) << 12.3456 << " ms";
  } else if (mode == "raw") {
    // Levels beyond the statements' range, through the record itself.
    for (int level : {4, 7, 8, 9, 1000, INT_MAX, -1, INT_MIN}) {
      if (Logger::enabled(level)) Logger(level).stream << "enabled " << level;
    }
    for (int level : {8, 255, INT_MAX, -1, INT_MIN}) Logger(level).stream << "record " << level;
  }
  if (!(mode == "lazy")) std::cout << "done";
  return 0;
}
