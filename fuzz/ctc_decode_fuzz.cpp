// CTC decoding of the recognition scores over fuzzed score matrices: the text always ends on a
// whole UTF-8 character inside its record, and the score of probabilities is a probability.
#include <cmath>
#include <cstring>
#include <vector>

#include "fuzz_input.hpp"
#include "ppocr.hpp"

namespace {

// True when `s` (n bytes) is a sequence of whole UTF-8 characters as the dictionary holds them.
bool whole_utf8(const char* s, size_t n) {
  size_t i = 0;
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > n) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kavra_fuzz::Input in(data, size);
  // Label counts around the dictionary's 6625, or small ones; steps up to a long line.
  const int classes =
      in.byte() < 128 ? static_cast<int>(in.range(6620, 6630)) : static_cast<int>(in.range(-1, 40));
  const int steps = static_cast<int>(in.range(-1, 400));
  const bool probabilities = in.byte() < 200;
  std::vector<float> scores(static_cast<size_t>(std::max(classes, 0)) *
                            static_cast<size_t>(std::max(steps, 0)));
  // Each step: one label takes most of the mass (or a fuzzed value), the rest a background.
  for (int t = 0; t < steps && classes > 0; ++t) {
    float* row = scores.data() + static_cast<size_t>(t) * static_cast<size_t>(classes);
    const int label = static_cast<int>(in.range(0, classes - 1));
    const float peak = probabilities ? static_cast<float>(in.raw<uint16_t>()) / 65535.0f : in.number();
    const float rest = probabilities ? (1.0f - peak) / static_cast<float>(classes) : in.number();
    for (int c = 0; c < classes; ++c) row[c] = rest;
    row[label] = peak;
  }
  PPOCR::ppocr_rec_result result;
  std::memset(&result, 0x55, sizeof result);
  PPOCR::rec_postprocess(scores.empty() ? nullptr : scores.data(), classes, steps, &result);

  const size_t len = strnlen(result.text, sizeof result.text);
  KAVRA_FUZZ_CHECK(len < sizeof result.text);
  KAVRA_FUZZ_CHECK(whole_utf8(result.text, len));
  KAVRA_FUZZ_CHECK(result.length >= 0 && result.length <= std::max(steps, 0));
  KAVRA_FUZZ_CHECK(!std::isnan(result.score));
  if (probabilities) KAVRA_FUZZ_CHECK(result.score >= 0.0f && result.score <= 1.0f);
  return 0;
}
