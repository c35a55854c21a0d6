// Model metadata: the JSON description of a model's tensors as the programs see them, parsed and
// checked for types and internal consistency (the fit with the ONNX model is model_plan's).
#pragma once

#include <string>
#include <vector>

#include "kavra/tensor.hpp"

namespace morvane::kavra {

struct TensorMeta {
  std::string name;  // empty: matched by position only
  bool has_shape = false;
  Shape shape;
  Layout layout = Layout::none;
  bool has_type = false;  // false: the engine's element type
  DataType type = DataType::float32;
  Quantization quant;
  std::string format;
  std::vector<float> mean;  // empty, one value, or one per channel (inputs only)
  std::vector<float> std;
};

struct ModelMeta {
  std::vector<TensorMeta> inputs;
  std::vector<TensorMeta> outputs;
};

/// Largest element count accepted for one tensor.
constexpr size_t kMaxTensorItems = size_t{1} << 30;

/// Parses `text`; on failure `error` holds one line ("inputs[0].shape: ...") and false returns.
bool parse_model_meta(const std::string& text, ModelMeta& meta, std::string& error);

/// `text` made safe for one log line: control bytes become '?', cut at `max` bytes.
std::string one_line(const std::string& text, size_t max = 300);

}  // namespace morvane::kavra
