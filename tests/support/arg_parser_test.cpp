// Command-line parser: option lookup, help layout, illegal options and the exits of check_help.
#include "arg_parser.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "child_process.hpp"

namespace morvane::kavra {
namespace {

using kavra_test::ChildResult;
using kavra_test::kReturned;
using kavra_test::run_in_child;

// argv storage for one parser.
struct Argv {
  // The pointers must come from the member, because the parameter of the same name has been moved
  // from. They point into the strings of `words`, so `words` must not change afterwards, and a
  // copied Argv would still point into the strings of its source. The closing null pointer mirrors
  // a real argv and is not counted in argc.
  explicit Argv(std::vector<std::string> words) : words(std::move(words)) {
    for (auto& w : this->words) ptrs.push_back(w.data());
    ptrs.push_back(nullptr);
    argc = static_cast<int>(this->words.size());
  }
  std::vector<std::string> words;
  std::vector<char*> ptrs;
  int argc;
};

std::string blanks(size_t n) { return std::string(n, ' '); }

// The text detection program's option phase.
void ocr_main(std::vector<std::string> args) {
  args.insert(args.begin(), "./kavra_ppocr");
  Argv a(args);
  ArgParser p(a.argc, a.ptrs.data(), "ocr", "[options] file(s)");
  p.get("--det_model", "<file> Model file (.kavra or legacy .nb)", "");
  p.get("--rec_model", "<file> Model file (.kavra or legacy .nb)", "");
  p.get("--fm", "format, < camera | img | video file >", "");
  p.get("--sp", "specify parameter match with the format,< camera index | img path | video path >", "");
  p.get("--vis", "show the reslut", "false");
  p.check_help("--help", "Show help", "");
}

const std::string kOcrHelp =
    "ocr\n"
    "usage: ./kavra_ppocr [options] file(s)\n" +
    blanks(4) + "--det_model" + blanks(1) + "<file>" + blanks(2) + "Model file (.kavra or legacy .nb)\n" +
    blanks(4) + "--rec_model" + blanks(1) + "<file>" + blanks(2) + "Model file (.kavra or legacy .nb)\n" +
    blanks(4) + "--fm" + blanks(16) + "format, < camera | img | video file >\n" + blanks(4) + "--sp" +
    blanks(16) + "specify parameter match with the format,< camera index | img path | video path >\n" +
    blanks(4) + "--vis" + blanks(15) + "show the reslut" + " [" + "false" + "] " + "\n" + blanks(4) +
    "--help" + blanks(14) + "Show help\n" + "\n";

// check_help ends the process, so it runs in a child; called directly it would end the test
// program. Requested help goes to standard error with status 0.
TEST(ArgParserHelp, WorkedExampleByteForByte) {
  const ChildResult r = run_in_child([] { ocr_main({"--help"}); });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, kOcrHelp);
  EXPECT_EQ(r.out, "");
}

TEST(ArgParserHelp, WorkedExampleIllegalOption) {
  const ChildResult r = run_in_child([] { ocr_main({"--fm", "img", "--sp", "0", "--x"}); });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Illegal option(s): --x \n" + kOcrHelp);
}

// A two-option main that prints what it read, then the positional arguments.
void small_main(std::vector<std::string> args) {
  args.insert(args.begin(), "prog");
  Argv a(args);
  ArgParser p(a.argc, a.ptrs.data(), "", "[options] file(s)");
  // Every option must be read before check_help, which reports the dashed words that no get() has
  // claimed.
  const std::string fm = p.get("--fm", "format", "");
  const std::string sp = p.get("--sp", "<src> source", "none");
  p.check_help("--help", "Show help", "more");
  std::cout << "fm=" << fm << " sp=" << sp << " pos=";
  // get() without arguments returns the next positional argument, and an empty string when none is
  // left. An empty argument therefore ends the loop too, and the words after it are not printed.
  for (;;) {
    const std::string& next = p.get();
    if (next.empty()) break;
    std::cout << next << ',';
  }
}

// The widest entry here is "--sp <src>" with 10 characters, so the descriptions start after 12.
// The closing "more" is the third argument of check_help; the first help text has an empty line in
// its place.
const std::string kSmallHelp = "usage: prog [options] file(s)\n" + blanks(4) + "--fm" + blanks(8) +
                               "format\n" + blanks(4) + "--sp <src>  source [none] \n" + blanks(4) +
                               "--help" + blanks(6) + "Show help\n" + "more\n";

// Up to the last option that was read, any unclaimed word is illegal, dashed or not: "--bogus x
// --sp 0" reports both "--bogus" and "x". After it only dashed words are illegal, and the first
// other word starts the positional arguments: "-v --w pos -z" reports "-v" and "--w" but not "-z".
// An option takes the next word as its value even if that is an option too: "--fm --sp 0" gives fm
// "--sp", and sp still reads 0. A request for help wins over illegal options.
TEST(ArgParserCheckHelp, Cases) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string illegal;  // list after "Illegal option(s): " when status is 1
    std::string out;      // what the main read, when it went on
  } cases[] = {
      {{}, kReturned, "", "fm= sp=none pos="},
      {{"--fm", "img", "--sp", "0"}, kReturned, "", "fm=img sp=0 pos="},
      {{"--fm"}, kReturned, "", "fm= sp=none pos="},
      {{"--fm", "--sp", "0"}, kReturned, "", "fm=--sp sp=0 pos="},
      {{"--sp", "0", "--fm"}, kReturned, "", "fm= sp=0 pos="},
      {{"--fm", "img", "--sp", "x", "extra", "--bogus"}, kReturned, "", "fm=img sp=x pos=extra,--bogus,"},
      {{"--fm", "img", "--sp", "x", "", "-v"}, kReturned, "", "fm=img sp=x pos="},
      {{"--fm", "a", "--fm", "b"}, 1, "--fm ", ""},
      {{"--fm=img"}, 1, "--fm=img ", ""},
      {{"file.jpg", "--fm", "img", "--sp", "x"}, 1, "file.jpg ", ""},
      {{"--fm", "img", "--bogus", "x", "--sp", "0"}, 1, "--bogus x ", ""},
      {{"--fm", "img", "--sp", "0", "-v"}, 1, "-v ", ""},
      {{"--fm", "img", "--sp", "0", "-v", "--w", "pos", "-z"}, 1, "-v --w ", ""},
      {{"-x"}, 1, "-x ", ""},
      {{"--FM", "img"}, 1, "--FM ", ""},
      {{"--fm", "--help"}, 0, "", ""},
      {{"--bogus", "--help"}, 0, "", ""},
      {{"--help", "--bogus"}, 0, "", ""},
  };
  for (const auto& c : cases) {
    // Names the case in a failure message; the quotes keep an empty argument visible.
    std::string shown;
    for (const auto& a : c.args) shown += "'" + a + "' ";
    const ChildResult r = run_in_child([&] { small_main(c.args); });
    ASSERT_TRUE(r.exited) << shown;
    EXPECT_EQ(r.status, c.status) << shown;
    // kReturned means that the function came back instead of exiting, so only then is there output
    // from the main to compare.
    if (c.status == kReturned) {
      EXPECT_EQ(r.err, "") << shown;
      EXPECT_EQ(r.out, c.out) << shown;
    } else if (c.status == 1) {
      EXPECT_EQ(r.err, "Illegal option(s): " + c.illegal + "\n" + kSmallHelp) << shown;
    } else {
      EXPECT_EQ(r.err, kSmallHelp) << shown;
    }
  }
}

