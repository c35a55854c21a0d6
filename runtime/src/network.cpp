// Network: loads an ONNX model with its metadata (.nb + .json, or .kavra) into ONNX Runtime and
// runs it over the kavra tensors. Tensors whose bytes the engine can take as they are are bound
// in place; the others go through one conversion pass (normalisation, layout, element type).
#include "kavra/network.hpp"

#include <onnxruntime_cxx_api.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <type_traits>

#include "byte_normalise.hpp"
#include "engine_env.hpp"
#include "half.hpp"
#include "kavra/file_utils.hpp"
#include "kavra/saturate.hpp"
#include "model_meta.hpp"
#include "model_plan.hpp"
#include "onnx_meta.hpp"

namespace morvane::kavra {

namespace {

template <typename T>
T saturate_to(double v) {
  const int32_t r = saturate_round_int32(v);
  if constexpr (sizeof(T) >= sizeof(int32_t)) {
    return static_cast<T>(r);
  } else {
    const int32_t lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    return static_cast<T>(std::min(std::max(r, lo), hi));
  }
}

// Stores element i of an engine buffer from a real value.
template <typename T>
struct Put {
  T* dst;
  void operator()(size_t i, float v) const {
    if constexpr (std::is_same<T, float>::value) dst[i] = v;
    else if constexpr (std::is_same<T, double>::value) dst[i] = v;
    else dst[i] = saturate_to<T>(v);
  }
};

struct PutHalf {
  uint16_t* dst;
  void operator()(size_t i, float v) const { dst[i] = float_to_half(v); }
};

// Element order of a tensor as n, channel, pixel: planar (nchw) or interleaved (nhwc). A tensor
// without layout is one channel of item-count pixels.
struct Geometry {
  size_t n = 1, c = 1, p = 1;
  bool src_planar = true, dst_planar = true;
};

Geometry geometry_of(const PortPlan& port) {
  Geometry g;
  const Shape& s = port.meta.shape;
  const Layout layout = port.meta.layout;
  if (layout == Layout::none || s.size() != 4) {
    g.p = 1;
    for (int32_t d : s) g.p *= static_cast<size_t>(d);
    return g;
  }
  g.n = s[0];
  g.c = layout == Layout::nchw ? s[1] : s[3];
  g.p = layout == Layout::nchw ? static_cast<size_t>(s[2]) * s[3] : static_cast<size_t>(s[1]) * s[2];
  g.src_planar = layout == Layout::nchw;
  g.dst_planar = port.permute ? !g.src_planar : g.src_planar;
  return g;
}

// dst[j] = get(i, channel) for every element i of the source and its place j in the engine's
// layout.
template <typename Get, typename Store>
void scatter(const Geometry& g, Get get, Store put) {
  for (size_t n = 0; n < g.n; ++n) {
    for (size_t c = 0; c < g.c; ++c) {
      const size_t planar = (n * g.c + c) * g.p;
      const size_t inter = n * g.p * g.c + c;
      const size_t s0 = g.src_planar ? planar : inter, s_step = g.src_planar ? 1 : g.c;
      const size_t d0 = g.dst_planar ? planar : inter, d_step = g.dst_planar ? 1 : g.c;
      for (size_t p = 0; p < g.p; ++p) put(d0 + p * d_step, get(s0 + p * s_step, c));
    }
  }
}

template <typename Get>
void scatter_to(ONNXTensorElementDataType type, void* dst, const Geometry& g, Get get) {
  switch (type) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT:
      scatter(g, get, Put<float>{static_cast<float*>(dst)});
      break;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE:
      scatter(g, get, Put<double>{static_cast<double*>(dst)});
      break;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16:
      scatter(g, get, PutHalf{static_cast<uint16_t*>(dst)});
      break;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8:
      scatter(g, get, Put<uint8_t>{static_cast<uint8_t*>(dst)});
      break;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8:
      scatter(g, get, Put<int8_t>{static_cast<int8_t*>(dst)});
      break;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT16:
      scatter(g, get, Put<uint16_t>{static_cast<uint16_t*>(dst)});
      break;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16:
      scatter(g, get, Put<int16_t>{static_cast<int16_t*>(dst)});
      break;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32:
      scatter(g, get, Put<int32_t>{static_cast<int32_t*>(dst)});
      break;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64:
      scatter(g, get, Put<int64_t>{static_cast<int64_t*>(dst)});
      break;
    default:
      break;
  }
}

// Element i of an engine buffer as a real value.
double engine_value(ONNXTensorElementDataType type, const uint8_t* src, size_t i) {
  auto load = [&](auto zero) {
    decltype(zero) v;
    std::memcpy(&v, src + i * sizeof(v), sizeof(v));
    return static_cast<double>(v);
  };
  switch (type) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT:
      return load(float{});
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE:
      return load(double{});
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16: {
      uint16_t h;
      std::memcpy(&h, src + i * 2, 2);
      return half_to_float(h);
    }
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8:
      return load(uint8_t{});
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8:
      return load(int8_t{});
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT16:
      return load(uint16_t{});
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16:
      return load(int16_t{});
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32:
      return load(int32_t{});
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64:
      return load(int64_t{});
    default:
      return 0.0;
  }
}

