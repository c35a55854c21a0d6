// Result digest: FNV-1a 64 over the raw bytes of computed results, seeded test inputs, and the
// registry of digest areas (one per tests/digest/digest_<area>.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace morvane::kavra::digest {

// "--trace": every chunk of result bytes in hex on standard output, to diff two runs.
extern bool trace;

class Digest {
 public:
  void bytes(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (trace) {
      for (size_t i = 0; i < size; ++i) std::printf("%02x", p[i]);
      std::printf("\n");
    }
    for (size_t i = 0; i < size; ++i) {
      _h ^= p[i];
      _h *= 0x100000001b3ull;
    }
  }
  template <typename T>
  void value(const T& v) {
    bytes(&v, sizeof v);
  }
  // NaNs enter as one pattern: the sign and payload of a produced NaN differ between x86-64
  // (negative default NaN) and AArch64 (positive) without any value differing.
  void value(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    if (v != v) bits = 0x7fc00000u;
    value(bits);
  }
  void value(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    if (v != v) bits = 0x7ff8000000000000ull;
    value(bits);
  }
  template <typename T>
  void values(const T* v, size_t count) {
    for (size_t i = 0; i < count; ++i) value(v[i]);
  }
  template <typename T>
  void values(const std::vector<T>& v) {
    value(static_cast<uint64_t>(v.size()));
    values(v.data(), v.size());
  }
  void text(const std::string& s) {
    value(static_cast<uint64_t>(s.size()));
    bytes(s.data(), s.size());
  }
  uint64_t result() const { return _h; }

 private:
  uint64_t _h = 0xcbf29ce484222325ull;
};

// splitmix64: the same sequence on every platform, unlike the standard distributions.
class Random {
 public:
  explicit Random(uint64_t seed) : _s(seed) {}
  uint64_t next() {
    uint64_t z = (_s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // Uniform in [lo, hi), from 24 random bits.
  float uniform(float lo, float hi) {
    return lo + (hi - lo) * (static_cast<float>(next() >> 40) * (1.0f / 16777216.0f));
  }
  int32_t below(int32_t n) { return static_cast<int32_t>(next() % static_cast<uint64_t>(n)); }
  uint8_t byte() { return static_cast<uint8_t>(next() >> 56); }
  std::vector<float> floats(size_t count, float lo, float hi) {
    std::vector<float> v(count);
    for (auto& x : v) x = uniform(lo, hi);
    return v;
  }
  std::vector<uint8_t> bytes(size_t count) {
    std::vector<uint8_t> v(count);
    for (auto& x : v) x = byte();
    return v;
  }

 private:
  uint64_t _s;
};

using AreaFn = void (*)(Digest&);

// `compared` false: the results pass through float code of OpenCV or Clipper, which Debian's
// arm64 builds compile with fused multiply-adds, so their last bits (and what depends on them)
// differ from x86-64. Such an area is shown with "--areas" but stays out of the digest.
struct Area {
  const char* name;
  AreaFn fn;
  bool compared;
};

std::vector<Area>& areas();

struct Register {
  Register(const char* name, AreaFn fn, bool compared) { areas().push_back({name, fn, compared}); }
};

}  // namespace morvane::kavra::digest

// KAVRA_DIGEST_AREA(name) { ... d.value(...); } defines and registers one area of the digest;
// KAVRA_DIGEST_LIBRARY_AREA(name) one that is shown but not compared (see Area).
#define KAVRA_DIGEST_REGISTER(name, compared)                                                       \
  static void digest_area_##name(::morvane::kavra::digest::Digest& d);                              \
  static const ::morvane::kavra::digest::Register digest_register_##name(#name, digest_area_##name, \
                                                                         compared);                 \
  static void digest_area_##name(::morvane::kavra::digest::Digest& d)
#define KAVRA_DIGEST_AREA(name) KAVRA_DIGEST_REGISTER(name, true)
#define KAVRA_DIGEST_LIBRARY_AREA(name) KAVRA_DIGEST_REGISTER(name, false)
