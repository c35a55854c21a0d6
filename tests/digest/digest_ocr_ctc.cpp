// Greedy CTC decoding of seeded score sequences over the whole label dictionary.
#include <cstring>

#include "digest.hpp"
#include "ppocr.hpp"

KAVRA_DIGEST_AREA(ocr_ctc) {
  morvane::kavra::digest::Random rng(0xc7c);
  const int classes = 6625;
  for (int steps : {1, 8, 40, 80}) {
    std::vector<float> probs(static_cast<size_t>(classes) * steps);
    for (float& p : probs) p = rng.uniform(0.0f, 0.01f);
    // Each step peaks at blank, a repeat of the last label, or a new label.
    int last = 0;
    for (int t = 0; t < steps; ++t) {
      const uint64_t r = rng.next() % 4;
      const int label = r == 0 ? 0 : r == 1 ? last : 1 + rng.below(classes - 1);
      probs[static_cast<size_t>(t) * classes + label] = rng.uniform(0.3f, 1.0f);
      last = label;
    }
    PPOCR::ppocr_rec_result result{};
    PPOCR::rec_postprocess(probs.data(), classes, steps, &result);
    d.text(std::string(result.text, strnlen(result.text, sizeof result.text)));
    d.value(result.length);
    d.value(result.score);
  }
}
