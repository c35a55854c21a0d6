// Format texts: every reader of the runtime's format grammar over fuzzed texts and keys.
#include <cmath>
#include <string>

#include "fuzz_input.hpp"
#include "kavra/format_parse.hpp"

using morvane::kavra::format_parse;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kavra_fuzz::Input in(data, size);
  // The key is a prefix of the input, the format text the rest, so that the fuzzer finds both.
  const std::string key = in.text(16);
  const std::vector<uint8_t> rest = in.rest();
  const std::string text(rest.begin(), rest.end());

  const std::string type = format_parse::get_type(text);
  KAVRA_FUZZ_CHECK(type.size() <= text.size());
  KAVRA_FUZZ_CHECK(type.find('=') == std::string::npos);
  KAVRA_FUZZ_CHECK(type.empty() || text.find(type) != std::string::npos);
  format_parse::get_int(text, key, 7);
  format_parse::get_bool(text, key, true);
  const float f = format_parse::get_float(text, key, 0.25f);
  (void)f;
  // A list holds at most one number per two characters of the text ("1,").
  const std::vector<float> floats = format_parse::get_floats(text, key);
  KAVRA_FUZZ_CHECK(floats.size() <= text.size() / 2 + 1);
  const std::vector<std::vector<int>> ints = format_parse::get_ints2(text, key);
  size_t total = 0;
  for (const std::vector<int>& v : ints) total += v.size();
  KAVRA_FUZZ_CHECK(total <= text.size() / 2 + 1);
  KAVRA_FUZZ_CHECK(ints.size() <= text.size() / 2 + 1);
  return 0;
}
