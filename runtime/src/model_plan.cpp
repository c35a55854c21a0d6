// Matching of the metadata against an ONNX Runtime session's inputs and outputs.
#include "model_plan.hpp"

#include <limits>
#include <sstream>

namespace morvane::kavra {

// The result 0 means unsupported, and plan_port refuses a tensor on it. Bool and string have a
// name in engine_type_name for the error text, but no size here.
size_t engine_type_size(ONNXTensorElementDataType type) {
  switch (type) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8:
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8:
      return 1;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT16:
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16:
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16:
      return 2;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32:
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT:
      return 4;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64:
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE:
      return 8;
    default:
      return 0;
  }
}

namespace {

const char* engine_type_name(ONNXTensorElementDataType type) {
  switch (type) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8:
      return "uint8";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8:
      return "int8";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT16:
      return "uint16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16:
      return "int16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16:
      return "float16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32:
      return "int32";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT:
      return "float32";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64:
      return "int64";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE:
      return "float64";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL:
      return "bool";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_STRING:
      return "string";
    default:
      return "an unsupported type";
  }
}

// Our element type with the same bytes as the engine's, if any.
bool same_type(ONNXTensorElementDataType e, DataType& out) {
  switch (e) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8:
      out = DataType::uint8;
      return true;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8:
      out = DataType::int8;
      return true;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16:
      out = DataType::int16;
      return true;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32:
      out = DataType::int32;
      return true;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16:
      out = DataType::float16;
      return true;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT:
      out = DataType::float32;
      return true;
    // uint16, int64 and float64 end here: they have a size but no DataType of their own, so their
    // metadata must state a data_type.
    default:
      return false;
  }
}

std::string shape_text(const std::vector<int64_t>& s) {
  std::ostringstream os;
  os << '[';
  for (size_t i = 0; i < s.size(); ++i) {
    os << (i ? ", " : "");
    // Dynamic dimensions are negative and print as '?', so {-1, 3, 224, 224} reads "[?, 3, 224,
    // 224]".
    if (s[i] < 0) os << '?';
    else os << s[i];
  }
  os << ']';
  return os.str();
}

// Widens the entries to int64_t so that both kinds of shape print through the same code.
std::string shape_text(const Shape& s) { return shape_text(std::vector<int64_t>(s.begin(), s.end())); }

// Every static engine dimension (>= 0) equals ours; dynamic ones (< 0) take ours.
bool fits(const Shape& ours, const std::vector<int64_t>& engine) {
  // The number of dimensions must agree even when all of the engine's are dynamic.
  if (ours.size() != engine.size()) return false;
  for (size_t i = 0; i < ours.size(); ++i) {
    if (engine[i] >= 0 && engine[i] != ours[i]) return false;
  }
  return true;
}

// nchw <-> nhwc of a four-entry shape.
Shape swap_layout(const Shape& s, Layout from) {
  if (from == Layout::nchw) return Shape{s[0], s[2], s[3], s[1]};
  return Shape{s[0], s[3], s[1], s[2]};
}

// Empty lists count as identity, so an input without mean and std qualifies.
bool is_identity_normalisation(const TensorMeta& m) {
  for (float v : m.mean) {
    if (v != 0.0f) return false;
  }
  for (float v : m.std) {
    if (v != 1.0f) return false;
  }
  return true;
}

