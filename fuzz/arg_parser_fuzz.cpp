// The command-line parser over fuzzed argument lists (NUL-separated), as the programs use it,
// then the model-argument checks over fuzzed paths in a folder of a few model files.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "arg_parser.hpp"
#include "fuzz_input.hpp"

using morvane::kavra::ArgParser;

namespace {

// A folder with the files the model checks look for, as the working directory.
bool enter_model_folder() {
  const std::string& dir = kavra_fuzz::scratch_dir();
  for (const char* name : {"model.kavra", "det.kavra", "det.nb", "det.json", "model.json"}) {
    kavra_fuzz::write_file(dir + "/" + name, "x", 1);
  }
  ::mkdir((dir + "/sub.kavra").c_str(), 0755);
  return ::chdir(dir.c_str()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool in_folder = enter_model_folder();
  if (!in_folder) return 0;
  kavra_fuzz::Input in(data, size);
  const std::vector<uint8_t> bytes = in.rest();

  std::vector<std::string> args{"kavra_fuzz"};
  std::string current;
  for (uint8_t b : bytes) {
    if (b == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(b));
    }
  }
  args.push_back(current);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());

  ArgParser parser(argc, argv.data(), "fuzz", "[options] file(s)");
  const std::string model = parser.get("--model", "<file> Model file (.kavra or legacy .nb)", "");
  const std::string nb = parser.get("--nb", "<file> legacy model", "");
  const std::string meta = parser.get("--meta", "<file> metafile", "");
  const std::string fm = parser.get("--fm", "format, < camera | img | file >", "");
  const bool vis = parser.has("--vis", "show");
  (void)fm;
  (void)vis;
  const std::string& positional = parser.get();
  (void)positional;
  const std::string illegal = parser.illegal_options();
  KAVRA_FUZZ_CHECK(illegal == parser.illegal_options());  // the same list when asked again
  KAVRA_FUZZ_CHECK(illegal.size() <= bytes.size() + args.size());
  const std::string help = parser.help();
  KAVRA_FUZZ_CHECK(help.find("usage: kavra_fuzz [options] file(s)\n") != std::string::npos);

  // The checks settle the paths; on success the model is set and nb is empty.
  std::string m = model, n = nb, t = meta;
  const std::string error = morvane::kavra::model_arg_error(m, n, t, parser.get("--dir", "<dir> folder", ""));
  if (error.empty()) {
    KAVRA_FUZZ_CHECK(!m.empty() && n.empty());
  } else {
    KAVRA_FUZZ_CHECK(error.rfind("Error: ", 0) == 0);
  }
  return 0;
}
