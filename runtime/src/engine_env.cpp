// One ONNX Runtime environment per process, and the session setup of every network: a pool of
// intra-op threads per session whose workers never spin while their session is idle, so that a
// detection run followed by recognition runs never competes with itself, nor the program's own
// work with an idle model.
#include "engine_env.hpp"

#include <sched.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include <onnxruntime_session_options_config_keys.h>
#include "kavra/telemetry.hpp"

namespace morvane::kavra {

const char* const kEngineThreadsVariable = "KAVRA_NB_THREADS";

namespace {
constexpr long kMaxThreads = 1024;
}  // namespace

int engine_thread_count(const char* setting, int cpus) {
  if (setting != nullptr && *setting != '\0') {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(setting, &end, 10);
    if (errno == 0 && end != setting && *end == '\0' && n >= 1 && n <= kMaxThreads)
      return static_cast<int>(n);
  }
  // A fifth of the processors stays free for the program's own threads (the video writer beside
  // the loop, OpenCV's colour and resize work): a parallel node waits for its slowest worker, and
  // a worker that shares its processor with them makes every node late. On 15 processors a
  // video frame takes about 20.6 ms with 12 workers against 28.4 ms with 15, and the inference
  // alone is no slower.
  if (cpus < 1) return 1;
  return cpus - cpus / 5;
}

int usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n < 1 ? 1 : n;
}

Ort::Env& engine_env() {
  static Ort::Env* env = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    // Usage telemetry stays off: set before the environment exists, and refused by it too.
    disable_engine_telemetry();
    // Never destroyed: the programs keep their networks until the process ends.
    env = new Ort::Env(ORT_LOGGING_LEVEL_FATAL, "kavranb");
    env->DisableTelemetryEvents();
  });
  return *env;
}

Ort::SessionOptions engine_session_options(int spin_after_run_us) {
  Ort::SessionOptions options;
  options.SetIntraOpNumThreads(engine_thread_count(std::getenv(kEngineThreadsVariable), usable_cpus()));
  if (spin_after_run_us > 0) {
    // Spinning for a bounded time after each run: a run that follows within it finds its
    // workers awake. A worker woken from sleep makes the first nodes of the next run late, so
    // a loop with a short gap between two runs pays more than the gap (about 1 ms after a gap
    // of 0.75 ms on 15 processors).
    options.AddConfigEntry(kOrtSessionOptionsConfigIntraOpSpinDurationUs,
                           std::to_string(spin_after_run_us).c_str());
  } else {
    // The pool's workers spin between the nodes of a run, and stop the moment it ends. Left to
    // spin, they keep about ten of fifteen processors busy for more than 20 ms after every run,
    // away from all the program does between two inferences (its decoding, drawing and video
    // writing, and any other model's run); a pool shared by all sessions cannot be told to stop.
    options.AddConfigEntry(kOrtSessionOptionsConfigForceSpinningStop, "1");
  }
  return options;
}

}  // namespace morvane::kavra
