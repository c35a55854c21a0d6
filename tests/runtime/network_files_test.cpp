// Network model files: every bad-file case gives one error line naming the file and the reason
// and leaves the network empty; arbitrary bytes never crash; kavra_pack writes what loads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "kavra/network.hpp"
#include "network_test_util.hpp"

namespace morvane::kavra {
namespace {

using namespace testing_util;
using nlohmann::json;

// The bad-file cases start from this one good model and metafile and spoil a single thing, so the
// expected message can only come from that change. The helpers below write the spoilt file into
// the case's directory and return the pair of paths for Network::load_model.
const char* const kBase = "norm_nhwc_nchw";  // input "image" [1,3,2,3] nchw float; output "out"

// Parsed anew on each call, so an edit made for one case cannot reach the next.
json base_meta() { return json::parse(read_text(model_path(std::string(kBase) + ".json"))); }

// An empty meta means that no metafile is given and the metadata has to come from inside the model
// file.
struct Paths {
  std::string model, meta;
};

// .nb from the generated model with a metafile edited by `edit`.
Paths nb_with(const TempDir& dir, const std::function<void(json&)>& edit) {
  json m = base_meta();
  edit(m);
  write_text(dir.file("m.json"), m.dump());
  return {model_path(std::string(kBase) + ".nb"), dir.file("m.json")};
}

// Takes raw text rather than an edit, because a dumped json value is always valid JSON and could
// not produce the "not JSON" cases.
Paths nb_with_text(const TempDir& dir, const std::string& text) {
  write_text(dir.file("m.json"), text);
  return {model_path(std::string(kBase) + ".nb"), dir.file("m.json")};
}

// With with_meta the good metafile goes along, so the model bytes are the only thing wrong;
// without it the metadata must be found in the bytes themselves.
Paths model_bytes(const TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes,
                  bool with_meta) {
  write_bytes(dir.file(name), bytes);
  return {dir.file(name), with_meta ? model_path(std::string(kBase) + ".json") : ""};
}

std::vector<uint8_t> base_onnx() { return read_bytes(model_path(std::string(kBase) + ".nb")); }

// One row of the table. make runs inside the test and not when the table is built, so each case
// writes into its own directory. All texts in says must appear in the one error line.
struct BadCase {
  const char* what;
  std::function<Paths(const TempDir&)> make;
  std::vector<std::string> says;  // besides the file name
  bool names_meta;                // the message names the metafile rather than the model
};

std::vector<BadCase> bad_cases() {
  return {
      {"model missing",
       [](const TempDir& d) {
         return Paths{d.file("missing.nb"), model_path("norm_nhwc_nchw.json")};
       },
       {"not found"},
       false},
      {"model missing, UTF-8 name",
       [](const TempDir& d) {
         // The test looks for this path in the message, so the non-ASCII bytes must come through
         // unchanged.
         return Paths{d.file("模型.nb"), model_path("norm_nhwc_nchw.json")};
       },
       {"not found"},
       false},
      {"model is a directory",
       [](const TempDir& d) {
         return Paths{d.path(), model_path("norm_nhwc_nchw.json")};
       },
       {"is a directory"},
       false},
      // A FIFO would block the read for ever.
      {"model is a FIFO",
       [](const TempDir& d) {
         ::mkfifo(d.file("fifo.nb").c_str(), 0600);
         return Paths{d.file("fifo.nb"), model_path("norm_nhwc_nchw.json")};
       },
       {"is not a regular file"},
       false},
      {"metafile is a FIFO",
       [](const TempDir& d) {
         ::mkfifo(d.file("fifo.json").c_str(), 0600);
         // The model is good here and the metafile is the FIFO, so the message has to name the
         // metafile.
         return Paths{model_path("norm_nhwc_nchw.nb"), d.file("fifo.json")};
       },
       {"is not a regular file"},
       true},
      {"empty model",
       [](const TempDir& d) { return model_bytes(d, "e.nb", {}, true); },
       {"not an ONNX model"},
       false},
      {"text as model",
       [](const TempDir& d) {
         return model_bytes(d, "t.nb", {'h', 'e', 'l', 'l', 'o', '\n'}, true);
       },
       {"not an ONNX model"},
       false},
      {"truncated model",
       [](const TempDir& d) {
         std::vector<uint8_t> b = base_onnx();
         // The start of the file is still genuine ONNX; only the later half is gone, so a check of
         // the first bytes alone would not notice.
         b.resize(b.size() / 2);
         return model_bytes(d, "half.nb", b, true);
       },
       {"not an ONNX model"},
       false},
      {"metafile given as model",
       [](const TempDir& d) {
         // The same text is valid as a metafile, and a good metafile is passed as well, so the
         // error must blame the model argument.
         const std::string t = read_text(model_path("norm_nhwc_nchw.json"));
         return model_bytes(d, "j.nb", std::vector<uint8_t>(t.begin(), t.end()), true);
       },
       {"not an ONNX model"},
       false},
      {"model ONNX Runtime refuses",  // ir_version 8 and an empty graph, no opset
       [](const TempDir& d) {
         // This gets past the "not an ONNX model" check and is refused by ONNX Runtime, whose own
         // reason, here about the opset, must be carried into the line.
         return model_bytes(d, "g.nb", {0x08, 0x08, 0x3a, 0x00}, true);
       },
       {"ONNX Runtime cannot load it", "opset"},
       false},
      {"kavra without metadata",
       [](const TempDir& d) { return model_bytes(d, "plain.kavra", base_onnx(), false); },
       {"no kavra metadata"},
       false},
      {"kavra metadata not JSON",
       [](const TempDir& d) {
         // The list is never closed, so parsing the entry fails. The metadata sits inside the
         // model file, so the message names the model and not a metafile.
         return model_bytes(d, "bad.kavra", with_kavra_entry(base_onnx(), "{\"inputs\": ["), false);
       },
       {"kavra metadata: not JSON"},
       false},
      {"kavra metadata of the wrong kind",
       [](const TempDir& d) {
         // Valid JSON, but an array at the top level, which must be told apart from text that does
         // not parse.
         return model_bytes(d, "arr.kavra", with_kavra_entry(base_onnx(), "[1, 2]"), false);
       },
       {"kavra metadata: expected a JSON object"},
       false},
      {"metafile missing",
       [](const TempDir& d) {
         return Paths{model_path("norm_nhwc_nchw.nb"), d.file("none.json")};
       },
       {"not found"},
       true},
      {"metafile not JSON",
       [](const TempDir& d) { return nb_with_text(d, "inputs: image"); },
       {"not JSON"},
       true},
      {"metafile empty", [](const TempDir& d) { return nb_with_text(d, ""); }, {"not JSON"}, true},
      {"inputs missing",
       [](const TempDir& d) { return nb_with(d, [](json& m) { m.erase("inputs"); }); },
       {"inputs: missing"},
       true},
      {"outputs not a list",
       [](const TempDir& d) { return nb_with(d, [](json& m) { m["outputs"] = json::object(); }); },
       {"outputs: expected a list"},
       true},
      {"entry not an object",
       [](const TempDir& d) { return nb_with(d, [](json& m) { m["inputs"][0] = 3; }); },
       {"inputs[0]: expected an object"},
       true},
      {"shape of the wrong type",
       [](const TempDir& d) { return nb_with(d, [](json& m) { m["inputs"][0]["shape"] = "1,2,3,3"; }); },
       {"inputs[0].shape: expected a list of positive integers"},
       true},
      {"shape with a zero",
       [](const TempDir& d) { return nb_with(d, [](json& m) { m["inputs"][0]["shape"][1] = 0; }); },
       {"inputs[0].shape: expected a list of positive integers"},
       true},
      {"shape with a fraction",
       [](const TempDir& d) { return nb_with(d, [](json& m) { m["inputs"][0]["shape"][1] = 2.5; }); },
       {"inputs[0].shape"},
       true},
      {"name of the wrong type",
       [](const TempDir& d) { return nb_with(d, [](json& m) { m["inputs"][0]["name"] = 1; }); },
       {"inputs[0].name: expected a string"},
       true},
      {"layout of the wrong type",
       [](const TempDir& d) { return nb_with(d, [](json& m) { m["inputs"][0]["layout"] = 2; }); },
       {"inputs[0].layout"},
       true},
      {"unknown layout",
       [](const TempDir& d) { return nb_with(d, [](json& m) { m["outputs"][0]["layout"] = "nwhc"; }); },
       {"outputs[0].layout"},
       true},
      {"unknown data type",
       [](const TempDir& d) { return nb_with(d, [](json& m) { m["inputs"][0]["data_type"] = "float64"; }); },
       {"inputs[0].data_type"},
       true},
      {"format not text",
       [](const TempDir& d) { return nb_with(d, [](json& m) { m["inputs"][0]["format"] = json::array(); }); },
       {"inputs[0].format: expected a string"},
       true},
      {"mean of the wrong type",
       [](const TempDir& d) { return nb_with(d, [](json& m) { m["inputs"][0]["mean"] = "10"; }); },
       {"inputs[0].mean"},
       true},
      {"std of zero",
       [](const TempDir& d) { return nb_with(d, [](json& m) { m["inputs"][0]["std"] = 0; }); },
       {"inputs[0].std: values must not be 0"},
       true},
      {"mean on an output",
       [](const TempDir& d) { return nb_with(d, [](json& m) { m["outputs"][0]["mean"] = 1; }); },
       {"outputs[0]: unknown field \"mean\""},
       true},
      {"misspelt field",
       [](const TempDir& d) { return nb_with(d, [](json& m) { m["inputs"][0]["sdt"] = 1; }); },
       {"inputs[0]: unknown field \"sdt\""},
       true},
      {"scale on a float tensor",
       [](const TempDir& d) { return nb_with(d, [](json& m) { m["outputs"][0]["scale"] = 0.5; }); },
       {"outputs[0]: scale and zero_point need an integer data_type"},
       true},
      {"zero point out of range",
       [](const TempDir& d) { return nb_with(d, [](json& m) { m["inputs"][0]["zero_point"] = 300; }); },
       {"inputs[0].zero_point"},
       true},
      {"layout with three entries",
       [](const TempDir& d) { return nb_with(d, [](json& m) {
                                // 1 * 2 * 9 is 18 elements, as many as the model's 1 * 3 * 2 * 3,
                                // so the number of entries is at fault and not the size.
                                m["inputs"][0]["shape"] = {1, 2, 9};
                              }); },
       {"four entries"},
       true},
      {"more outputs than the model",
       [](const TempDir& d) { return nb_with(d, [](json& m) { m["outputs"].push_back(m["outputs"][0]); }); },
       {"does not fit model", "metadata lists 2 outputs, the model has 1"},
       true},
      {"no inputs",
       [](const TempDir& d) { return nb_with(d, [](json& m) { m["inputs"] = json::array(); }); },
       {"metadata lists 0 inputs, the model has 1"},
       true},
      {"shape not the model's",
       [](const TempDir& d) { return nb_with(d, [](json& m) {
                                m["inputs"][0]["shape"] = {1, 2, 4, 3};
                              }); },
       {"inputs[0] \"image\": shape [1, 2, 4, 3] does not match the model's [1, 3, 2, 3]"},
       true},
      {"output shape not the model's",
       [](const TempDir& d) { return nb_with(d, [](json& m) {
                                // Again 18 elements, as in the model's [1, 3, 2, 3], so comparing
                                // element counts would not find the swapped dimensions.
                                m["outputs"][0]["shape"] = {1, 2, 3, 3};
                              }); },
       {"outputs[0] \"out\": shape [1, 2, 3, 3] does not match"},
       true},
      {"name not the model's",
       [](const TempDir& d) { return nb_with(d, [](json& m) { m["inputs"][0]["name"] = "img"; }); },
       {"inputs[0] \"image\": name \"img\" is not the model's \"image\""},
       true},
      {"mean count not the channels",
       [](const TempDir& d) { return nb_with(d, [](json& m) {
                                // A braced list of plain numbers becomes a JSON array, here of two
                                // means where the input has three channels.
                                m["inputs"][0]["mean"] = {1, 2};
                              }); },
       {"mean: 2 values for 3 channel(s)"},
       true},
      {"dynamic model shape left open",
       [](const TempDir& d) {
         // The base model has a fixed shape and cannot bring up this message, so this case uses
         // db_map, whose dynamic dimensions only the metadata can settle.
         json m = json::parse(read_text(model_path("db_map.json")));
         m["inputs"][0].erase("shape");
         write_text(d.file("m.json"), m.dump());
         return Paths{model_path("db_map.nb"), d.file("m.json")};
       },
       {"inputs[0] \"x\": shape: required, the model's shape [?, 3, ?, ?] is dynamic"},
       true},
  };
}

// Each case loads a good model, then the bad pair into the same Network, and checks the return
// value, the single error line and the emptied network.
TEST(NetworkFiles, EveryBadFileGivesOneLineAndAnEmptyNetwork) {
  for (const BadCase& c : bad_cases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const Paths p = c.make(dir);
    Network net;
    // A good model first: the failed load must leave nothing of it behind.
    ASSERT_TRUE(net.load_model(model_path("two_io.kavra"), ""));
    // Starts as true, so the check below fails if the lambda never sets it.
    bool ok = true;
    const std::string err = capture_stderr([&] { ok = net.load_model(p.model, p.meta); });
    EXPECT_FALSE(ok);
    // Exactly one newline means one complete line: neither a second message nor one without its
    // end.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // rfind with position 0 matches only at the start, so nothing may come before the prefix.
    EXPECT_EQ(err.rfind("Error: ", 0), 0u) << err;
    // The quoted path is compared whole, and the word before it tells which of the two arguments
    // is blamed.
    const std::string named = c.names_meta ? "metafile '" + p.meta + "'" : "model '" + p.model + "'";
    EXPECT_NE(err.find(named), std::string::npos) << err;
    for (const std::string& s : c.says)
      EXPECT_NE(err.find(s), std::string::npos) << "want: " << s << "\ngot: " << err;
    EXPECT_TRUE(net.inputs().empty());
    EXPECT_TRUE(net.outputs().empty());
    // Set KAVRA_SHOW_ERRORS to read the messages of all cases in the test output.
    if (std::getenv("KAVRA_SHOW_ERRORS")) std::cout << err;
    // With nothing loaded predict must return false; its message is captured only to keep it out
    // of the test output.
    capture_stderr([&] { EXPECT_FALSE(net.predict()); });
  }
}

// Truncations and flipped bytes of a .kavra and a .nb: load and predict may fail, never crash.
TEST(NetworkFiles, DamagedFilesNeverCrash) {
  TempDir dir;
  const std::vector<uint8_t> kavra = read_bytes(model_path("two_io.kavra"));
  const std::vector<uint8_t> nb = read_bytes(model_path("two_io.nb"));
  ASSERT_FALSE(kavra.empty());
  // The fixed seed and the direct use of rng(), without a library distribution, give the same
  // damage on each run, so a crash can be repeated.
  std::mt19937 rng(1234);
  int loaded = 0;
  // Writes the bytes and tries to load them, then runs the model if that works. Neither result is
  // checked, since damaged input may fail or succeed; reaching the end is the test.
  auto attempt = [&](const std::vector<uint8_t>& bytes, bool with_meta) {
    const std::string path = dir.file(with_meta ? "f.nb" : "f.kavra");
    write_bytes(path, bytes);
    Network net;
    capture_stderr([&] {
      if (net.load_model(path, with_meta ? model_path("two_io.json") : "")) {
        ++loaded;
        // The inputs are written before the run, so the buffers set up from damaged shapes are
        // really used.
        for (Tensor& t : net.inputs()) std::fill_n(static_cast<uint8_t*>(t.data()), t.size(), uint8_t{1});
        net.predict();
      }
    });
  };
  // Prefixes of 0, 3, 6 and so on bytes; n stays below the full size, so each of these files is
  // cut short and the first is empty.
  for (size_t n = 0; n < kavra.size(); n += 3)
    attempt(std::vector<uint8_t>(kavra.begin(), kavra.begin() + n), false);
  for (int i = 0; i < 300; ++i) {
    // Odd rounds damage the .nb and even ones the .kavra, with one to three bytes overwritten:
    // round 0 changes one byte of the .kavra, round 5 three of the .nb.
    const bool use_nb = i % 2 == 1;
    std::vector<uint8_t> b = use_nb ? nb : kavra;
    // The right side of an assignment is evaluated first since C++17, so the new value is drawn
    // before the position and the sequence stays fixed.
    for (int k = 0; k < 1 + i % 3; ++k) b[rng() % b.size()] = static_cast<uint8_t>(rng());
    attempt(b, use_nb);
  }
  std::vector<uint8_t> noise(4096);
  for (uint8_t& x : noise) x = static_cast<uint8_t>(rng());
  attempt(noise, false);
  attempt(noise, true);
  // Without this the test would also pass if each damaged file were turned away at loading and
  // predict never ran.
  EXPECT_GT(loaded, 0);  // some flips fall on bytes that do not matter
}

// Builds a shell command. KAVRA_EMULATOR is put in front when it is not empty, and each argument
// is wrapped in single quotes so that blanks survive; an argument must therefore not contain a
// single quote itself.
std::string pack_command(const std::vector<std::string>& args) {
  std::string cmd = KAVRA_EMULATOR;
  if (!cmd.empty()) cmd += ' ';
  cmd += std::string(KAVRA_BINARY_DIR) + "/runtime/tools/kavra_pack";
  for (const std::string& a : args) cmd += " '" + a + "'";
  return cmd;
}

// std::system returns a wait status and not the exit code, so it is unpacked here; a shell that
// did not exit normally gives -1, which no test expects.
int run(const std::string& cmd) {
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(KavraPack, WritesTheGeneratorsBytesAndReplacesAnOldEntry) {
  TempDir dir;
  const std::string out = dir.file("p.kavra");
  ASSERT_EQ(run(pack_command({model_path("db_map.nb"), model_path("db_map.json"), out})), 0);
  // The comparison is byte for byte, so the tool must place and write the metadata entry exactly
  // as the stored db_map.kavra has it.
  EXPECT_EQ(read_bytes(out), read_bytes(model_path("db_map.kavra")));

  // Packing a .kavra again keeps one entry: the new one.
  json m = json::parse(read_text(model_path("db_map.json")));
  // A changed format tells the new entry from the old one, both in the bytes and after loading.
  m["outputs"][0]["format"] = "db repacked=1";
  write_text(dir.file("m2.json"), m.dump());
  const std::string out2 = dir.file("p2.kavra");
  // The input is the file packed above, which already carries an entry.
  ASSERT_EQ(run(pack_command({out, dir.file("m2.json"), out2})), 0);
  // The expected bytes are built from the plain .nb with the new entry only, so an old entry left
  // in the output would make the two differ.
  EXPECT_EQ(read_bytes(out2), with_kavra_entry(read_bytes(model_path("db_map.nb")), m.dump()));
  Network net;
  ASSERT_TRUE(net.load_model(out2, ""));
  EXPECT_EQ(net.outputs()[0].format(), "db repacked=1");
}

// Exit code 1 stands for input that was refused and 2 for a wrong number of arguments.
TEST(KavraPack, RefusesMetadataThatDoesNotFit) {
  TempDir dir;
  json m = base_meta();
  m["inputs"][0]["shape"] = {1, 5, 5, 3};
  write_text(dir.file("bad.json"), m.dump());
  const std::string out = dir.file("x.kavra");
  // The redirection is added after the quoted arguments, so the shell acts on it and the message
  // can be read back from the file.
  EXPECT_EQ(run(pack_command({model_path("norm_nhwc_nchw.nb"), dir.file("bad.json"), out}) + " 2>" +
                dir.file("err")),
            1);
  EXPECT_NE(read_text(dir.file("err")).find("does not match the model's [1, 3, 2, 3]"), std::string::npos)
      << read_text(dir.file("err"));
  // A refusal must leave no output file behind that could be taken for a packed model.
  EXPECT_FALSE(std::ifstream(out).good());
  EXPECT_EQ(run(pack_command({model_path("norm_nhwc_nchw.json"), model_path("norm_nhwc_nchw.json"), out}) +
                " 2>/dev/null"),
            1);
  // Only one argument is given, so this is a usage error and no file is at fault.
  EXPECT_EQ(run(pack_command({model_path("norm_nhwc_nchw.nb")}) + " 2>/dev/null"), 2);
}

// The names of everything under `dir`, relative to it, sorted.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    names.push_back(std::filesystem::relative(e.path(), dir).string());
  // Directory iteration has no defined order, so the names are sorted before they are compared
  // with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// ONNX Runtime's usage telemetry would leave a device id and a database in the home directory and
// its logs in the temporary one; kavra_pack turns it off even when the environment asks for it.
TEST(KavraPack, LeavesNothingInTheHomeOrTemporaryDirectory) {
  TempDir dir;
  // Separate directories for home, temporary files and work show where a stray file was written.
  for (const char* sub : {"home", "tmp", "work"}) std::filesystem::create_directory(dir.file(sub));
  // The command runs from the work directory, so the model paths and the path of the tool must be
  // absolute, while the relative output name lands in work.
  const std::string env = "cd '" + dir.file("work") + "' && env HOME='" + dir.file("home") + "' TMPDIR='" +
                          dir.file("tmp") + "' ORT_DISABLE_TELEMETRY=0 ";
  ASSERT_EQ(run(env + pack_command({model_path("db_map.nb"), model_path("db_map.json"), "p.kavra"})), 0);
  // The whole tree is listed, so a leftover helper file next to the output would fail this as
  // well.
  EXPECT_EQ(entries(dir.file("work")), std::vector<std::string>{"p.kavra"});
  EXPECT_EQ(entries(dir.file("home")), std::vector<std::string>{});
  EXPECT_EQ(entries(dir.file("tmp")), std::vector<std::string>{});
}

}  // namespace
}  // namespace morvane::kavra