// Stores a real value into element i of one of our buffers, quantised where the tensor is.
void store_ours(DataType type, const Quantization& q, uint8_t* dst, size_t i, double v) {
  auto put = [&](auto t) { std::memcpy(dst + i * sizeof(t), &t, sizeof(t)); };
  if (type == DataType::float32) return put(static_cast<float>(v));
  if (type == DataType::float16) return put(float_to_half(static_cast<float>(v)));
  double s = v;
  if (q.enabled) s = static_cast<double>(static_cast<float>(v) / q.scale);
  const int32_t r = saturate_round_int32(s);
  const int64_t z = q.enabled ? static_cast<int64_t>(r) + q.zero_point : r;
  auto clamp = [&](int64_t lo, int64_t hi) { return std::min(std::max(z, lo), hi); };
  switch (type) {
    case DataType::uint8:
      return put(static_cast<uint8_t>(clamp(0, 255)));
    case DataType::int8:
      return put(static_cast<int8_t>(clamp(-128, 127)));
    case DataType::int16:
      return put(static_cast<int16_t>(clamp(-32768, 32767)));
    case DataType::int32:
      return put(static_cast<int32_t>(clamp(INT32_MIN, INT32_MAX)));
    default:
      return;
  }
}

// Regular files only: a FIFO or a device given as a model would block the load or never end it.
bool read_file(const std::string& path, std::vector<uint8_t>& bytes) {
  if (!regular_file_exists(path)) return false;
  bytes = binary_file_read(path);
  if (!bytes.empty()) return true;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && st.st_size == 0;  // an empty file, not a failed read
}

// "not found" / "is a directory" / "is not a regular file" / "cannot be read" for a path that
// read_file refused.
std::string missing_reason(const std::string& path) {
  if (directory_exists(path)) return "is a directory";
  if (!file_exists(path)) return "not found";
  if (!regular_file_exists(path)) return "is not a regular file";
  return "cannot be read";
}

}  // namespace

struct Network::Impl {
  Ort::MemoryInfo memory{nullptr};
  std::unique_ptr<Ort::Session> session;
  ModelPlan plan;
  Tensors inputs, outputs;
  // Engine-side buffers of the tensors that are not bound in place (empty for bound ones).
  std::vector<std::vector<uint8_t>> input_stage, output_stage;
  // Per input with 8-bit elements: (value - mean[c]) / std[c] for every byte and channel.
  std::vector<std::vector<float>> input_lut;
  // Per input: mean and std spread to one value per channel.
  std::vector<std::vector<float>> input_mean, input_std;
  std::vector<Ort::Value> input_values, output_values;
  std::vector<const char*> input_names, output_names;
  // What every tensor looked like when the engine's views were bound: Network::inputs() and
  // outputs() hand out the lists, and a tensor replaced since (another buffer, another size)
  // would leave the engine reading or writing memory that is gone.
  struct Bound {
    const void* data;
    size_t bytes;
    DataType type;
  };
  std::vector<Bound> input_bound, output_bound;
  // Kept over clear(): a setting for the sessions of the models loaded later.
  int spin_after_run_us = 0;

  bool still_bound(std::string& error) const {
    for (size_t k = 0; k < 2; ++k) {
      const Tensors& tensors = k == 0 ? inputs : outputs;
      const std::vector<Bound>& bound = k == 0 ? input_bound : output_bound;
      bool same = tensors.size() == bound.size();
      for (size_t i = 0; same && i < bound.size(); ++i) {
        same = tensors[i].data() == bound[i].data && tensors[i].size() == bound[i].bytes &&
               tensors[i].data_type() == bound[i].type;
      }
      if (!same) {
        error = k == 0 ? "the input tensors were replaced after the model was loaded"
                       : "the output tensors were replaced after the model was loaded";
        return false;
      }
    }
    return true;
  }

  void clear() {
    input_values.clear();
    output_values.clear();
    input_names.clear();
    output_names.clear();
    session.reset();
    plan = ModelPlan();
    inputs = Tensors();
    outputs = Tensors();
    input_stage.clear();
    output_stage.clear();
    input_lut.clear();
    input_mean.clear();
    input_std.clear();
    input_bound.clear();
    output_bound.clear();
  }

  bool load(const std::string& model, const std::string& meta_path, std::string& error);
  bool bind(std::string& error);
  void feed(size_t i);
  void fetch(size_t i);
};

