// The resize in bands of output rows: byte for byte the single stb call over a table of sizes,
// channel counts and band counts, on worker threads and on the calling one; the worker pool
// itself; and the preprocessor's banded letterbox against the single call.
#include "image_resize.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "band_workers.hpp"
#include "preprocessor_fixture.hpp"

namespace kavra_test {
namespace {

// Noise over a gradient: edges and smooth areas for the filters.
std::vector<uint8_t> picture(int w, int h, int c, uint32_t seed) {
  // The cast comes first so that the whole product is computed in size_t and not in int.
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * c);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < c; ++k) {
        // Unsigned arithmetic wraps modulo 2^32, so a given seed yields the same picture on every
        // run and platform.
        seed = seed * 1664525u + 1013904223u;
        const size_t i = (static_cast<size_t>(y) * w + x) * c + k;
        // The noise is the top byte of the seed, since the low bits of such a generator repeat
        // after short periods. Where (x + y) % 3 is 0 all eight bits are mixed in, elsewhere just
        // the low four, which leaves the gradient visible.
        px[i] = static_cast<uint8_t>((x * 3 + y * 5 + k * 70) ^
                                     ((seed >> 24) & ((x + y) % 3 == 0 ? 0xff : 0x0f)));
      }
  return px;
}

// The name becomes part of a googletest parameter name, so it may hold only letters, digits and
// underscores and must be unique in the table.
struct SizeCase {
  const char* name;
  int in_w, in_h, out_w, out_h;
};

// The last two rows have fewer output rows than most of the band counts tried on them: 16 bands
// for one row must still give the right bytes.
const SizeCase kSizes[] = {
    {"down_1280x720_to_640x360", 1280, 720, 640, 360},
    {"down_1920x1080_to_640x640", 1920, 1080, 640, 640},
    {"up_160x90_to_641x359", 160, 90, 641, 359},
    {"same_size_97x131", 97, 131, 97, 131},
    {"odd_down_333x777_to_101x257", 333, 777, 101, 257},
    {"odd_up_17x23_to_95x211", 17, 23, 95, 211},
    {"up_rows_down_columns_400x50_to_90x300", 400, 50, 90, 300},
    {"down_rows_up_columns_30x500_to_200x41", 30, 500, 200, 41},
    {"one_column_1x300_to_1x97", 1, 300, 1, 97},
    {"one_row_300x1_to_97x40", 300, 1, 97, 40},
    {"column_out_50x60_to_1x64", 50, 60, 1, 64},
    {"two_rows_out_64x64_to_64x2", 64, 64, 64, 2},
    {"one_row_out_64x64_to_33x1", 64, 64, 33, 1},
};

struct BandCase {
  SizeCase size;
  int channels;
};

// googletest finds this operator through the parameter's namespace and prints the case by name in
// its messages instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const BandCase& c) {
  return os << c.size.name << "_c" << c.channels;
}

// Crosses the 13 sizes with 1, 3 and 4 channels, which makes 39 cases.
std::vector<BandCase> band_cases() {
  std::vector<BandCase> v;
  for (const SizeCase& s : kSizes)
    for (int c : {1, 3, 4}) v.push_back({s, c});
  return v;
}

class Bands : public testing::TestWithParam<BandCase> {};

