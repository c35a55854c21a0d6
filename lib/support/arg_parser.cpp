// Command-line parser, standard stream checks and the model-path check of the programs.
#include "arg_parser.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iostream>

#include "kavra/file_utils.hpp"

namespace morvane::kavra {

namespace {
// Program name for a parser built without argv[0].
const char* const kUnnamedProgram = "kavra";
}  // namespace

// Both early returns leave param empty and keep the whole help text as the description set in the
// initializer list. Blanks after the word are skipped: "<n>  Thread count" gives param " <n>" and
// description "Thread count".
ArgParser::Opt::Opt(std::string name_, std::string help, std::string default_value_)
    : name(std::move(name_)), description(help), default_value(std::move(default_value_)) {
  if (help.empty() || help[0] != '<') return;
  const size_t p = help.find('>');
  if (p == std::string::npos) return;
  param = " " + help.substr(0, p + 1);
  const size_t start = help.find_first_not_of(' ', p + 1);
  // Nothing but blanks after the word: no description.
  description = start == std::string::npos ? std::string() : help.substr(start);
}

ArgParser::ArgParser(int& argc, char** argv, std::string title, std::string usage)
    : _title(std::move(title)), _usage(std::move(usage)) {
  const bool has_name = argc > 0 && argv != nullptr && argv[0] != nullptr;
  _program_name = has_name ? argv[0] : kUnnamedProgram;
  for (int i = 1; has_name && i < argc && argv[i] != nullptr; ++i) _args.emplace_back(argv[i]);
  // Runs parallel to _args by index; a flag still false below _next_arg marks a rejected argument.
  _args_used.assign(_args.size(), false);
}

ArgParser::~ArgParser() = default;

// The first registration of a name wins: later queries for it leave the help text and default
// shown by help() unchanged.
void ArgParser::add_opt(const std::string& name, const std::string& help, const std::string& default_value) {
  const auto same = [&](const Opt& o) { return o.name == name; };
  if (std::find_if(_options.begin(), _options.end(), same) != _options.end()) return;
  _options.emplace_back(name, help, default_value);
}

void ArgParser::update_options_usage(const std::vector<std::string>::iterator& it) {
  const int i = static_cast<int>(it - _args.begin());
  _args_used[i] = true;
  // Only ever moves forward, so options may be queried in any order. With "-a 1 -b", consuming -b
  // first gives 3, and consuming -a and its value afterwards leaves it at 3.
  _next_arg = std::max(_next_arg, i + 1);
}

// The lookup also registers the option, so the get and has calls must come before check_help;
// otherwise the option is absent from the help and its tokens count as illegal.
std::string ArgParser::get(std::string name, std::string help, std::string default_value) {
  add_opt(name, help, default_value);
  auto it = std::find(_args.begin(), _args.end(), name);
  if (it == _args.end()) return default_value;
  // The name counts as used even when no value follows it, so a trailing option is not reported as
  // illegal.
  update_options_usage(it);
  ++it;
  if (it == _args.end()) return default_value;
  update_options_usage(it);
  return *it;
}

bool ArgParser::has(std::string name, std::string help) {
  add_opt(name, help, "");
  const auto it = std::find(_args.begin(), _args.end(), name);
  if (it == _args.end()) return false;
  update_options_usage(it);
  return true;
}

// Call this after check_help: it advances _next_arg without setting the used flag, so a later
// illegal_options would list the positional argument. The static empty string keeps the returned
// reference valid after the call.
const std::string& ArgParser::get() {
  static const std::string end_of_params;
  if (_next_arg < static_cast<int>(_args.size())) return _args[_next_arg++];
  return end_of_params;
}

std::string ArgParser::illegal_options() {
  const int count = static_cast<int>(_args.size());
  // Dash arguments right behind the consumed section belong to it; the first other argument
  // starts the positional section, which is never examined.
  for (int i = _next_arg; i < count && !_args[i].empty() && _args[i][0] == '-'; ++i) _next_arg = i + 1;
  // With "-m a.kavra -x in.jpg" and -m consumed, _next_arg goes from 2 to 3, so "-x " is listed
  // and in.jpg stays for get(). Unused arguments in front of a consumed option are listed too,
  // with or without a dash.
  std::string list;
  for (int j = 0; j < _next_arg && j < count; ++j) {
    if (!_args_used[j]) list += _args[j] + ' ';
  }
  return list;
}

std::string ArgParser::help() {
  std::string text;
  if (!_title.empty()) text += _title + '\n';
  text += "usage: " + _program_name + ' ' + _usage + '\n';
  size_t width = 0;
  // The widest name plus parameter sets the column, so all descriptions start two blanks after it.
  for (const Opt& o : _options) width = std::max(width, o.name.size() + o.param.size());
  for (const Opt& o : _options) {
    std::string field = o.name + o.param;
    if (field.size() < width + 2) field.append(width + 2 - field.size(), ' ');
    text += "    " + field + o.description;
    if (!o.default_value.empty()) text += " [" + o.default_value + "] ";
    text += '\n';
  }
  return text;
}

void ArgParser::check_help(std::string name, std::string help_text, std::string extra) {
  // Tested before the illegal options, so a help request exits with 0 even beside unknown
  // arguments.
  if (has(name, help_text)) {
    std::cerr << help() << extra << '\n' << std::flush;
    std::exit(0);
  }
  const std::string illegal = illegal_options();
  if (!illegal.empty()) {
    std::cerr << "Illegal option(s): " << illegal << '\n' << std::flush;
    std::cerr << help() << std::flush;
    std::cerr << extra << '\n' << std::flush;
    std::exit(1);
  }
}

std::string read_input() {
  std::string data;
  if (::isatty(STDIN_FILENO)) return data;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n > 0) {
      data.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      // End of input or a real error stops the loop and keeps what was read so far; a read
      // interrupted by a signal is tried again.
      break;
    }
  }
  return data;
}

