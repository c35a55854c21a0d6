// How the metadata's tensors meet the ONNX model's: engine names, element types and concrete
// shapes, and the conversion each tensor needs between our buffer and the engine.
#pragma once

#include <onnxruntime_cxx_api.h>

#include <string>
#include <vector>

#include "model_meta.hpp"

namespace morvane::kavra {

struct PortPlan {
  TensorMeta meta;  // shape and data type always set
  std::string engine_name;
  ONNXTensorElementDataType engine_type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  std::vector<int64_t> engine_shape;  // concrete
  bool permute = false;               // inputs: our layout is nchw and the engine's nhwc, or the reverse
  bool pass_through = false;          // same bytes on both sides: the engine works on our buffer
};

struct ModelPlan {
  std::vector<PortPlan> inputs;
  std::vector<PortPlan> outputs;
};

/// Matches `meta` against the session's inputs and outputs (count, names, ranks, static
/// dimensions, element types); false with a one-line reason in `error`.
bool plan_model(const Ort::Session& session, const ModelMeta& meta, ModelPlan& plan, std::string& error);

/// Bytes per element of the engine types we convert; 0 for any other.
size_t engine_type_size(ONNXTensorElementDataType type);

}  // namespace morvane::kavra
