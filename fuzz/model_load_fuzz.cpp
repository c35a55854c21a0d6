// Model loading from bytes and prediction: a fuzzed .kavra file; a fuzzed ONNX file with a
// fuzzed metafile; or one of the generated test models with structure-aware edits of its
// metafile. Loaded models are run on fuzzed inputs (8-bit, raw and scalar assignments into
// engine inputs of every type, integers and 64-bit floats among them).
//
// Several networks live in one process: each input loads into one of a few networks, replacing
// what it held, and the networks are still alive when the process exits.
#include <dirent.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "kavra/network.hpp"

using morvane::kavra::Network;
using morvane::kavra::Tensor;
using nlohmann::json;

namespace {

struct SeedModel {
  std::vector<uint8_t> onnx;
  json meta;
};

std::vector<SeedModel> seed_models;
constexpr size_t kNetworks = 3;
Network networks[kNetworks];  // alive until the process exits

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every generated test model below 64 KiB: NAME.nb (ONNX) with NAME.json.
void load_seed_models() {
  const char* env = std::getenv("KAVRA_FUZZ_MODELS");
  const std::string dir = env && *env ? env : KAVRA_TEST_MODELS_DIR;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".nb") == 0)
      names.push_back(name.substr(0, name.size() - 3));
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    SeedModel m;
    m.onnx = read_bytes(dir + "/" + name + ".nb");
    if (m.onnx.empty() || m.onnx.size() > 65536) continue;
    const std::vector<uint8_t> text = read_bytes(dir + "/" + name + ".json");
    m.meta = json::parse(text.begin(), text.end(), nullptr, false);
    if (m.meta.is_discarded()) continue;
    seed_models.push_back(std::move(m));
  }
}

json fuzzed_value(kavra_fuzz::Input& in) {
  static const char* const words[] = {"nchw",  "nhwc",    "none",    "uint8", "int8",    "int16",
                                      "int32", "float16", "float32", "int64", "float64", "rgb",
                                      "bgr",   "gray",    "yolov8",  "db",    ""};
  switch (in.range(0, 6)) {
    case 0:
      return words[in.range(0, sizeof words / sizeof words[0] - 1)];
    case 1: {
      json shape = json::array();
      const int64_t n = in.range(0, 5);
      for (int64_t i = 0; i < n; ++i) shape.push_back(in.byte() < 220 ? in.range(-1, 8) : in.raw<int32_t>());
      return shape;
    }
    case 2:
      return in.number();
    case 3:
      return in.raw<int32_t>();
    case 4: {
      json list = json::array();
      const int64_t n = in.range(0, 4);
      for (int64_t i = 0; i < n; ++i) list.push_back(in.number());
      return list;
    }
    case 5:
      return in.text(20);
    default:
      return nullptr;
  }
}

// Edits of a metafile as a whole: fields of one entry set, removed or given another type;
// entries removed, repeated or added.
void edit_meta(json& meta, kavra_fuzz::Input& in) {
  static const char* const fields[] = {"name", "shape", "layout", "data_type", "format",
                                       "mean", "std",   "scale",  "zero_point"};
  const int64_t edits = in.range(0, 6);
  for (int64_t e = 0; e < edits; ++e) {
    json& ports = meta[in.byte() & 1 ? "outputs" : "inputs"];
    if (!ports.is_array()) {
      ports = fuzzed_value(in);
      continue;
    }
    const uint8_t kind = in.byte();
    if (ports.empty() || kind < 16) {
      ports.push_back(json::object());
      continue;
    }
    json& port = ports[static_cast<size_t>(in.range(0, static_cast<int64_t>(ports.size()) - 1))];
    if (kind < 24) {
      ports.erase(ports.begin());
    } else if (kind < 32) {
      ports.push_back(port);
    } else if (!port.is_object()) {
      port = json::object();
    } else {
      const char* field = fields[in.range(0, sizeof fields / sizeof fields[0] - 1)];
      if (kind < 64) port.erase(field);
      else port[field] = fuzzed_value(in);
    }
  }
}

// Fills every input (8-bit values, raw bytes or one scalar), runs the model and reads every
// output as floats.
void predict(Network& network, kavra_fuzz::Input& in) {
  for (Tensor& t : network.inputs()) {
    const uint8_t how = in.byte();
    const size_t count = t.item_count() < (1u << 22) ? t.item_count() : 0;
    if (how < 100) {
      std::vector<uint8_t> values(count);
      for (uint8_t& v : values) v = in.byte();
      t.assign(values.data(), values.size());
    } else if (how < 200) {
      std::vector<uint8_t> bytes(t.size() < (1u << 24) ? t.size() : 0);
      for (uint8_t& b : bytes) b = in.byte();
      t.assign(bytes.data(), bytes.size());
    } else {
      t.assign(static_cast<int>(in.raw<int32_t>()));
    }
  }
  if (!network.predict()) return;
  for (const Tensor& t : network.outputs()) {
    const float* values = t.as_float();
    KAVRA_FUZZ_CHECK(values != nullptr || t.item_count() == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  load_seed_models();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kavra_fuzz::Input in(data, size);
  Network& network = networks[in.byte() % kNetworks];
  const std::string& dir = kavra_fuzz::scratch_dir();
  const uint8_t mode = in.byte() % 4;
  bool loaded = false;
  if (mode == 0) {  // the bytes as a .kavra model
    const std::vector<uint8_t> bytes = in.rest();
    kavra_fuzz::write_file(dir + "/m.kavra", bytes.data(), bytes.size());
    loaded = network.load_model(dir + "/m.kavra", "");
  } else if (mode == 1 || seed_models.empty()) {  // ONNX bytes and metafile text
    const std::string meta = in.text(4096);
    const std::vector<uint8_t> onnx = in.rest();
    kavra_fuzz::write_file(dir + "/m.nb", onnx.data(), onnx.size());
    kavra_fuzz::write_file(dir + "/m.json", meta.data(), meta.size());
    loaded = network.load_model(dir + "/m.nb", dir + "/m.json");
  } else {  // a test model, its metafile edited (mode 2) or not (mode 3)
    const SeedModel& seed =
        seed_models[static_cast<size_t>(in.range(0, static_cast<int64_t>(seed_models.size()) - 1))];
    json meta = seed.meta;
    if (mode == 2) edit_meta(meta, in);
    // Fuzzed strings need not be UTF-8: written with replacement characters.
    const std::string text = meta.dump(-1, ' ', false, json::error_handler_t::replace);
    kavra_fuzz::write_file(dir + "/m.nb", seed.onnx.data(), seed.onnx.size());
    kavra_fuzz::write_file(dir + "/m.json", text.data(), text.size());
    loaded = network.load_model(dir + "/m.nb", dir + "/m.json");
  }
  if (!loaded) {
    KAVRA_FUZZ_CHECK(network.inputs().empty() && network.outputs().empty());
    KAVRA_FUZZ_CHECK(!network.predict());
    return 0;
  }
  predict(network, in);
  return 0;
}
