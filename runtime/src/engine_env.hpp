// The one ONNX Runtime environment of the process and its intra-op thread pool, shared by every
// Network's session.
#pragma once

#include <onnxruntime_cxx_api.h>

namespace morvane::kavra {

/// Name of the environment setting that gives the size of the shared thread pool.
extern const char* const kEngineThreadsVariable;

/// Threads of the shared pool: a whole number from `setting` between 1 and 1024 when it is one,
/// otherwise four fifths of `cpus` (the processors the process may run on, rounded in its
/// favour), at least 1.
int engine_thread_count(const char* setting, int cpus);

/// Processors this process may run on (its affinity mask); 1 when the mask cannot be read.
int usable_cpus();

/// The process's environment, made at the first call with a global intra-op pool of
/// engine_thread_count(getenv(kEngineThreadsVariable), usable_cpus()) threads. It lives until
/// the process ends, since sessions of never-released networks use it to the last moment.
Ort::Env& engine_env();

/// Session options that run on the shared pool; `shared` false gives ONNX Runtime's defaults
/// (a pool of the session's own), for an environment that another library made without one.
Ort::SessionOptions engine_session_options(bool shared);

}  // namespace morvane::kavra
