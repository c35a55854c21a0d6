// Command-line parsing of the programs (options as "--name value" token pairs, help text,
// rejection of unconsumed options), standard stream checks, and the model-path check.
#pragma once

#include <string>
#include <vector>

namespace morvane::kavra {

class ArgParser {
 public:
  /// One registered option. A help text "<word> rest" gives param " <word>" and the description
  /// "rest"; any other help text is the whole description.
  struct Opt {
    Opt(std::string name, std::string help, std::string default_value);
    std::string name;
    std::string param;
    std::string description;
    std::string default_value;
  };

  /// argc is only read. argv[0] names the program in the usage line.
  ArgParser(int& argc, char** argv, std::string title, std::string usage);
  ~ArgParser();

  /// The token following `name`, or `default_value` when `name` is absent or last.
  std::string get(std::string name, std::string help, std::string default_value);
  /// Whether the token `name` is present (it is then consumed).
  bool has(std::string name, std::string help);
  /// The next positional argument after the consumed section; empty once they run out.
  const std::string& get();
  /// Prints the help and exits with 0 when `name` is present; prints the illegal options and
  /// the help and exits with 1 when there are any; otherwise returns.
  void check_help(std::string name, std::string help, std::string extra);
  std::string help();
  /// The rejected arguments, each followed by one blank; empty when all is well.
  std::string illegal_options();

 private:
  void add_opt(const std::string& name, const std::string& help, const std::string& default_value);
  void update_options_usage(const std::vector<std::string>::iterator& it);

  std::string _program_name;
  std::string _title;
  std::string _usage;
  std::vector<std::string> _args;
  std::vector<bool> _args_used;
  std::vector<Opt> _options;
  int _next_arg = 0;
};

/// All of standard input, NUL bytes included; empty at once when it is a terminal.
std::string read_input();
/// True when standard output is not a terminal.
bool output_redirected();

/// Settles the model file and metafile to load: `model` takes `nb` when empty (both given is an
/// error), default files "model.kavra" / "model.nb" are searched in "" then `dir` (a prefix
/// joined without a separator), and the pair is checked. Returns only when it is usable: on
/// return `model` is set, `nb` is empty and `meta` is the metafile ("" for a .kavra model).
/// Every problem prints one line on standard error and exits with status 1.
void validate_model_arg(std::string& model, std::string& nb, std::string& meta, const std::string& dir);
/// The checks of validate_model_arg without the exit: the same settling of the paths, stopped
/// at the first problem, whose line (without its line break) it returns; "" when usable.
std::string model_arg_error(std::string& model, std::string& nb, std::string& meta, const std::string& dir);

}  // namespace morvane::kavra
