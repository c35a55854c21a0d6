// Greedy CTC decoding on synthetic score matrices, and the label dictionary behind it.
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ppocr.hpp"

namespace {

// Index 0 is the blank, 1 to 6623 are dictionary rows and 6624 is the space.
constexpr int kLabels = 6625;

struct Decoded {
  std::string text;
  int length;
  float score;
};

// The record is zeroed before the call, so text, length and score are defined even where decoding
// leaves them alone. The text is read back up to its first zero byte.
Decoded decode(const std::vector<float>& probs, int num_classes, int time_steps) {
  auto result = std::make_unique<PPOCR::ppocr_rec_result>();
  std::memset(result.get(), 0, sizeof(*result));
  PPOCR::rec_postprocess(probs.data(), num_classes, time_steps, result.get());
  return {std::string(result->text), result->length, result->score};
}

// One step per entry: label best scores `score`, every other label 0.
std::vector<float> steps(const std::vector<int>& best, float score = 0.9f, int num_classes = kLabels) {
  std::vector<float> probs(best.size() * static_cast<size_t>(num_classes), 0.0f);
  // Scores are laid out step by step, so step t starts at t * num_classes: steps({0, 5}) sets
  // elements 0 and 6630. Each entry must be below num_classes, or it lands in a later step or past
  // the end.
  for (size_t t = 0; t < best.size(); ++t) probs[t * num_classes + best[t]] = score;
  return probs;
}

// A single step has no neighbour to merge with, so the text is exactly the dictionary entry, and
// empty for the blank.
std::string label(int i) { return decode(steps({i}, 1.0f), kLabels, 1).text; }

TEST(RecPostprocess, MergesRepeatsAndDropsBlanks) {
  struct Case {
    const char* name;
    std::vector<int> best;
    std::string text;
    int length;
  };
  // In the first case the second 5 merges with the one before it, the blank lets the next 5 count
  // again, and the two 7s give one character: three in all.
  const Case cases[] = {
      {"blank splits repeats", {0, 5, 5, 0, 5, 7, 7}, "娇娇题", 3},
      {"all blank", {0, 0, 0}, "", 0},
      {"repeat after other label", {2, 3, 2}, "疗绚疗", 3},
      {"space label", {6624, 1, 6624}, " ' ", 3},
      {"percent is one character", {1811, 0, 1811}, "%%", 2},
  };
  for (const Case& c : cases) {
    const Decoded d = decode(steps(c.best), kLabels, static_cast<int>(c.best.size()));
    EXPECT_EQ(d.text, c.text) << c.name;
    EXPECT_EQ(d.length, c.length) << c.name;
    if (c.length == 0) {
      EXPECT_EQ(d.score, 0.0f) << c.name;
    }
  }
}

TEST(RecPostprocess, NoStepsOrNoLabels) {
  EXPECT_EQ(decode({}, kLabels, 0).text, "");
  EXPECT_EQ(decode({}, kLabels, 0).length, 0);
  // A negative step count reads as no steps, although the matrix holds a row for label 5.
  EXPECT_EQ(decode(steps({5}), kLabels, -3).score, 0.0f);
  const Decoded d = decode({}, 0, 4);  // every step counts as the blank
  EXPECT_EQ(d.text, "");
  EXPECT_EQ(d.length, 0);
  EXPECT_EQ(d.score, 0.0f);
}

TEST(RecPostprocess, FirstOfEqualMaximaWins) {
  std::vector<float> probs(kLabels, 0.1f);
  probs[9] = 0.7f;
  probs[3] = 0.7f;
  EXPECT_EQ(decode(probs, kLabels, 1).text, "绚");
  probs[0] = 0.7f;  // a tie with the blank is the blank
  EXPECT_EQ(decode(probs, kLabels, 1).length, 0);
}

TEST(RecPostprocess, ScoreIsTheMeanOverEmittedStepsRoundedToFloat) {
  Decoded d = decode(steps({4}, 0.9f), kLabels, 1);
  // Exact equality holds only if the expected value takes the same route: sum in float, divide in
  // double by the count plus 0.000001, then round to float.
  EXPECT_EQ(d.score, static_cast<float>(static_cast<double>(0.9f) / 1.000001));
  EXPECT_NEAR(d.score, 0.8999991f, 1e-7f);

  // Steps 0.5 (blank), 0.6, 0.6 (repeat), 0.8: the emitted steps are 0.6 and 0.8.
  std::vector<float> probs(4 * static_cast<size_t>(kLabels), 0.0f);
  probs[0 * kLabels + 0] = 0.5f;
  probs[1 * kLabels + 4] = 0.6f;
  probs[2 * kLabels + 4] = 0.6f;
  probs[3 * kLabels + 2] = 0.8f;
  d = decode(probs, kLabels, 4);
  EXPECT_EQ(d.text, "诚疗");
  EXPECT_EQ(d.score, static_cast<float>(static_cast<double>(0.6f + 0.8f) / 2.000001));
}

TEST(RecPostprocess, IndexBeyondTheDictionaryIsReportedAndAppendsNothing) {
  // Wider than the dictionary, so that 6650 is a valid column of the matrix but has no entry.
  const int num_classes = 6700;
  testing::internal::CaptureStdout();
  const Decoded d = decode(steps({2, 6650, 3}, 0.9f, num_classes), num_classes, 3);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "The output index: 6650 is larger than the size of label_list: 6625. Please check the "
            "label file!\n");
  EXPECT_EQ(d.text, "疗绚");
  EXPECT_EQ(d.length, 3);  // the step still counts
  // The score of the step without an entry is part of the sum as well as of the count.
  EXPECT_EQ(d.score, static_cast<float>(static_cast<double>(0.9f + 0.9f + 0.9f) / 3.000001));
}

