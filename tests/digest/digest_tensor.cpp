// Tensor element conversions: 8-bit assignment into every element type, with and without
// quantisation, and the float reading (dequantisation, float16 decoding of every bit pattern).
#include "digest.hpp"
#include "kavra/tensor.hpp"

namespace {

using namespace morvane::kavra;

const DataType all_types[] = {DataType::uint8,   DataType::int8,    DataType::int16,
                              DataType::float16, DataType::float32, DataType::int32};

void add_tensor(digest::Digest& d, const Tensor& t) {
  d.value(static_cast<uint64_t>(t.size()));
  if (t.data()) d.bytes(t.data(), t.size());
  d.values(t.as_float(), t.item_count());
}

}  // namespace

KAVRA_DIGEST_AREA(tensor) {
  digest::Random rng(0x7e45);
  const std::vector<uint8_t> pixels = rng.bytes(2 * 3 * 5 * 7);
  const Quantization quants[] = {{}, {true, 0.0078125f, 128}, {true, 0.3f, -7}, {true, 1.7f, 3}};
  for (DataType type : all_types) {
    for (const Quantization& q : quants) {
      Tensor t(Shape{2, 3, 5, 7}, Layout::nchw, type, "", q);
      d.value(t.assign(pixels.data(), pixels.size()));
      add_tensor(d, t);
      Tensor s(Shape{1}, Layout::none, type, "", q);
      for (int v : {0, 1, -1, 127, 128, 255, 256, -129, 40000, -40000}) {
        d.value(s.assign(v));
        add_tensor(d, s);
      }
    }
  }
  // Every float16 bit pattern: normals, subnormals, infinities and NaNs.
  std::vector<uint16_t> halves(65536);
  for (size_t i = 0; i < halves.size(); ++i) halves[i] = static_cast<uint16_t>(i);
  Tensor h(Shape{65536}, Layout::none, DataType::float16, "");
  d.value(h.assign(halves.data(), halves.size() * sizeof(uint16_t)));
  add_tensor(d, h);
}
