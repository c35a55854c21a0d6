// Float tensors of fuzzed rank, shape and values for the decoder targets (built here, no model).
#pragma once

#include <cstdint>
#include <string>

#include "fuzz_input.hpp"
#include "kavra/tensor.hpp"

namespace kavra_fuzz {

/// A tensor of rank 0 to 5 whose entries are mostly up to `small`, sometimes up to 9000 or any
/// int32 (an entry 0 makes any other entry allowed), holding a fuzzed background value with up to
/// 64 fuzzed values set; false when it would hold more than 2^18 items, so that large shapes cost
/// little input and time.
inline bool fuzzed_tensor(Input& in, int32_t small, const std::string& format, morvane::kavra::Tensor& out) {
  morvane::kavra::Shape shape;
  const int64_t rank = in.range(0, 5);
  uint64_t items = 1;
  for (int64_t r = 0; r < rank; ++r) {
    const uint8_t kind = in.byte();
    const int32_t d = kind < 200 ? static_cast<int32_t>(in.range(0, small))
                                 : (kind < 250 ? static_cast<int32_t>(in.range(0, 9000)) : in.raw<int32_t>());
    shape.push_back(d);
    items = d <= 0 ? 0 : (items > (1u << 20) ? items : items * static_cast<uint64_t>(d));
  }
  if (items > (1u << 18)) return false;
  out =
      morvane::kavra::Tensor(shape, morvane::kavra::Layout::none, morvane::kavra::DataType::float32, format);
  float* values = static_cast<float*>(out.data());
  if (values != nullptr) {
    const float background = in.number();
    for (size_t i = 0; i < out.item_count(); ++i) values[i] = background;
    const int64_t set = in.range(0, 64);
    for (int64_t k = 0; k < set && out.item_count() > 0; ++k)
      values[static_cast<size_t>(in.range(0, static_cast<int64_t>(out.item_count()) - 1))] = in.number();
  }
  return true;
}

}  // namespace kavra_fuzz
