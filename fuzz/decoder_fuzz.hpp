// The body of a detection decoder's fuzz target: output tensors of fuzzed count, shapes and
// values (built here, no model), a format text of the decoder's type word with fuzzed settings,
// and a Detector of fuzzed selection settings over them. A decoder's target is one line:
//   KAVRA_DECODER_FUZZ("yolov8", {"w_scale", "h_scale", ...})
#pragma once

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "detector.hpp"
#include "fuzz_input.hpp"
#include "fuzz_tensor.hpp"
#include "kavra/tensor.hpp"

namespace kavra_fuzz {

using morvane::kavra::Detector;
using morvane::kavra::Shape;
using morvane::kavra::Tensor;
using morvane::kavra::Tensors;

// Values of a setting: small counts, scales, flags, lists, and the extremes.
inline std::string setting_value(Input& in) {
  switch (in.range(0, 7)) {
    case 0:
      return std::to_string(in.range(-3, 40));
    case 1:
      return std::to_string(in.raw<int32_t>());
    case 2: {
      std::ostringstream s;
      s << in.number();
      return s.str();
    }
    case 3:
      return in.byte() & 1 ? "true" : "0";
    case 4: {  // a list of lists of ints, as anchors are written
      std::string v = "[";
      const int64_t lists = in.range(0, 4);
      for (int64_t i = 0; i < lists; ++i) {
        v += i ? ",[" : "[";
        const int64_t n = in.range(0, 8);
        for (int64_t j = 0; j < n; ++j) v += (j ? "," : "") + std::to_string(in.range(-2, 700));
        v += "]";
      }
      return v + "]";
    }
    case 5: {  // a list of floats
      std::string v = "[";
      const int64_t n = in.range(0, 6);
      for (int64_t j = 0; j < n; ++j) {
        std::ostringstream s;
        s << in.number();
        v += (j ? "," : "") + s.str();
      }
      return v + "]";
    }
    case 6:
      return "2147483647";
    default:
      return in.text(12);
  }
}

inline int run_decoder(const uint8_t* data, size_t size, const char* type,
                       const std::vector<std::string>& keys) {
  static const bool quiet = quiet_logs();
  (void)quiet;
  Input in(data, size);
  std::string format = type;
  const int64_t settings = in.range(0, 8);
  for (int64_t i = 0; i < settings; ++i) {
    format += " " + keys[static_cast<size_t>(in.range(0, static_cast<int64_t>(keys.size()) - 1))] + "=" +
              setting_value(in);
  }

  Tensors outputs;
  const int64_t count = in.range(1, 4);
  for (int64_t t = 0; t < count; ++t) {
    const bool with_settings = t == 0 || in.byte() < 128;
    Tensor tensor;
    if (!fuzzed_tensor(in, 96, with_settings ? format : std::string(type), tensor)) return 0;
    outputs.push_back(std::move(tensor));
  }

  const float threshold = in.number();
  const int n_max = static_cast<int>(in.range(-1, 300));
  const bool nms = in.byte() & 1;
  const float iou = in.number();
  const bool with_min = in.byte() & 1;
  const morvane::kavra::Rect roi{
      {static_cast<int32_t>(in.range(-2000, 2000)), static_cast<int32_t>(in.range(-2000, 2000))},
      {in.raw<int32_t>(), static_cast<int32_t>(in.range(-1, 5000))}};

  Detector detector(threshold, n_max, nms, iou, with_min);
  if (!detector.init(outputs)) return 0;
  for (int pass = 0; pass < 2; ++pass) {  // the decoder stays usable after every call
    const Detector::Result result = detector.process(outputs, roi);
    if (!result.success) continue;
    if (n_max > 0) KAVRA_FUZZ_CHECK(result.items.size() <= static_cast<size_t>(n_max));
    for (const Detector::Result::Item& item : result.items) {
      KAVRA_FUZZ_CHECK(std::isnan(item.confidence) || !(item.confidence < threshold));
      KAVRA_FUZZ_CHECK(item.landmarks.size() <= (1u << 20));
    }
  }
  return 0;
}

}  // namespace kavra_fuzz

#define KAVRA_DECODER_FUZZ(type, ...)                                       \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
    static const std::vector<std::string> keys = __VA_ARGS__;               \
    return kavra_fuzz::run_decoder(data, size, type, keys);                 \
  }