bool output_redirected() { return !::isatty(STDOUT_FILENO); }

namespace {
[[noreturn]] void fail(const std::string& message) {
  std::cerr << message << '\n' << std::flush;
  std::exit(1);
}
}  // namespace

std::string model_arg_error(std::string& model, std::string& nb, std::string& meta, const std::string& dir) {
  if (model.empty()) {
    model = nb;
  } else if (!nb.empty()) {
    return "Error: -m and --nb options cannot be specified together";
  }
  nb.clear();

  if (model.empty()) {
    std::vector<std::string> prefixes{""};
    if (!dir.empty()) prefixes.push_back(dir);
    for (const std::string& d : prefixes) {
      // Assigned before the test, so when no prefix has a default file, the error below names the
      // last "model.kavra" tried.
      model = d + "model.kavra";
      if (file_exists(model)) break;
      if (file_exists(d + "model.nb")) {
        model = d + "model.nb";
        // A metafile given by the caller takes precedence over the default beside the model.
        if (meta.empty()) meta = d + "model.json";
        break;
      }
    }
  }

  // The extension alone decides whether a metafile is forbidden or required; the content is not
  // looked at here.
  const bool kavra = filename_extension(model) == "kavra";
  if (directory_exists(model)) return "Error: model '" + model + "' is a directory";
  if (!file_exists(model)) return "Error: can't find model file: " + model;
  if (!meta.empty() && kavra) return "Error: Kavra models don't require a metafile";
  if (meta.empty() && !kavra) return "Error: metafile required for non-Kavra models";
  if (!meta.empty() && !file_exists(meta)) return "Error: can't find meta file: " + meta;
  return "";
}

void validate_model_arg(std::string& model, std::string& nb, std::string& meta, const std::string& dir) {
  const std::string error = model_arg_error(model, nb, meta, dir);
  if (!error.empty()) fail(error);
}

}  // namespace morvane::kavra
