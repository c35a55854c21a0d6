// Tensor format texts: a type word, then blank-separated key=value settings, for example
//   "yolov8 w_scale=640 h_scale=640 landmarks=17 visibility=1"
//   "yolov5 anchors=[[],[],[10,13,16,30,33,23]]"
// A value is a number, a bool (0/1/true/false) or a bracketed list of numbers or of lists.
// A text that begins with "key=" has no type word. Malformed values give the default.
#pragma once

#include <string>
#include <vector>

namespace morvane::kavra {

struct format_parse {
  /// The type word, "" when none.
  static std::string get_type(const std::string& format);
  static int get_int(const std::string& format, const std::string& key, int default_value);
  static bool get_bool(const std::string& format, const std::string& key, bool default_value);
  static float get_float(const std::string& format, const std::string& key, float default_value);
  /// A list of numbers, nested lists flattened in order; empty when absent or malformed.
  static std::vector<float> get_floats(const std::string& format, const std::string& key);
  /// A list of lists of ints; empty inner lists are kept. Empty when absent or malformed.
  static std::vector<std::vector<int>> get_ints2(const std::string& format, const std::string& key);
};

}  // namespace morvane::kavra