// Fills port from the engine's tensor and a copy of the metadata, in which a missing type or shape
// is completed from the model. The order matters: type and shape must be settled before the fit,
// the channel count and pass_through are worked out from them. On failure port is left partly
// filled.
bool plan_port(const Ort::TypeInfo& info, const std::string& name, bool input, const TensorMeta& meta,
               PortPlan& port, std::string& error) {
  if (info.GetONNXType() != ONNX_TYPE_TENSOR)
    return error = "the model's tensor is not a plain tensor", false;
  const auto tinfo = info.GetTensorTypeAndShapeInfo();
  port.engine_name = name;
  port.engine_type = tinfo.GetElementType();
  const std::vector<int64_t> engine = tinfo.GetShape();
  port.meta = meta;
  TensorMeta& m = port.meta;

  // A name is only a check. The pairing itself is by position, so entries listed in another order
  // than the model's are refused, not reordered.
  if (!m.name.empty() && m.name != name) {
    return error = "name \"" + one_line(m.name, 80) + "\" is not the model's \"" + one_line(name, 80) + "\"",
           false;
  }
  if (engine_type_size(port.engine_type) == 0) {
    return error = std::string("the model's element type ") + engine_type_name(port.engine_type) +
                   " is not supported",
           false;
  }
  DataType same = DataType::float32;
  const bool has_same = same_type(port.engine_type, same);
  // Without a data_type the engine's own type is taken, which is possible only when DataType has
  // an equal.
  if (!m.has_type) {
    if (!has_same) {
      return error = std::string("data_type: required for the model's element type ") +
                     engine_type_name(port.engine_type),
             false;
    }
    m.type = same;
    m.has_type = true;
  }

  // The model's shape can stand in only when each dimension is fixed and positive. The tests for 0
  // and negative values run over the whole shape first, so the loop below divides by positive
  // numbers only.
  if (!m.has_shape) {
    for (int64_t d : engine) {
      if (d == 0) return error = "the model's shape " + shape_text(engine) + " has an empty dimension", false;
      if (d < 0)
        return error = "shape: required, the model's shape " + shape_text(engine) + " is dynamic", false;
    }
    size_t items = 1;
    for (int64_t d : engine) {
      // The same limits as for a shape from the metadata, with the division again in place of a
      // product that could overflow.
      if (d > std::numeric_limits<int32_t>::max() ||
          (d > 0 && items > kMaxTensorItems / static_cast<size_t>(d))) {
        return error = "the model's shape " + shape_text(engine) + " is too large", false;
      }
      items *= static_cast<size_t>(d);
      m.shape.push_back(static_cast<int32_t>(d));
    }
    m.has_shape = true;
    // Repeats the check that parse_tensor had to leave out for lack of a shape; swap_layout and
    // the channel lookup below depend on it.
    if (m.layout != Layout::none && m.shape.size() != 4) {
      return error =
                 "layout: nchw and nhwc need a shape of four entries, the model's is " + shape_text(engine),
             false;
    }
  }

  port.permute = false;
  // The shape as given is tried first and wins when both orders fit. A fully dynamic model of four
  // dimensions therefore takes it unpermuted, whatever the layout says.
  if (fits(m.shape, engine)) {
    // Taken from our shape and not from the engine's, so that dynamic dimensions get real sizes.
    port.engine_shape.assign(m.shape.begin(), m.shape.end());
  } else if (input && m.layout != Layout::none && fits(swap_layout(m.shape, m.layout), engine)) {
    const Shape s = swap_layout(m.shape, m.layout);
    port.engine_shape.assign(s.begin(), s.end());
    port.permute = true;
  } else {
    return error = "shape " + shape_text(m.shape) + " does not match the model's " + shape_text(engine),
           false;
  }

  if (input) {
    // Counted in the metadata's own layout, before any permutation. Without a layout there is a
    // single channel, so a list of several values is refused.
    const size_t channels = m.layout == Layout::nchw ? m.shape[1] : m.layout == Layout::nhwc ? m.shape[3] : 1;
    for (const auto* v : {&m.mean, &m.std}) {
      // Lists of no value or one value fit any channel count. Three values on an nchw shape {1, 1,
      // 28, 28} fail.
      if (v->size() > 1 && v->size() != channels) {
        return error = std::string(v == &m.mean ? "mean" : "std") + ": " + std::to_string(v->size()) +
                       " values for " + std::to_string(channels) + " channel(s)",
               false;
      }
    }
    // True only when the caller's bytes already are what the engine takes: same type, same order
    // and no normalisation to apply.
    port.pass_through = has_same && m.type == same && !port.permute && is_identity_normalisation(m);
  } else {
    port.pass_through = has_same && m.type == same;
  }
  return true;
}

bool plan_list(const Ort::Session& session, bool input, const std::vector<TensorMeta>& metas,
               std::vector<PortPlan>& ports, std::string& error) {
  const char* list = input ? "inputs" : "outputs";
  const size_t count = input ? session.GetInputCount() : session.GetOutputCount();
  // Checked before the loop, which indexes metas by the model's count.
  if (metas.size() != count) {
    error = std::string("metadata lists ") + std::to_string(metas.size()) + " " + list + ", the model has " +
            std::to_string(count);
    return false;
  }
  Ort::AllocatorWithDefaultOptions alloc;
  for (size_t i = 0; i < count; ++i) {
    // The engine's string belongs to a temporary that frees it at the end of the statement, so it
    // is copied into name.
    const std::string name = input ? session.GetInputNameAllocated(i, alloc).get()
                                   : session.GetOutputNameAllocated(i, alloc).get();
    PortPlan port;
    std::string why;
    if (!plan_port(input ? session.GetInputTypeInfo(i) : session.GetOutputTypeInfo(i), name, input, metas[i],
                   port, why)) {
      error = std::string(list) + "[" + std::to_string(i) + "] \"" + one_line(name, 80) + "\": " + why;
      return false;
    }
    ports.push_back(std::move(port));
  }
  return true;
}

}  // namespace

// Inputs are planned before outputs, and the first failure ends the work. plan may then hold the
// ports finished so far, so it is valid only when the result is true.
bool plan_model(const Ort::Session& session, const ModelMeta& meta, ModelPlan& plan, std::string& error) {
  plan = ModelPlan();
  try {
    return plan_list(session, true, meta.inputs, plan.inputs, error) &&
           plan_list(session, false, meta.outputs, plan.outputs, error);
  } catch (const std::exception& e) {
    error = std::string("ONNX Runtime: ") + one_line(e.what());
    return false;
  }
}

}  // namespace morvane::kavra