// The plain resize is the reference; each band count is then run twice, without a pool and on one,
// and must reproduce it exactly. A band that placed its filter even slightly differently at its
// edges would show here.
TEST_P(Bands, EveryBandCountGivesTheSingleCallsBytes) {
  const SizeCase& s = GetParam().size;
  const int c = GetParam().channels;
  const std::vector<uint8_t> px = picture(s.in_w, s.in_h, c, 7u + static_cast<uint32_t>(s.out_h));
  const size_t out_bytes = static_cast<size_t>(s.out_w) * s.out_h * c;
  std::vector<uint8_t> single(out_bytes);
  ASSERT_TRUE(resize_uint8(px.data(), s.in_w, s.in_h, single.data(), s.out_w, s.out_h, c));
  // One pool serves all band counts, so jobs with fewer, as many and more parts than its 4 threads
  // follow each other on it.
  const BandWorkers workers(4);
  for (size_t bands : {2, 3, 4, 7, 8, 16}) {
    SCOPED_TRACE(bands);
    // A braced list needs a single element type, hence the cast of nullptr. The null pointer
    // selects the run on the calling thread.
    for (const BandWorkers* w : {static_cast<const BandWorkers*>(nullptr), &workers}) {
      // The fill makes rows that no band wrote differ from the reference instead of passing as
      // black.
      std::vector<uint8_t> banded(out_bytes, 0xa5);
      ASSERT_TRUE(
          resize_uint8_bands(px.data(), s.in_w, s.in_h, banded.data(), s.out_w, s.out_h, c, bands, w));
      // Counting the differing bytes tells a single wrong row from a wholly wrong picture when the
      // test fails.
      size_t differ = 0;
      for (size_t i = 0; i < out_bytes; ++i) differ += banded[i] != single[i];
      EXPECT_EQ(differ, 0u) << (w ? "on the workers" : "on the calling thread");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Bands, testing::ValuesIn(band_cases()),
                         [](const testing::TestParamInfo<BandCase>& i) {
                           return std::string(i.param.size.name) + "_c" + std::to_string(i.param.channels);
                         });

// Every output height up to 80 from a few inputs, split into up to 9 bands.
TEST(BandsSmallHeights, EveryHeightAndBandCount) {
  const BandWorkers workers(3);
  for (int in_h : {1, 7, 50, 161}) {
    const std::vector<uint8_t> px = picture(23, in_h, 3, static_cast<uint32_t>(in_h));
    // Starts at 2 rows while the band count goes up to 9, so the low heights also cover more bands
    // than rows. Together this is 4 * 79 * 8 = 2528 banded calls.
    for (int out_h = 2; out_h <= 80; ++out_h) {
      std::vector<uint8_t> single(static_cast<size_t>(19) * out_h * 3);
      ASSERT_TRUE(resize_uint8(px.data(), 23, in_h, single.data(), 19, out_h, 3));
      for (size_t bands = 2; bands <= 9; ++bands) {
        std::vector<uint8_t> banded(single.size());
        ASSERT_TRUE(resize_uint8_bands(px.data(), 23, in_h, banded.data(), 19, out_h, 3, bands, &workers));
        ASSERT_EQ(banded, single) << "in_h " << in_h << " out_h " << out_h << " bands " << bands;
      }
    }
  }
}

TEST(BandCount, SmallPicturesStayOnTheCallingThread) {
  // 360 rows would allow 360 / 16 = 22 bands, so the last argument, 8, is the limit; with 1 in its
  // place the result is a single band.
  EXPECT_EQ(resize_band_count(1280, 720, 640, 360, 3, 8), 8u);
  EXPECT_EQ(resize_band_count(1280, 720, 640, 360, 3, 1), 1u);
  // 32 output rows would be enough for two bands of 16, so the answer 1 comes from the small
  // picture and not from the row limit.
  EXPECT_EQ(resize_band_count(64, 48, 32, 32, 3, 8), 1u);         // small
  EXPECT_EQ(resize_band_count(4000, 3000, 640, 20, 3, 8), 1u);    // too few rows to split
  // 48 / 16 = 3, while the 20 rows of the case above give only 1, however large the input is.
  EXPECT_EQ(resize_band_count(4000, 3000, 640, 48, 3, 8), 3u);    // bands of at least 16 rows
  EXPECT_EQ(resize_band_count(1280, 720, 640, 360, 3, 64), 22u);  // no more bands than 360 / 16
}

TEST(BandWorkersPool, EveryPartRunsOnceAndJobsFollowEachOther) {
  const BandWorkers workers(6);
  EXPECT_EQ(workers.threads(), 6u);
  // The counts include an empty job, for which nothing may be called, the values around the 6
  // threads, and 40 parts that need each thread to take several.
  for (size_t parts : {0, 1, 2, 5, 6, 7, 40}) {
    std::vector<std::atomic<int>> calls(parts);
    // The lambda refers to locals of this loop, so run may return only after the last part has
    // ended. The counts are read right after it and rely on that too.
    workers.run(parts, [&](size_t i) { calls[i].fetch_add(1); });
    for (size_t i = 0; i < parts; ++i) EXPECT_EQ(calls[i].load(), 1) << parts << " parts, part " << i;
  }
  // Two callers at once on one pool: each job still sees all its parts and only its own.
  std::atomic<int> sums[2] = {{0}, {0}};
  std::vector<std::thread> callers;
  for (int who = 0; who < 2; ++who) {
    // `who` is captured by value because the loop variable changes while the thread runs; the pool
    // and the sums are shared by reference.
    callers.emplace_back([&, who] {
      for (int round = 0; round < 50; ++round)
        workers.run(9, [&](size_t i) { sums[who] += static_cast<int>(i) + 1; });
    });
  }
  // The sums are final only after both joins. Each round adds 1 + 2 + ... + 9 = 45, so a part that
  // is lost, repeated or handed to the other caller's job changes a total.
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(sums[0].load(), 50 * 45);
  EXPECT_EQ(sums[1].load(), 50 * 45);
}

// The threads started for a job take part in that very job: four parts that each wait for all
// four to have begun finish only when they run side by side.
TEST(BandWorkersPool, FirstJobRunsOnAllThreads) {
  const BandWorkers workers(4);
  std::mutex m;
  std::condition_variable all_in;
  std::set<std::thread::id> ids;
  int arrived = 0;
  workers.run(4, [&](size_t) {
    std::unique_lock<std::mutex> lock(m);
    ids.insert(std::this_thread::get_id());
    ++arrived;
    // The fourth arrival has to wake all three waiting parts, so notify_one would not do.
    all_in.notify_all();
    // Waiting releases the mutex, which lets the other parts enter. The time limit turns a failure
    // into a wrong count instead of a hang: on a single thread the first three parts would each
    // wait 5 seconds and `ids` would hold one entry.
    all_in.wait_for(lock, std::chrono::seconds(5), [&] { return arrived == 4; });
  });
  EXPECT_EQ(ids.size(), 4u);
}

TEST(BandWorkersPool, CopiesHaveTheirOwnThreads) {
  const BandWorkers a(3);
  const BandWorkers b(a);
  // Starts with one thread, so the 3 seen after the assignment must come from `a`.
  BandWorkers c(1);
  c = a;
  EXPECT_EQ(b.threads(), 3u);
  EXPECT_EQ(c.threads(), 3u);
  std::atomic<int> n{0};
  // `c` is not const, so its address needs the cast to match the other two in the list. Three
  // pools with 5 parts each give 15.
  for (const BandWorkers* w : {&a, &b, static_cast<const BandWorkers*>(&c)}) w->run(5, [&](size_t) { ++n; });
  EXPECT_EQ(n.load(), 15);
  // A request for no threads is raised to one.
  EXPECT_EQ(BandWorkers(0).threads(), 1u);
}

// Large pictures go through the bands inside assign: each keep_proportions value against the
// single call placed by hand.
struct LetterboxCase {
  const char* name;
  // Input size, then tensor size, the keep_proportions value and the channel count.
  int in_w, in_h, t_w, t_h, kp, c;
  // The placement worked out by hand: the resize reads the first rows_used input rows and its
  // out_w x out_h result sits at (top, left) in the tensor. For kp1_wide_bars, 1280 x 720 is
  // halved to 640 x 360, which leaves (640 - 360) / 2 = 140 rows above. kp2_cut reads 640 of its
  // 1280 rows and has no bars.
  int rows_used, out_w, out_h, top, left;
};

class BandedLetterbox : public testing::TestWithParam<LetterboxCase> {};

TEST_P(BandedLetterbox, TensorHoldsTheSingleCallBetweenTheBars) {
  const LetterboxCase& g = GetParam();
  const std::vector<uint8_t> px = picture(g.in_w, g.in_h, g.c, 99);
  // InputData takes the height before the width, unlike picture() and the resize functions. The
  // tensor shape below has the height first as well.
  const InputData data(px.data(), g.in_h, g.in_w, g.c);
  Tensor t = make_tensor({1, g.t_h, g.t_w, g.c}, Layout::nhwc, "keep_proportions=" + std::to_string(g.kp));
  const AssignRun r = run_assign(t, data);
  ASSERT_TRUE(r.ok) << r.err;
  // Makes sure that the case is large enough to be split with 8 threads; with one band the
  // comparison would say nothing about bands.
  ASSERT_GT(resize_band_count(g.in_w, g.rows_used, g.out_w, g.out_h, g.c, 8), 1u);

  std::vector<uint8_t> ref(static_cast<size_t>(g.out_w) * g.out_h * g.c);
  ASSERT_TRUE(resize_uint8(px.data(), g.in_w, g.rows_used, ref.data(), g.out_w, g.out_h, g.c));
  // Everything the picture does not cover must be 128, the value of the bars.
  std::vector<uint8_t> want(static_cast<size_t>(g.t_w) * g.t_h * g.c, 128);
  // Copies the reference row by row, because the tensor rows are wider when there are bars at the
  // sides. In kp1_tall_bars each row of 360 * 3 = 1080 bytes starts 140 * 3 = 420 bytes into its
  // tensor row.
  for (int y = 0; y < g.out_h; ++y)
    std::copy_n(ref.begin() + static_cast<ptrdiff_t>(y) * g.out_w * g.c, static_cast<size_t>(g.out_w) * g.c,
                want.begin() + (static_cast<ptrdiff_t>(y + g.top) * g.t_w + g.left) * g.c);
  EXPECT_TRUE(tensor_bytes(t) == want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BandedLetterbox,
    testing::Values(LetterboxCase{"kp0_stretch", 1280, 720, 640, 640, 0, 3, 720, 640, 640, 0, 0},
                    LetterboxCase{"kp1_wide_bars", 1280, 720, 640, 640, 1, 3, 720, 640, 360, 140, 0},
                    LetterboxCase{"kp1_tall_bars", 720, 1280, 640, 640, 1, 3, 1280, 360, 640, 0, 140},
                    LetterboxCase{"kp2_cut", 640, 1280, 640, 640, 2, 3, 640, 640, 640, 0, 0},
                    LetterboxCase{"kp1_one_channel", 1000, 700, 500, 500, 1, 1, 700, 500, 350, 75, 0},
                    LetterboxCase{"kp1_four_channels_up", 300, 200, 960, 960, 1, 4, 200, 960, 640, 160, 0}),
    [](const testing::TestParamInfo<LetterboxCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kavra_test
