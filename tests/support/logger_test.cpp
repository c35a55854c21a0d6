// Logging: the threshold from KAVRA_NB_LOG_LEVEL, the line format and lazy evaluation, each
// case in a fresh probe process since the threshold is read once per process.
#include <gtest/gtest.h>

#include <string>

#include "child_process.hpp"

namespace {

using kavra_test::ChildResult;

const char* const kVar = "KAVRA_NB_LOG_LEVEL";

// A null level leaves the variable unset in the child, while "" sets it to an empty value; the
// cases below expect different thresholds for the two.
ChildResult probe(const char* mode, const char* level) {
  return kavra_test::run_program({KAVRA_LOGGER_PROBE, mode}, kVar, level);
}

// The numbers 10 to 13 are matched literally, so the probe program must keep reporting them for
// its four statements.
const std::string kV = "V:Kavra: probe():10: verbose\n";
const std::string kI = "I:Kavra: probe():11: info\n";
const std::string kW = "W:Kavra: probe():12: warning\n";
const std::string kE = "E:Kavra: probe():13: error\n";

// A value counts by its leading number, so "2x" acts as 2. Text without one acts as 0 and lets
// everything through, unlike an unset variable, which acts as 2. Negative values silence even
// errors.
TEST(Logger, Threshold) {
  const struct {
    const char* value;  // null: unset
    std::string lines;
  } cases[] = {
      {nullptr, kW + kE},
      {"0", kV + kI + kW + kE},
      {"1", kI + kW + kE},
      {"2", kW + kE},
      {"3", kE},
      {"4", ""},
      {"7", ""},
      {"-1", ""},
      {"-100", ""},
      {"", kV + kI + kW + kE},
      {"abc", kV + kI + kW + kE},
      {"2x", kW + kE},
      {" 3", kE},
      {"+1", kI + kW + kE},
      {"4294967299", kE},            // 2^32 + 3, truncated to 32 bits
      {"99999999999999999999", ""},  // strtol gives LONG_MAX, whose low 32 bits read -1
  };
  for (const auto& c : cases) {
    const std::string shown = c.value ? std::string("'") + c.value + "'" : "unset";
    const ChildResult r = probe("levels", c.value);
    // Without a normal exit the status and the texts below mean little, so the test stops here.
    ASSERT_TRUE(r.exited) << shown;
    EXPECT_EQ(r.status, 0) << shown;
    EXPECT_EQ(r.out, "done") << shown;
    EXPECT_EQ(r.err, c.lines) << shown;
  }
}

TEST(Logger, EnvironmentReadOnceAtTheFirstDecision) {
  const ChildResult r = probe("late_env", nullptr);
  EXPECT_EQ(r.err, "W:Kavra: probe():22: warning\n");
}

TEST(Logger, DisabledStatementEvaluatesNothing) {
  const ChildResult r = probe("lazy", nullptr);
  // Both streams are compared whole, so one extra evaluation or line fails the test.
  EXPECT_EQ(r.out, "1");
  EXPECT_EQ(r.err, "E:Kavra: probe():31: part\n");
}

TEST(Logger, LineText) {
  const ChildResult r = probe("text", "0");
  // A newline inside a message goes out as it is, and the second part gets no prefix.
  EXPECT_EQ(r.err,
            "E:Kavra: assign():102: Unable to write to tensor, no input data\n"
            "W:Kavra: InputData():7: two\nlines\n"
            "W:Kavra: probe():8: 0.1 0.666667 -42 1e+10\n"
            "W:Kavra: probe():9: 12.35 ms\n");
}

TEST(Logger, LevelsOutsideTheLetterTable) {
  const ChildResult r = probe("raw", "0");
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  // Even at threshold 0 the record lines for -1 and -2147483648 appear, with '?' as their letter.
  EXPECT_EQ(r.err,
            "?:Kavra: enabled 4\n?:Kavra: enabled 7\n?:Kavra: enabled 8\n?:Kavra: enabled 9\n"
            "?:Kavra: enabled 1000\n?:Kavra: enabled 2147483647\n"
            "?:Kavra: record 8\n?:Kavra: record 255\n?:Kavra: record 2147483647\n"
            "?:Kavra: record -1\n?:Kavra: record -2147483648\n");
}

}  // namespace
