// ONNX Runtime's usage telemetry, kept off: the programs record and send nothing of their own accord.
#pragma once

namespace morvane::kavra {

/// Sets ORT_DISABLE_TELEMETRY=1 (whatever it held), which ONNX Runtime reads when its first
/// environment is made; Ort::Env::DisableTelemetryEvents alone leaves the engine's collector
/// running, with its files in the home and temporary directories. libkavranb calls this while it
/// is loaded, before any code of the process can make an environment; code that makes its own
/// Ort::Env without loading libkavranb calls it first.
void disable_engine_telemetry();

}  // namespace morvane::kavra
