// The fuzz targets' view of their input: a cursor that takes integers, floats and byte runs
// from the front, and gives zeros once the input is used up. Property violations abort, so that
// libFuzzer records them as findings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kavra_fuzz {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : _data(data), _size(size) {}

  size_t left() const { return _size - _pos; }

  uint8_t byte() { return _pos < _size ? _data[_pos++] : 0; }

  template <typename T>
  T raw() {
    T v{};
    const size_t n = std::min(sizeof v, left());
    if (n > 0) std::memcpy(&v, _data + _pos, n);
    _pos += n;
    return v;
  }

  /// An integer in [lo, hi].
  int64_t range(int64_t lo, int64_t hi) {
    const uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
    const uint64_t v = raw<uint64_t>();
    return span == 0 ? lo + static_cast<int64_t>(v) : lo + static_cast<int64_t>(v % span);
  }

  /// A float: often one of the values that break arithmetic, else the raw bits or a fraction.
  float number() {
    static const float special[] = {0.0f,
                                    -0.0f,
                                    1.0f,
                                    -1.0f,
                                    0.5f,
                                    1e-30f,
                                    1e30f,
                                    3.4e38f,
                                    -3.4e38f,
                                    __builtin_nanf(""),
                                    __builtin_inff(),
                                    -__builtin_inff(),
                                    255.0f,
                                    2147483648.0f,
                                    -2147483904.0f};
    const uint8_t kind = byte();
    if (kind < 16) return special[kind % (sizeof special / sizeof special[0])];
    if (kind < 64) return raw<float>();
    return static_cast<float>(raw<uint16_t>()) / 65535.0f;
  }

  /// Up to `max` bytes, their count taken from the input.
  std::string text(size_t max) {
    const size_t n = std::min(static_cast<size_t>(range(0, static_cast<int64_t>(max))), left());
    std::string s(reinterpret_cast<const char*>(_data + _pos), n);
    _pos += n;
    return s;
  }

  /// Everything not used yet.
  std::vector<uint8_t> rest() {
    std::vector<uint8_t> v(_data + _pos, _data + _size);
    _pos = _size;
    return v;
  }

 private:
  const uint8_t* _data;
  size_t _size;
  size_t _pos = 0;
};

/// Aborts with a message when a property does not hold.
#define KAVRA_FUZZ_CHECK(cond)                                                          \
  do {                                                                                  \
    if (!(cond)) {                                                                      \
      std::fprintf(stderr, "property failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                                     \
    }                                                                                   \
  } while (0)

/// A private folder for the files a target writes, made once per process.
inline const std::string& scratch_dir() {
  static const std::string dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kavra_fuzz_XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    return tmpl;
  }();
  return dir;
}

/// Writes `bytes` to `path`, replacing it; false when the path cannot be written (a fuzzed name
/// such as "..").
inline bool write_file(const std::string& path, const void* bytes, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  if (size > 0) std::fwrite(bytes, 1, size, f);
  std::fclose(f);
  return true;
}

/// Every log line would cost more than the run itself.
inline bool quiet_logs() { return ::setenv("KAVRA_NB_LOG_LEVEL", "-1", 1) == 0; }

}  // namespace kavra_fuzz
