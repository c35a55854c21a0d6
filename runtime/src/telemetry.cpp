// Turns ONNX Runtime's usage telemetry off for every process that loads this library.
#include "kavra/telemetry.hpp"

#include <cstdlib>
#include <cstring>

namespace morvane::kavra {

void disable_engine_telemetry() {
  // Written only when needed: once the variable holds "1", later calls only read it, which is
  // safe beside other threads.
  const char* value = std::getenv("ORT_DISABLE_TELEMETRY");
  if (value == nullptr || std::strcmp(value, "1") != 0) setenv("ORT_DISABLE_TELEMETRY", "1", 1);
}

namespace {

// Runs while the library is loaded: after ONNX Runtime's own initialisers (it is loaded first, as
// our dependency) and before the program's, so before any Ort::Env of the process.
const bool telemetry_off = (disable_engine_telemetry(), true);

}  // namespace

}  // namespace morvane::kavra