bool Network::Impl::load(const std::string& model, const std::string& meta_path, std::string& error) {
  const std::string model_name = "model '" + one_line(model) + "'";
  std::vector<uint8_t> bytes;
  if (model.empty()) return error = "model '': no model file given", false;
  if (!file_exists(model) || !read_file(model, bytes))
    return error = model_name + ": " + missing_reason(model), false;
  if (!onnx_is_model(bytes)) return error = model_name + ": not an ONNX model", false;

  // Where the metadata comes from, for messages.
  std::string where;
  std::string text;
  if (!meta_path.empty()) {
    where = "metafile '" + one_line(meta_path) + "'";
    std::vector<uint8_t> meta_bytes;
    if (!file_exists(meta_path) || !read_file(meta_path, meta_bytes)) {
      return error = where + ": " + missing_reason(meta_path), false;
    }
    text.assign(meta_bytes.begin(), meta_bytes.end());
  } else {
    where = model_name + ", kavra metadata";
    if (!onnx_find_kavra(bytes, text))
      return error = model_name + ": no kavra metadata (a .nb model needs its metafile)", false;
  }
  ModelMeta meta;
  std::string why;
  if (!parse_model_meta(text, meta, why)) return error = where + ": " + why, false;

  if (OrtGetApiBase()->GetApi(ORT_API_VERSION) == nullptr) {
    return error = model_name + ": the ONNX Runtime library is older than the headers we were built with",
           false;
  }
  try {
    Ort::Env& env = engine_env();
    if (!memory) memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    session = std::make_unique<Ort::Session>(env, bytes.data(), bytes.size(),
                                             engine_session_options(spin_after_run_us));
  } catch (const std::exception& e) {
    return error = model_name + ": ONNX Runtime cannot load it: " + one_line(e.what(), 600), false;
  }
  if (!plan_model(*session, meta, plan, why)) {
    if (meta_path.empty()) return error = where + " does not fit the model: " + why, false;
    return error = where + " does not fit " + model_name + ": " + why, false;
  }
  if (!bind(why)) return error = model_name + ": " + why, false;
  return true;
}

bool Network::Impl::bind(std::string& error) {
  try {
    for (size_t k = 0; k < 2; ++k) {
      const bool input = k == 0;
      std::vector<PortPlan>& ports = input ? plan.inputs : plan.outputs;
      Tensors& tensors = input ? inputs : outputs;
      auto& stages = input ? input_stage : output_stage;
      auto& values = input ? input_values : output_values;
      auto& names = input ? input_names : output_names;
      for (PortPlan& port : ports) {
        const TensorMeta& m = port.meta;
        tensors.push_back(Tensor(m.shape, m.layout, m.type, m.format, m.quant));
        stages.emplace_back();
        names.push_back(port.engine_name.c_str());
      }
      // Tensors and stages are in place now; bind the engine's views over them.
      for (size_t i = 0; i < ports.size(); ++i) {
        const PortPlan& port = ports[i];
        Tensor& t = tensors[i];
        void* data = t.data();
        size_t bytes = t.size();
        if (!port.pass_through) {
          size_t items = 1;
          for (int64_t d : port.engine_shape) items *= static_cast<size_t>(d);
          stages[i].assign(items * engine_type_size(port.engine_type), 0);
          data = stages[i].data();
          bytes = stages[i].size();
        }
        values.push_back(Ort::Value::CreateTensor(memory, data, bytes, port.engine_shape.data(),
                                                  port.engine_shape.size(), port.engine_type));
        (input ? input_bound : output_bound).push_back({t.data(), t.size(), t.data_type()});
      }
    }
  } catch (const std::exception& e) {
    error = "cannot bind the tensors: " + one_line(e.what());
    return false;
  }

  for (size_t i = 0; i < plan.inputs.size(); ++i) {
    const TensorMeta& m = plan.inputs[i].meta;
    const size_t channels = geometry_of(plan.inputs[i]).c;
    std::vector<float> mean(channels, 0.0f), sd(channels, 1.0f);
    for (size_t c = 0; c < channels; ++c) {
      if (!m.mean.empty()) mean[c] = m.mean.size() == 1 ? m.mean[0] : m.mean[c];
      if (!m.std.empty()) sd[c] = m.std.size() == 1 ? m.std[0] : m.std[c];
    }
    std::vector<float> lut;
    if (!plan.inputs[i].pass_through && (m.type == DataType::uint8 || m.type == DataType::int8)) {
      lut.resize(channels * 256);
      for (size_t c = 0; c < channels; ++c) {
        for (int b = 0; b < 256; ++b) {
          const int stored = m.type == DataType::int8 ? static_cast<int8_t>(b) : b;
          const float v = m.quant.enabled ? m.quant.scale * static_cast<float>(stored - m.quant.zero_point)
                                          : static_cast<float>(stored);
          lut[c * 256 + b] = (v - mean[c]) / sd[c];
        }
      }
    }
    input_lut.push_back(std::move(lut));
    input_mean.push_back(std::move(mean));
    input_std.push_back(std::move(sd));
  }
  return true;
}

