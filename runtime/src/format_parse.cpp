// Reading of tensor format texts: the type word and the key=value settings that follow it.
// The first setting of a key counts; a value that does not fit the grammar gives the default.
#include "kavra/format_parse.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

namespace morvane::kavra {

namespace {

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

size_t skip_blanks(std::string_view s, size_t pos) {
  while (pos < s.size() && is_blank(s[pos])) ++pos;
  return pos;
}

// End of the token that starts at pos: the next blank, except that a bracketed list runs to its
// matching ']' (blanks inside included), or to the end of the text when it is never closed.
size_t token_end(std::string_view s, size_t pos) {
  int depth = 0;
  for (; pos < s.size(); ++pos) {
    const char c = s[pos];
    if (c == '[') {
      ++depth;
    } else if (c == ']') {
      if (depth > 0) --depth;
    } else if (depth == 0 && is_blank(c)) {
      break;
    }
  }
  return pos;
}

// Value text of the first setting of `key`; false when the key is not set.
bool find_value(std::string_view text, std::string_view key, std::string_view& value) {
  size_t pos = skip_blanks(text, 0);
  while (pos < text.size()) {
    const size_t end = token_end(text, pos);
    const std::string_view token = text.substr(pos, end - pos);
    pos = skip_blanks(text, end);
    // Words without '=' (the type word, stray words) set nothing.
    const size_t eq = token.find('=');
    if (eq != std::string_view::npos && token.substr(0, eq) == key) {
      value = token.substr(eq + 1);
      return true;
    }
  }
  return false;
}

// A number: optional sign, digits with an optional fraction, an optional exponent. Nothing else.
bool is_number(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

std::string_view drop_plus(std::string_view s) { return !s.empty() && s[0] == '+' ? s.substr(1) : s; }

bool parse_float(std::string_view s, float& out) {
  if (!is_number(s)) return false;
  s = drop_plus(s);
  float v = 0.0f;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// An integer literal within the int range.
bool parse_int_literal(std::string_view s, int& out) {
  if (!is_number(s)) return false;
  s = drop_plus(s);
  int v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  out = v;
  return true;
}

// An int value: an integer literal, a decimal cut toward zero, or a bool word. Values outside the
// int range are malformed.
bool parse_int(std::string_view s, int& out) {
  if (s == "true" || s == "false") {
    out = s == "true" ? 1 : 0;
    return true;
  }
  if (!is_number(s)) return false;
  if (parse_int_literal(s, out)) return true;
  s = drop_plus(s);
  double d = 0.0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), d);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  d = std::trunc(d);
  if (!(d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max())) return false;
  out = static_cast<int>(d);  // in range and whole: exact
  return true;
}

// A bracketed list of numbers or of lists:
//   list := '[' [ item { ',' item } ] ']'     item := number | list
// with blanks allowed around items. Nesting deeper than kMaxDepth is malformed.
class ListParser {
 public:
  struct Node {
    bool is_list = false;
    std::string_view number;
    std::vector<Node> items;
  };

  explicit ListParser(std::string_view s) : _s(s) {}

  bool parse(Node& root) {
    _pos = 0;
    if (!list(root, 0)) return false;
    _pos = skip_blanks(_s, _pos);
    return _pos == _s.size();
  }

 private:
  static constexpr int kMaxDepth = 32;

  bool list(Node& node, int depth) {
    if (depth >= kMaxDepth) return false;
    _pos = skip_blanks(_s, _pos);
    if (_pos >= _s.size() || _s[_pos] != '[') return false;
    ++_pos;
    node.is_list = true;
    _pos = skip_blanks(_s, _pos);
    if (_pos < _s.size() && _s[_pos] == ']') {
      ++_pos;
      return true;
    }
    for (;;) {
      Node item;
      _pos = skip_blanks(_s, _pos);
      if (_pos < _s.size() && _s[_pos] == '[') {
        if (!list(item, depth + 1)) return false;
      } else {
        const size_t start = _pos;
        while (_pos < _s.size() && _s[_pos] != ',' && _s[_pos] != ']' && _s[_pos] != '[' &&
               !is_blank(_s[_pos]))
          ++_pos;
        item.number = _s.substr(start, _pos - start);
        if (!is_number(item.number)) return false;
      }
      node.items.push_back(std::move(item));
      _pos = skip_blanks(_s, _pos);
      if (_pos >= _s.size()) return false;
      if (_s[_pos] == ']') {
        ++_pos;
        return true;
      }
      if (_s[_pos] != ',') return false;
      ++_pos;
    }
  }

  std::string_view _s;
  size_t _pos = 0;
};

bool flatten(const ListParser::Node& node, std::vector<float>& out) {
  for (const auto& item : node.items) {
    if (item.is_list) {
      if (!flatten(item, out)) return false;
    } else {
      float v = 0.0f;
      if (!parse_float(item.number, v)) return false;
      out.push_back(v);
    }
  }
  return true;
}

}  // namespace

std::string format_parse::get_type(const std::string& format) {
  const std::string_view text(format);
  const size_t pos = skip_blanks(text, 0);
  if (pos >= text.size()) return {};
  const std::string_view token = text.substr(pos, token_end(text, pos) - pos);
  if (token.find('=') != std::string_view::npos) return {};
  return std::string(token);
}

int format_parse::get_int(const std::string& format, const std::string& key, int default_value) {
  std::string_view value;
  int v = 0;
  if (!find_value(format, key, value) || !parse_int(value, v)) return default_value;
  return v;
}

bool format_parse::get_bool(const std::string& format, const std::string& key, bool default_value) {
  std::string_view value;
  if (!find_value(format, key, value)) return default_value;
  if (value == "1" || value == "true") return true;
  if (value == "0" || value == "false") return false;
  return default_value;
}

float format_parse::get_float(const std::string& format, const std::string& key, float default_value) {
  std::string_view value;
  float v = 0.0f;
  if (!find_value(format, key, value) || !parse_float(value, v)) return default_value;
  return v;
}

std::vector<float> format_parse::get_floats(const std::string& format, const std::string& key) {
  std::string_view value;
  if (!find_value(format, key, value)) return {};
  ListParser::Node root;
  if (!ListParser(value).parse(root)) return {};
  std::vector<float> out;
  if (!flatten(root, out)) return {};
  return out;
}

std::vector<std::vector<int>> format_parse::get_ints2(const std::string& format, const std::string& key) {
  std::string_view value;
  if (!find_value(format, key, value)) return {};
  ListParser::Node root;
  if (!ListParser(value).parse(root)) return {};
  std::vector<std::vector<int>> out;
  for (const auto& inner : root.items) {
    if (!inner.is_list) return {};
    std::vector<int> ints;
    for (const auto& item : inner.items) {
      int v = 0;
      if (item.is_list || !parse_int_literal(item.number, v)) return {};
      ints.push_back(v);
    }
    out.push_back(std::move(ints));
  }
  return out;
}

}  // namespace morvane::kavra
