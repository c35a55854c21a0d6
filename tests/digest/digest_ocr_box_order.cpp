// Integer box order between the two OCR models: corner order of quadrilaterals and the reading
// order of box lists, with many boxes on nearly the same rows.
#include "digest.hpp"
#include "postprocess.hpp"
#include "ppocr.hpp"

KAVRA_DIGEST_AREA(ocr_box_order) {
  morvane::kavra::digest::Random rng(0x0bde);
  for (int i = 0; i < 200; ++i) {
    std::vector<std::vector<int>> pts(4, std::vector<int>(2));
    for (auto& p : pts)
      for (int& v : p) v = rng.below(64);
    d.value(static_cast<uint64_t>(i));
    for (const auto& p : OrderPointsClockwise(pts)) d.values(p);
  }
  for (int list = 0; list < 20; ++list) {
    std::vector<std::array<int, 8>> boxes(static_cast<size_t>(1 + rng.below(30)));
    for (auto& box : boxes) {
      const int row = 12 * rng.below(6) + rng.below(12);
      const int col = rng.below(300);
      const int w = 4 + rng.below(60);
      const int h = 4 + rng.below(20);
      box = {col, row, col + w, row, col + w, row + h, col, row + h};
    }
    SortBoxes(&boxes);
    d.value(static_cast<uint64_t>(boxes.size()));
    for (const auto& box : boxes) d.values(box.data(), box.size());
  }
}