// A help text that begins with a closed <word> is split: the word becomes the parameter, with a
// blank in front so that it can follow the name directly, and blanks after it are dropped. An
// unclosed "<", or one further on, leaves the whole text as the description.
TEST(ArgParser, OptionSplitsItsHelpText) {
  const struct {
    const char* help;
    const char* param;
    const char* description;
  } cases[] = {
      {"<file> Model file (.kavra or legacy .nb)", " <file>", "Model file (.kavra or legacy .nb)"},
      {"<file>    spaced", " <file>", "spaced"},
      {"<file>x", " <file>", "x"},
      {"<a b> c", " <a b>", "c"},
      {"format, < camera | img | video file >", "", "format, < camera | img | video file >"},
      {"<unclosed word", "", "<unclosed word"},
      {"", "", ""},
      // Nothing but blanks after the word: empty description.
      {"<file>", " <file>", ""},
      {"<file>   ", " <file>", ""},
  };
  for (const auto& c : cases) {
    const ArgParser::Opt o("--m", c.help, "d");
    EXPECT_EQ(o.name, "--m");
    EXPECT_EQ(o.param, c.param) << c.help;
    EXPECT_EQ(o.description, c.description) << c.help;
    EXPECT_EQ(o.default_value, "d");
  }
}

// The listing keeps the text and default of the first call, but each call returns its own default
// when the option is absent: the second "--b" gives "4" while the help shows [3]. In the last line
// of the help, two of the three blanks after "<v>" are the column gap and the third stands before
// the bracket.
TEST(ArgParser, FirstRegistrationDecidesTheListing) {
  Argv a({"prog", "--a", "x"});
  ArgParser p(a.argc, a.ptrs.data(), "t", "u");
  EXPECT_EQ(p.get("--a", "first", "1"), "x");
  EXPECT_EQ(p.get("--a", "second", "2"), "x");
  EXPECT_EQ(p.get("--b", "<v>   ", "3"), "3");
  EXPECT_EQ(p.get("--b", "other", "4"), "4");
  EXPECT_EQ(p.help(), "t\nusage: prog u\n    --a      first [1] \n    --b <v>   [3] \n");
}

