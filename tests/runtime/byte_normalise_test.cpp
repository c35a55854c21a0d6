// The vector normalisation of input bytes against its table, bit for bit.
#include "byte_normalise.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace morvane::kavra {
namespace {

// Runs normalise_bytes and the table reference over the same input and compares raw float bits,
// because == would reject equal NaNs and let 0.0 pass for -0.0.
TEST(NormaliseBytes, VectorLanesGiveTheTableBits) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  // Some rows leave the ordinary range: mean 0 with sd 0 gives NaN for byte 0 and infinity for the
  // rest, and sd -255 turns byte 0 into -0.0.
  const struct {
    float mean, sd;
  } settings[] = {{0.0f, 255.0f}, {0.0f, 1.0f},   {127.5f, 127.5f}, {123.675f, 58.395f}, {-3.0f, -0.1f},
                  {0.0f, 0.0f},   {255.0f, 0.0f}, {1e30f, 3e-39f},  {0.0f, inf},         {inf, 2.0f},
                  {nan, 1.0f},    {0.0f, nan},    {-0.0f, 1.0f},    {0.0f, -255.0f}};
  // Every byte value, at every alignment and in lengths around the sixteen-byte step.
  std::vector<uint8_t> bytes(256 + 40);
  // 37 is odd, so the first 256 entries hold each byte value once; the longest slice ends at 7 +
  // 288 = 295, within the 296 bytes.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + i / 256);
  for (const auto& s : settings) {
    float table[256];
    for (int b = 0; b < 256; ++b) table[b] = (static_cast<float>(b) - s.mean) / s.sd;
    for (size_t start : {0u, 1u, 7u}) {
      for (size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 33u, 256u, 288u}) {
        // The extra element must stay 7 in both buffers, so a write past n fails the comparison.
        std::vector<float> got(n + 1, 7.0f), want(n + 1, 7.0f);
        normalise_bytes(bytes.data() + start, got.data(), n, s.mean, s.sd);
        normalise_bytes_reference(bytes.data() + start, want.data(), n, table);
        EXPECT_EQ(0, std::memcmp(got.data(), want.data(), (n + 1) * sizeof(float)))
            << "mean " << s.mean << " sd " << s.sd << " start " << start << " n " << n;
      }
    }
  }
}

}  // namespace
}  // namespace morvane::kavra