void Network::Impl::feed(size_t i) {
  const PortPlan& port = plan.inputs[i];
  const Tensor& t = inputs[i];
  const Geometry g = geometry_of(port);
  void* dst = input_stage[i].data();
  if (!input_lut[i].empty()) {
    const uint8_t* src = static_cast<const uint8_t*>(t.data());
    const float* mean = input_mean[i].data();
    const float* sd = input_std[i].data();
    // Plain bytes into floats in the same element order: each channel's run (or the whole
    // buffer, where every channel shares its mean and std) in one vector pass.
    bool uniform = true;
    for (size_t c = 1; c < g.c; ++c) uniform = uniform && mean[c] == mean[0] && sd[c] == sd[0];
    if (port.engine_type == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT && port.meta.type == DataType::uint8 &&
        !port.meta.quant.enabled && g.src_planar == g.dst_planar && (g.src_planar || uniform)) {
      float* out = static_cast<float*>(dst);
      const size_t run = g.src_planar ? g.p : g.p * g.c, runs = g.src_planar ? g.n * g.c : g.n;
      for (size_t r = 0; r < runs; ++r) {
        const size_t c = g.src_planar ? r % g.c : 0;
        normalise_bytes(src + r * run, out + r * run, run, mean[c], sd[c]);
      }
      return;
    }
    const float* lut = input_lut[i].data();
    scatter_to(port.engine_type, dst, g, [src, lut](size_t s, size_t c) { return lut[c * 256 + src[s]]; });
  } else {
    const float* src = t.as_float();
    const float* mean = input_mean[i].data();
    const float* sd = input_std[i].data();
    scatter_to(port.engine_type, dst, g,
               [src, mean, sd](size_t s, size_t c) { return (src[s] - mean[c]) / sd[c]; });
  }
}

void Network::Impl::fetch(size_t i) {
  const PortPlan& port = plan.outputs[i];
  Tensor& t = outputs[i];
  const uint8_t* src = output_stage[i].data();
  auto* dst = static_cast<uint8_t*>(t.data());
  for (size_t k = 0, n = t.item_count(); k < n; ++k) {
    store_ours(t.data_type(), t.quantization(), dst, k, engine_value(port.engine_type, src, k));
  }
}

Network::Network() : _impl(std::make_unique<Impl>()) {}
Network::~Network() = default;
Network::Network(Network&&) noexcept = default;
Network& Network::operator=(Network&&) noexcept = default;

void Network::set_spin_after_run(int microseconds) {
  if (!_impl) _impl = std::make_unique<Impl>();
  _impl->spin_after_run_us = std::clamp(microseconds, 0, kMaxSpinAfterRunUs);
}

bool Network::load_model(const std::string& model, const std::string& meta) {
  if (!_impl) _impl = std::make_unique<Impl>();
  _impl->clear();
  std::string error;
  bool ok = false;
  try {
    ok = _impl->load(model, meta, error);
  } catch (const std::exception& e) {
    error = "model '" + one_line(model) + "': " + one_line(e.what());
  }
  if (!ok) {
    _impl->clear();
    std::cerr << "Error: " << error << std::endl;
  }
  return ok;
}

bool Network::predict() {
  if (!_impl || !_impl->session) {
    std::cerr << "Error: predict: no model loaded" << std::endl;
    return false;
  }
  Impl& m = *_impl;
  std::string error;
  if (!m.still_bound(error)) {
    std::cerr << "Error: predict: " << error << std::endl;
    return false;
  }
  try {
    for (size_t i = 0; i < m.plan.inputs.size(); ++i) {
      if (!m.plan.inputs[i].pass_through) m.feed(i);
    }
    m.session->Run(Ort::RunOptions{nullptr}, m.input_names.data(), m.input_values.data(),
                   m.input_values.size(), m.output_names.data(), m.output_values.data(),
                   m.output_values.size());
    for (size_t i = 0; i < m.plan.outputs.size(); ++i) {
      if (!m.plan.outputs[i].pass_through) m.fetch(i);
    }
  } catch (const std::exception& e) {
    std::cerr << "Error: predict: " << one_line(e.what(), 600) << std::endl;
    return false;
  }
  return true;
}

Tensors& Network::inputs() {
  if (!_impl) _impl = std::make_unique<Impl>();
  return _impl->inputs;
}

Tensors& Network::outputs() {
  if (!_impl) _impl = std::make_unique<Impl>();
  return _impl->outputs;
}

}  // namespace morvane::kavra
