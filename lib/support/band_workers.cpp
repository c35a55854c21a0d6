// BandWorkers: workers wait on a job counter; each job hands out its parts through one index
// that the workers and the caller advance under the lock.
#include "band_workers.hpp"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace morvane::kavra {

struct BandWorkers::State {
  std::mutex job_mutex;  // one job at a time
  std::mutex m;
  std::condition_variable work, done;
  std::vector<std::thread> workers;
  const std::function<void(size_t)>* part = nullptr;
  size_t parts = 0, next = 0, unfinished = 0;
  uint64_t job = 0;
  bool stop = false;

  // Runs parts of the current job until none is left; `lock` is held on entry and on return.
  void take_parts(std::unique_lock<std::mutex>& lock) {
    while (next < parts) {
      const size_t i = next++;
      const std::function<void(size_t)>& fn = *part;
      lock.unlock();
      fn(i);
      lock.lock();
      if (--unfinished == 0) done.notify_all();
    }
  }

  // `seen`: the job counter when the thread was made, so that a thread started for a job takes
  // part in it.
  void worker(uint64_t seen) {
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      work.wait(lock, [&] { return stop || job != seen; });
      if (stop) return;
      seen = job;
      take_parts(lock);
    }
  }

  ~State() {
    {
      std::lock_guard<std::mutex> lock(m);
      stop = true;
    }
    work.notify_all();
    for (std::thread& t : workers) t.join();
  }
};

BandWorkers::BandWorkers(size_t threads)
    : _threads(std::max<size_t>(threads, 1)), _state(std::make_unique<State>()) {}

BandWorkers::BandWorkers(const BandWorkers& other) : BandWorkers(other._threads) {}

BandWorkers& BandWorkers::operator=(const BandWorkers& other) {
  if (this != &other && _threads != other._threads) {
    _state = std::make_unique<State>();
    _threads = other._threads;
  }
  return *this;
}

BandWorkers::~BandWorkers() = default;

void BandWorkers::run(size_t parts, const std::function<void(size_t)>& part) const {
  if (parts == 0) return;
  State& s = *_state;
  std::lock_guard<std::mutex> job_lock(s.job_mutex);
  std::unique_lock<std::mutex> lock(s.m);
  const size_t helpers = std::min(parts, _threads) - 1;
  const uint64_t before = s.job;
  while (s.workers.size() < helpers) s.workers.emplace_back([&s, before] { s.worker(before); });
  s.part = &part;
  s.parts = parts;
  s.next = 0;
  s.unfinished = parts;
  ++s.job;
  if (helpers > 0) s.work.notify_all();
  s.take_parts(lock);
  s.done.wait(lock, [&] { return s.unfinished == 0; });
  s.part = nullptr;
  s.parts = 0;
}

size_t usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n < 1 ? 1 : static_cast<size_t>(n);
}

}  // namespace morvane::kavra