TEST(ArgParser, HasConsumesWithoutValue) {
  Argv a({"prog", "-q", "file"});
  ArgParser p(a.argc, a.ptrs.data(), "", "u");
  EXPECT_TRUE(p.has("-q", "quiet"));
  EXPECT_FALSE(p.has("-z", "other"));
  EXPECT_EQ(p.illegal_options(), "");
  // get("-q", ...) would have taken "file" as the option's value; has() leaves it as a positional
  // argument.
  EXPECT_EQ(p.get(), "file");
  EXPECT_EQ(p.help(), "usage: prog u\n    -q  quiet\n    -z  other\n");
}

TEST(ArgParser, PositionalArgumentsAfterTheOptions) {
  Argv a({"prog", "--fm", "img", "a.jpg", "b.jpg"});
  ArgParser p(a.argc, a.ptrs.data(), "", "u");
  EXPECT_EQ(p.get("--fm", "f", ""), "img");
  EXPECT_EQ(p.illegal_options(), "");
  EXPECT_EQ(p.get(), "a.jpg");
  EXPECT_EQ(p.get(), "b.jpg");
  const std::string& end = p.get();
  EXPECT_EQ(end, "");
  // Past the end, get() returns a reference to the same empty string each time, so the addresses
  // are equal.
  EXPECT_EQ(&p.get(), &end);
}

TEST(ArgParser, IllegalOptionsIsStable) {
  Argv a({"prog", "--fm", "img", "-v", "-w", "x"});
  ArgParser p(a.argc, a.ptrs.data(), "", "u");
  p.get("--fm", "f", "");
  EXPECT_EQ(p.illegal_options(), "-v -w ");
  EXPECT_EQ(p.illegal_options(), "-v -w ");
  // Listing the illegal options uses nothing up, and the positional arguments start after them.
  EXPECT_EQ(p.get(), "x");
}

// Without a program name the usage line falls back to "kavra", and options give their defaults. A
// null argv is accepted when argc is 0.
TEST(ArgParser, EmptyArgumentVector) {
  int argc = 0;
  char* argv[] = {nullptr};
  ArgParser p(argc, argv, "", "[options] file(s)");
  EXPECT_EQ(p.get("--fm", "f", "dflt"), "dflt");
  EXPECT_EQ(p.get(), "");
  EXPECT_EQ(p.illegal_options(), "");
  EXPECT_EQ(p.help(), "usage: kavra [options] file(s)\n    --fm  f [dflt] \n");
  ArgParser q(argc, nullptr, "", "u");
  EXPECT_EQ(q.help(), "usage: kavra u\n");
  EXPECT_EQ(argc, 0);
}

TEST(ArgParser, ReadInputTakesEveryByte) {
  // The length is given because the text holds a zero byte, where a plain C string would end: 7 +
  // 1 + 6 + 1 = 15 bytes.
  const std::string input("line 1\n\0binary\xff", 15);
  const ChildResult r = run_in_child([] { std::cout << read_input(); }, input);
  EXPECT_EQ(r.status, kReturned);
  EXPECT_EQ(r.out, input);
}

TEST(ArgParser, OutputRedirectedToAFile) {
  const ChildResult r = run_in_child([] { std::cout << (output_redirected() ? "yes" : "no"); });
  EXPECT_EQ(r.out, "yes");
}

}  // namespace
}  // namespace morvane::kavra
