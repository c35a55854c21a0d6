// InputData: a file typed by its fuzzed name (extension, size in the name) with fuzzed content,
// and the bytes constructors over fuzzed types and shapes. What comes out must be consistent:
// a deduced shape matches the size, decoded pixels match their shape.
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "input_data.hpp"

using namespace morvane::kavra;

namespace {

const char* const kExtensions[] = {"jpg",      "JPEG", "png", "bin",  "dat",  "nv21", "yuv420sp", "nv12",
                                   "yvu420sp", "rgb",  "BGR", "bgra", "gray", "txt",  ""};

uint64_t shape_items(const Shape& shape) {
  uint64_t n = 1;
  for (int32_t d : shape) n *= static_cast<uint64_t>(d < 0 ? 0 : d);
  return n;
}

// `from_file`: the shape was deduced (a file name, a decoded header), not given by the caller.
void check(const InputData& in, bool from_file) {
  KAVRA_FUZZ_CHECK(in.empty() == (in.data() == nullptr));
  if (from_file && in.type() == InputType::image_8bits && !in.shape().empty() && !in.empty()) {
    KAVRA_FUZZ_CHECK(in.shape().size() == 4);
    KAVRA_FUZZ_CHECK(shape_items(in.shape()) == in.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = kavra_fuzz::quiet_logs();
  (void)quiet;
  kavra_fuzz::Input in(data, size);
  const uint8_t mode = in.byte();

  if (mode < 160) {
    // A file: a name of fuzzed characters (no '/'), often with a size part, and an extension.
    std::string stem;
    for (char ch : in.text(24)) stem += (ch == '/' || ch == '\0') ? '_' : ch;
    if (in.byte() < 160)
      stem += "_" + std::to_string(in.range(-2, 70)) + "x" + std::to_string(in.range(-2, 70));
    const char* ext = kExtensions[in.range(0, sizeof kExtensions / sizeof kExtensions[0] - 1)];
    const std::string name = stem + (*ext ? "." : "") + ext;
    const std::string file = kavra_fuzz::scratch_dir() + "/" + (name.empty() ? "x" : name);
    const std::vector<uint8_t> content = in.rest();
    if (!kavra_fuzz::write_file(file, content.data(), content.size())) return 0;
    const InputData input(file);
    check(input, true);
    std::remove(file.c_str());
    return 0;
  }

  // Bytes, owned or borrowed, of a fuzzed type, shape and layout.
  const InputType type = static_cast<InputType>(in.range(0, 6));
  Shape shape;
  const int64_t rank = in.range(0, 5);
  for (int64_t r = 0; r < rank; ++r)
    shape.push_back(in.byte() < 230 ? static_cast<int32_t>(in.range(-1, 64)) : in.raw<int32_t>());
  const Layout layout = static_cast<Layout>(in.range(0, 2));
  std::vector<uint8_t> bytes = in.rest();
  if (mode & 1) {
    const InputData input(bytes.empty() ? nullptr : bytes.data(), bytes.size(), type, shape, layout);
    check(input, false);
  } else {
    InputData input(std::move(bytes), type, shape, layout);
    check(input, false);
    InputData moved(std::move(input));
    KAVRA_FUZZ_CHECK(input.empty());
    check(moved, false);
  }
  return 0;
}
