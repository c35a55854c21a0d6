// The engine's thread pools: their size setting, idle pools that leave the processors free, and
// outputs equal to the bytes of plain ONNX Runtime sessions with default options.
#include <gtest/gtest.h>
#include <onnxruntime_cxx_api.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine_env.hpp"
#include "kavra/network.hpp"
#include "network_test_util.hpp"

namespace morvane::kavra {
namespace {

using namespace testing_util;

struct ThreadCase {
  const char* name;
  const char* setting;
  int cpus;
  int expected;
};

class EngineThreads : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(EngineThreads, SettingOrUsableProcessors) {
  const ThreadCase& c = GetParam();
  EXPECT_EQ(engine_thread_count(c.setting, c.cpus), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EngineThreads,
    ::testing::Values(ThreadCase{"unset", nullptr, 6, 5}, ThreadCase{"empty", "", 6, 5},
                      ThreadCase{"unset_fifteen", nullptr, 15, 12}, ThreadCase{"unset_eight", nullptr, 8, 7},
                      ThreadCase{"unset_four", nullptr, 4, 4}, ThreadCase{"unset_one", nullptr, 1, 1},
                      ThreadCase{"four", "4", 6, 4}, ThreadCase{"more_than_cpus", "32", 6, 32},
                      ThreadCase{"one", "1", 15, 1}, ThreadCase{"zero", "0", 6, 5},
                      ThreadCase{"negative", "-2", 6, 5}, ThreadCase{"letters", "four", 6, 5},
                      ThreadCase{"trailing_text", "4x", 6, 5}, ThreadCase{"too_many", "5000", 6, 5},
                      ThreadCase{"huge", "99999999999999999999", 6, 5}, ThreadCase{"no_cpus", nullptr, 0, 1}),
    [](const ::testing::TestParamInfo<ThreadCase>& info) { return std::string(info.param.name); });

TEST(EngineThreads, UsableCpusFollowsTheAffinityMask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
  EXPECT_EQ(usable_cpus(), CPU_COUNT(&set));
}

double process_cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Sleeps 100 ms and expects the process to use at most half of one processor meanwhile: one
// spinning worker alone would take all of it.
void expect_idle_over_a_pause() {
  const double before = process_cpu_ms();
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const double wall =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(process_cpu_ms() - before, wall / 2);
}

// Once a run has ended, its pool's workers wait without spinning, also while another network
// runs: three networks in turn, then a pause in which the process should use almost no
// processor time. Spinning pools would use several processors' worth of it.
TEST(EnginePool, IdlePoolsLeaveTheProcessorsFree) {
  std::vector<Network> nets(3);
  for (size_t i = 0; i < nets.size(); ++i) {
    ASSERT_TRUE(nets[i].load_model(model_path(i == 0 ? "conv_a.kavra" : "conv_b.kavra"), ""));
    ASSERT_TRUE(nets[i].predict());
  }
  for (Network& n : nets) ASSERT_TRUE(n.predict());
  expect_idle_over_a_pause();
}

// A network set to spin after its runs stops well within 20 ms, where a pool left to spin keeps
// its workers busy for tens of milliseconds; a negative time is none. (The engine's spin time is
// an estimate from its own timing of a pause, longer on a loaded machine: hence the margin.)
TEST(EnginePool, SpinAfterARunEndsSoonAfterIt) {
  for (const int spin_us : {-5, 2000}) {
    SCOPED_TRACE(spin_us);
    Network net;
    net.set_spin_after_run(spin_us);
    ASSERT_TRUE(net.load_model(model_path("conv_a.kavra"), ""));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(net.predict());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    expect_idle_over_a_pause();
  }
}

// A plain session of the model with ONNX Runtime's default options (a pool of its own).
struct BareSession {
  Ort::Env env{ORT_LOGGING_LEVEL_FATAL, "kavra_tests"};
  Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  std::unique_ptr<Ort::Session> session;

  explicit BareSession(const std::string& path) {
    session = std::make_unique<Ort::Session>(env, path.c_str(), Ort::SessionOptions());
  }
  std::vector<float> run(const Tensor& input, const std::vector<int64_t>& in_shape, size_t out_items,
                         const std::vector<int64_t>& out_shape) {
    std::vector<float> in(input.item_count()), out(out_items);
    std::memcpy(in.data(), input.data(), input.size());
    Ort::Value iv =
        Ort::Value::CreateTensor<float>(memory, in.data(), in.size(), in_shape.data(), in_shape.size());
    Ort::Value ov =
        Ort::Value::CreateTensor<float>(memory, out.data(), out.size(), out_shape.data(), out_shape.size());
    const char* in_name = "x";
    const char* out_name = "y";
    session->Run(Ort::RunOptions{nullptr}, &in_name, &iv, 1, &out_name, &ov, 1);
    return out;
  }
};

std::vector<int64_t> shape64(const Shape& s) { return std::vector<int64_t>(s.begin(), s.end()); }

void fill(Tensor& t, uint32_t seed) {
  auto* f = static_cast<float*>(t.data());
  for (size_t i = 0; i < t.item_count(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    f[i] = static_cast<float>(seed >> 8) / 16777216.0f * 4.0f - 2.0f;
  }
}

TEST(EnginePool, TwoNetworksInOneProcessGiveThePlainSessionsBytes) {
  // The networks first: the process's environment is then the runtime's. One spins after its
  // runs, which changes nothing in what they give.
  Network a, b;
  b.set_spin_after_run(2000);
  ASSERT_TRUE(a.load_model(model_path("conv_a.nb"), model_path("conv_a.json")));
  ASSERT_TRUE(b.load_model(model_path("conv_b.kavra"), ""));
  BareSession bare_a(model_path("conv_a.nb")), bare_b(model_path("conv_b.nb"));
  for (uint32_t round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    fill(a.inputs()[0], 100 + round);
    fill(b.inputs()[0], 200 + round);
    // Interleaved, so that each run follows one of the other network.
    ASSERT_TRUE(a.predict());
    ASSERT_TRUE(b.predict());
    for (Network* n : {&a, &b}) {
      BareSession& bare = n == &a ? bare_a : bare_b;
      const Tensor& out = n->outputs()[0];
      const std::vector<float> expected =
          bare.run(n->inputs()[0], shape64(n->inputs()[0].shape()), out.item_count(), shape64(out.shape()));
      ASSERT_EQ(out.size(), expected.size() * sizeof(float));
      EXPECT_EQ(std::memcmp(out.data(), expected.data(), out.size()), 0);
    }
  }
}

// Another library of the process may make ONNX Runtime's environment first: the networks still
// load and run.
TEST(EnginePool, EnvironmentMadeElsewhereFirstStillLoads) {
  if (std::string(KAVRA_EMULATOR).size() > 0)
    GTEST_SKIP() << "the new process would run without the emulator";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Ort::Env other(ORT_LOGGING_LEVEL_FATAL, "another_library");
        Network net;
        const bool ok = net.load_model(model_path("conv_a.kavra"), "") && net.predict();
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace morvane::kavra
