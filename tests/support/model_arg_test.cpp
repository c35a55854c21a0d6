// Model argument check: resolution of model and metafile, default files, and every error exit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "arg_parser.hpp"
#include "child_process.hpp"

namespace morvane::kavra {
namespace {

using kavra_test::ChildResult;
using kavra_test::kReturned;

// One run of the argument check: the files to create, the four arguments, and the exact status and
// texts expected. A status of kReturned means the check came back to its caller instead of ending
// the process.
struct Case {
  const char* what;
  std::vector<std::string> files;  // created in the working directory; a trailing '/' makes a directory
  std::string model, nb, meta, dir;
  int status;
  std::string out;  // "model|nb|meta" on return
  std::string err;
};

class ModelArg : public ::testing::Test {
 protected:
  // Runs the check in a child working in a fresh directory that holds `files`.
  ChildResult run(const Case& c) {
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable
    // string of its own.
    std::string tmpl = ::testing::TempDir() + "kavra_model_arg_XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) return {};
    const std::string root = tmpl + "/";
    // Entries are created in the listed order, so a directory must come before its contents:
    // "models/" first, then "models/model.kavra". An entry must not be empty, because back() is
    // called on it.
    for (const std::string& f : c.files) {
      const std::string path = root + f;
      if (f.back() == '/') ::mkdir(path.c_str(), 0755);
      else std::ofstream(path) << "x";
    }
    // The check ends the process on an error and the test changes the working directory. Both
    // happen in a child, so the test process keeps running, and in its own directory.
    const ChildResult r = kavra_test::run_in_child([&] {
      // No case expects 90, so a failed chdir shows up as a status mismatch and cannot pass for a
      // result of the check.
      if (::chdir(root.c_str()) != 0) ::_exit(90);
      // The check rewrites these three strings, for example by moving a name given through nb into
      // model, so it works on copies and the case stays constant.
      std::string model = c.model, nb = c.nb, meta = c.meta;
      validate_model_arg(model, nb, meta, c.dir);
      // Reached when the check returns, which is why the error cases expect empty output. A legacy
      // model given through nb prints "det.nb||det.json": the name has moved to model and nb is
      // empty.
      std::cout << model << '|' << nb << '|' << meta;
    });
    // Remove files before directories.
    for (auto it = c.files.rbegin(); it != c.files.rend(); ++it) ::remove((root + *it).c_str());
    ::rmdir(root.c_str());
    return r;
  }
};

// The cases also pin the order of the checks. The clash of -m and --nb is reported even when
// neither file exists, and a missing model file is reported before the complaint about a metafile.
// Defaults are tried as model.kavra, then model.nb, first in the current directory and then behind
// dir, so a local model.nb wins over models/model.kavra. dir is put in front of the name with
// nothing between, so "models" gives "modelsmodel.kavra".
TEST_F(ModelArg, Cases) {
  const Case cases[] = {
      {"kavra model", {"det.kavra"}, "det.kavra", "", "", "", kReturned, "det.kavra||", ""},
      {"legacy model through nb",
       {"det.nb", "det.json"},
       "",
       "det.nb",
       "det.json",
       "",
       kReturned,
       "det.nb||det.json",
       ""},
      {"kavra model through nb", {"det.kavra"}, "", "det.kavra", "", "", kReturned, "det.kavra||", ""},
      {"legacy model, metafile missing",
       {"det.nb"},
       "",
       "det.nb",
       "det.json",
       "",
       1,
       "",
       "Error: can't find meta file: det.json\n"},
      {"model and nb together",
       {"a.kavra", "b.nb"},
       "a.kavra",
       "b.nb",
       "",
       "",
       1,
       "",
       "Error: -m and --nb options cannot be specified together\n"},
      {"model and nb together, no files",
       {},
       "a.kavra",
       "b.nb",
       "",
       "",
       1,
       "",
       "Error: -m and --nb options cannot be specified together\n"},
      {"kavra model with a metafile",
       {"a.kavra", "a.json"},
       "a.kavra",
       "",
       "a.json",
       "",
       1,
       "",
       "Error: Kavra models don't require a metafile\n"},
      {"other model without metafile",
       {"x.onnx"},
       "x.onnx",
       "",
       "",
       "",
       1,
       "",
       "Error: metafile required for non-Kavra models\n"},
      {"extension compared case-sensitively",
       {"m.KAVRA"},
       "m.KAVRA",
       "",
       "",
       "",
       1,
       "",
       "Error: metafile required for non-Kavra models\n"},
      {"model file missing",
       {"x.json"},
       "gone.kavra",
       "",
       "x.json",
       "",
       1,
       "",
       "Error: can't find model file: gone.kavra\n"},
      {"model names a directory",
       {"m.kavra/"},
       "m.kavra",
       "",
       "",
       "",
       1,
       "",
       "Error: model 'm.kavra' is a directory\n"},
      {"default legacy model",
       {"model.nb", "model.json"},
       "",
       "",
       "",
       "",
       kReturned,
       "model.nb||model.json",
       ""},
      {"default legacy model keeps the caller's metafile",
       {"model.nb", "other.json"},
       "",
       "",
       "other.json",
       "",
       kReturned,
       "model.nb||other.json",
       ""},
      {"default kavra model comes first",
       {"model.kavra", "model.nb", "model.json"},
       "",
       "",
       "",
       "",
       kReturned,
       "model.kavra||",
       ""},
      {"default in dir",
       {"models/", "models/model.kavra"},
       "",
       "",
       "",
       "models/",
       kReturned,
       "models/model.kavra||",
       ""},
      {"current directory before dir",
       {"model.nb", "model.json", "models/", "models/model.kavra"},
       "",
       "",
       "",
       "models/",
       kReturned,
       "model.nb||model.json",
       ""},
      {"default legacy model in dir",
       {"models/", "models/model.nb", "models/model.json"},
       "",
       "",
       "",
       "models/",
       kReturned,
       "models/model.nb||models/model.json",
       ""},
      {"dir joined without separator",
       {"models/", "models/model.kavra"},
       "",
       "",
       "",
       "models",
       1,
       "",
       "Error: can't find model file: modelsmodel.kavra\n"},
      {"dir joined without separator finds the joined name",
       {"modelsmodel.nb", "modelsmodel.json"},
       "",
       "",
       "",
       "models",
       kReturned,
       "modelsmodel.nb||modelsmodel.json",
       ""},
      {"no default file", {}, "", "", "", "", 1, "", "Error: can't find model file: model.kavra\n"},
      {"no default file in dir either",
       {"models/"},
       "",
       "",
       "",
       "models/",
       1,
       "",
       "Error: can't find model file: models/model.kavra\n"},
      {"default legacy model, metafile missing",
       {"model.nb"},
       "",
       "",
       "",
       "",
       1,
       "",
       "Error: can't find meta file: model.json\n"},
  };
  for (const Case& c : cases) {
    const ChildResult r = run(c);
    // A child that did not end normally stops the whole table here, since its status and output
    // could not be compared sensibly.
    ASSERT_TRUE(r.exited) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    // Standard error is compared whole, so a successful case also proves that nothing was printed
    // there.
    EXPECT_EQ(r.err, c.err) << c.what;
  }
}

}  // namespace
}  // namespace morvane::kavra
