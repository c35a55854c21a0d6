// A small pool of worker threads that runs one job of numbered parts at a time, the caller
// taking its share; used to make the bands of a resized picture side by side.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace morvane::kavra {

class BandWorkers {
 public:
  /// Up to `threads` threads per job, the calling one included (at least 1). No thread is
  /// started before the first job that needs one.
  explicit BandWorkers(size_t threads);
  /// A copy has workers of its own (none started), of the same count.
  BandWorkers(const BandWorkers& other);
  BandWorkers& operator=(const BandWorkers& other);
  /// Joins the workers.
  ~BandWorkers();

  size_t threads() const { return _threads; }

  /// Calls part(i) once for every i below `parts`, spread over the threads; returns when all
  /// calls have returned. Jobs of several callers run one after another.
  void run(size_t parts, const std::function<void(size_t)>& part) const;

 private:
  struct State;
  size_t _threads;
  std::unique_ptr<State> _state;
};

/// Processors this process may run on (its affinity mask); 1 when the mask cannot be read.
size_t usable_processors();

}  // namespace morvane::kavra