TEST(RecPostprocess, LongTextsAreCutAtWholeCharacters) {
  struct Case {
    int one_byte_prefix;  // labels of "'" before the three-byte labels
    int three_byte;
    size_t bytes;
  };
  // The text stops at the last character that fits whole in 511 bytes: 1 + 170 * 3 = 511 fills it,
  // while after 2 + 169 * 3 = 509 another three bytes would not fit.
  const Case cases[] = {
      {0, 50, 150},   // well inside the record
      {0, 200, 510},  // 170 whole characters; the 171st would end at byte 513
      {1, 200, 511},  // exactly fills the 511 text bytes
      {2, 200, 509},
  };
  for (const Case& c : cases) {
    std::vector<int> best;
    // The blank after each quote keeps the next one from merging with it; the three-byte labels
    // alternate between 2 and 3 for the same reason.
    for (int i = 0; i < c.one_byte_prefix; ++i) best.insert(best.end(), {1, 0});
    for (int i = 0; i < c.three_byte; ++i) best.push_back(2 + i % 2);  // 疗绚疗绚...
    const Decoded d = decode(steps(best), kLabels, static_cast<int>(best.size()));
    EXPECT_EQ(d.text.size(), c.bytes) << c.one_byte_prefix << " " << c.three_byte;
    // The length counts emitted labels, including those cut from the text: 200 in the second case,
    // where the text holds 170.
    EXPECT_EQ(d.length, c.one_byte_prefix + c.three_byte);
    const std::string tail = d.text.substr(d.text.size() - 3);
    EXPECT_TRUE(tail == "疗" || tail == "绚") << c.one_byte_prefix << " " << c.three_byte;
  }
}

TEST(OcrDict, TellingRows) {
  struct Row {
    int index;
    std::string entry;
  };
  const Row rows[] = {
      {0, ""},  // the blank is never emitted
      {1, "'"},
      {2, "疗"},
      {3, "绚"},
      {4, "诚"},
      {5, "娇"},
      {6619, "焼"},
      {6620, "緖"},
      {6621, "續"},
      {6622, "紹"},
      {6623, "懮"},
      {1811, "%"},
      {5710, "\xe3\x80\x80"},
      {6138, "\xf0\xa3\x87\x89"},
      {6624, " "},
  };
  for (const Row& r : rows) EXPECT_EQ(label(r.index), r.entry) << r.index;
}

TEST(OcrDict, EveryRowIsOneDistinctCharacter) {
  std::set<std::string> seen;
  int by_length[5] = {0, 0, 0, 0, 0};
  for (int i = 1; i <= 6623; ++i) {
    const std::string e = label(i);
    ASSERT_FALSE(e.empty()) << i;
    const unsigned char lead = static_cast<unsigned char>(e[0]);
    // The lead byte of a UTF-8 character tells its length, so an entry holding two characters or a
    // broken one fails here. The assertion also keeps the index into by_length at 4 or below.
    const size_t expected = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    ASSERT_EQ(e.size(), expected) << i;
    ++by_length[e.size()];
    // The plain space belongs to index 6624 alone, which this loop leaves out.
    EXPECT_NE(e, " ") << i;
    EXPECT_TRUE(seen.insert(e).second) << i;
  }
  // The four counts add up to the 6623 rows visited: 94 + 55 + 6473 + 1.
  EXPECT_EQ(by_length[1], 94);
  EXPECT_EQ(by_length[2], 55);
  EXPECT_EQ(by_length[3], 6473);
  EXPECT_EQ(by_length[4], 1);
}

}  // namespace
