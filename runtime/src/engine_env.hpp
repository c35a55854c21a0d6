// The one ONNX Runtime environment of the process, and the options of every Network's session.
#pragma once

#include <onnxruntime_cxx_api.h>

namespace morvane::kavra {

/// Name of the environment setting that gives the size of the sessions' thread pools.
extern const char* const kEngineThreadsVariable;

/// Threads of a session's pool: a whole number from `setting` between 1 and 1024 when it is one,
/// otherwise four fifths of `cpus` (the processors the process may run on, rounded in its
/// favour), at least 1.
int engine_thread_count(const char* setting, int cpus);

/// Processors this process may run on (its affinity mask); 1 when the mask cannot be read.
int usable_cpus();

/// The process's environment, made at the first call, telemetry off. It lives until the process
/// ends, since sessions of never-released networks use it to the last moment.
Ort::Env& engine_env();

/// Session options: an intra-op pool of engine_thread_count(getenv(kEngineThreadsVariable),
/// usable_cpus()) threads whose workers stop spinning when a run ends, or, with a positive
/// `spin_after_run_us`, keep spinning for that many microseconds after it before they sleep.
Ort::SessionOptions engine_session_options(int spin_after_run_us = 0);

}  // namespace morvane::kavra
