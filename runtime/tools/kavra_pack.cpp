// kavra_pack MODEL.onnx META.json OUT.kavra: checks the metadata against the model and writes the
// model with the metadata text as its "kavra" metadata_props entry.
#include <onnxruntime_cxx_api.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "kavra/telemetry.hpp"
#include "model_meta.hpp"
#include "model_plan.hpp"
#include "onnx_meta.hpp"

using namespace morvane::kavra;

namespace {

// Packs metadata into an ONNX model only after the two have been checked against each other, so a
// refused input leaves an existing output file untouched. main reads both files, parses the
// metadata, loads the model in a real ONNX Runtime session and plans it, and only then builds and
// writes the packed bytes. Failures pass through fail for status 1, while a wrong argument count
// gives 2.
bool read_file(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

int fail(const std::string& message) {
  std::cerr << "kavra_pack: error: " << message << std::endl;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: kavra_pack MODEL.onnx META.json OUT.kavra" << std::endl;
    return 2;
  }
  const std::string model_path = argv[1], meta_path = argv[2], out_path = argv[3];
  const std::string model_name = "model '" + one_line(model_path) + "'";
  const std::string meta_name = "metafile '" + one_line(meta_path) + "'";

  std::vector<uint8_t> model, meta_bytes;
  if (!read_file(model_path, model)) return fail(model_name + ": cannot be read");
  // onnx_with_kavra returns nothing for bytes that are not a model, so this check also keeps the
  // write below from producing an empty file.
  if (!onnx_is_model(model)) return fail(model_name + ": not an ONNX model");
  if (!read_file(meta_path, meta_bytes)) return fail(meta_name + ": cannot be read");
  const std::string text(meta_bytes.begin(), meta_bytes.end());

  ModelMeta meta;
  std::string why;
  if (!parse_model_meta(text, meta, why)) return fail(meta_name + ": " + why);
  try {
    disable_engine_telemetry();
    Ort::Env env(ORT_LOGGING_LEVEL_FATAL, "kavra_pack");
    env.DisableTelemetryEvents();
    Ort::SessionOptions options;
    // The session is built from the bytes in memory that are packed later, so what was checked is
    // what gets written.
    Ort::Session session(env, model.data(), model.size(), options);
    ModelPlan plan;
    if (!plan_model(session, meta, plan, why))
      return fail(meta_name + " does not fit " + model_name + ": " + why);
  } catch (const std::exception& e) {
    return fail(model_name + ": ONNX Runtime cannot load it: " + one_line(e.what(), 600));
  }

  const std::vector<uint8_t> packed = onnx_with_kavra(model, text);
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  // The flush is tested too, because buffered bytes may meet a full disk only then. By this point
  // the old output has been truncated.
  if (!out ||
      !out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size())) ||
      !out.flush()) {
    return fail("cannot write '" + one_line(out_path) + "'");
  }
  return 0;
}
