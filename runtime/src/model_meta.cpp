// Parsing of the model metadata JSON into TensorMeta records, with a one-line reason on failure.
#include "model_meta.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

namespace morvane::kavra {

using nlohmann::json;

// Trailing blanks and control bytes go first, so a final newline does not show up as '?'. The mark
// "..." is added after the cut, so a shortened result is max + 3 bytes long.
std::string one_line(const std::string& text, size_t max) {
  size_t n = text.size();
  while (n > 0 && static_cast<unsigned char>(text[n - 1]) <= 0x20) --n;
  std::string out;
  out.reserve(std::min(n, max));
  for (char ch : text.substr(0, n)) {
    // Tested before a byte is added, so a text of exactly max bytes is returned without the mark.
    if (out.size() >= max) {
      out += "...";
      break;
    }
    const auto u = static_cast<unsigned char>(ch);
    // Bytes from 0x80 up stay: they spell the UTF-8 of a file name.
    out += (u < 0x20 || u == 0x7f) ? '?' : ch;
  }
  return out;
}

namespace {

// Names are matched exactly, in lower case; for any other text out keeps its value and the caller
// reports the error.
bool parse_layout(const std::string& s, Layout& out) {
  if (s == "nchw") out = Layout::nchw;
  else if (s == "nhwc") out = Layout::nhwc;
  else if (s == "none") out = Layout::none;
  else return false;
  return true;
}

bool parse_type(const std::string& s, DataType& out) {
  if (s == "uint8") out = DataType::uint8;
  else if (s == "int8") out = DataType::int8;
  else if (s == "int16") out = DataType::int16;
  else if (s == "int32") out = DataType::int32;
  else if (s == "float16") out = DataType::float16;
  else if (s == "float32") out = DataType::float32;
  else return false;
  return true;
}

bool is_integer_type(DataType t) {
  return t == DataType::uint8 || t == DataType::int8 || t == DataType::int16 || t == DataType::int32;
}

// Range of the stored values of an integer type.
void type_range(DataType t, int64_t& lo, int64_t& hi) {
  switch (t) {
    case DataType::uint8:
      lo = 0, hi = 255;
      return;
    case DataType::int8:
      lo = -128, hi = 127;
      return;
    case DataType::int16:
      lo = -32768, hi = 32767;
      return;
    // Stands for int32: parse_tensor lets only the four integer types get here.
    default:
      lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
      return;
  }
}

// One number or a non-empty list of numbers, all finite.
bool parse_numbers(const json& v, std::vector<float>& out) {
  // Cleared first, so the list holds only the values of this field.
  out.clear();
  if (v.is_number()) {
    out.push_back(v.get<float>());
  } else if (v.is_array() && !v.empty()) {
    for (const json& e : v) {
      if (!e.is_number()) return false;
      out.push_back(e.get<float>());
    }
  } else {
    return false;
  }
  // Checked after the conversion to float: 1e39 is finite as a double but not as a float, and is
  // refused.
  for (float f : out) {
    if (!std::isfinite(f)) return false;
  }
  return true;
}

// Reasons start with ".field: " or ": ", for the caller to put the entry's place in front.
bool parse_tensor(const json& j, bool input, TensorMeta& t, std::string& error) {
  if (!j.is_object()) {
    error = ": expected an object";
    return false;
  }
  bool has_scale = false, has_zero = false;
  int64_t zero_point = 0;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& key = it.key();
    const json& v = it.value();
    if (key == "name") {
      if (!v.is_string()) return error = ".name: expected a string", false;
      t.name = v.get<std::string>();
    } else if (key == "shape") {
      if (!v.is_array()) return error = ".shape: expected a list of positive integers", false;
      t.has_shape = true;
      // Starts at 1, so an empty list is accepted as the shape of a single element.
      size_t items = 1;
      for (const json& d : v) {
        // The bounds are tested on 64 bits, before the narrowing to int32_t below. An unsigned
        // value too large for int64_t turns negative in the conversion and fails the first bound.
        if (!d.is_number_integer() || d.get<int64_t>() < 1 ||
            d.get<int64_t>() > std::numeric_limits<int32_t>::max()) {
          return error = ".shape: expected a list of positive integers", false;
        }
        const auto dim = static_cast<size_t>(d.get<int64_t>());
        // Dividing the limit avoids an overflow in the product. With 32768 x 32768 the count
        // reaches exactly 2^30 and passes; a further dimension of 2 fails, since 2^30 is more than
        // 2^30 / 2.
        if (items > kMaxTensorItems / dim) return error = ".shape: too many elements", false;
        items *= dim;
        t.shape.push_back(static_cast<int32_t>(dim));
      }
    } else if (key == "layout") {
      if (!v.is_string() || !parse_layout(v.get<std::string>(), t.layout)) {
        return error = ".layout: expected \"nchw\", \"nhwc\" or \"none\"", false;
      }
    } else if (key == "data_type") {
      if (!v.is_string() || !parse_type(v.get<std::string>(), t.type)) {
        return error =
                   ".data_type: expected \"uint8\", \"int8\", \"int16\", \"int32\", \"float16\" or "
                   "\"float32\"",
               false;
      }
      t.has_type = true;
    } else if (key == "scale") {
      // The test is made on the float, so a positive number too small for a float becomes 0 and is
      // refused.
      if (!v.is_number() || !std::isfinite(v.get<float>()) || !(v.get<float>() > 0.0f)) {
        return error = ".scale: expected a positive number", false;
      }
      t.quant.scale = v.get<float>();
      has_scale = true;
    } else if (key == "zero_point") {
      // Large unsigned values are stopped here because the conversion to int64_t could make them
      // negative. The exact range depends on data_type, which may not be read yet, so it is
      // checked after the loop.
      if (!v.is_number_integer() || (v.is_number_unsigned() && v.get<uint64_t>() > 0x7fffffffu)) {
        return error = ".zero_point: expected an integer", false;
      }
      zero_point = v.get<int64_t>();
      has_zero = true;
    } else if (key == "format") {
      if (!v.is_string()) return error = ".format: expected a string", false;
      t.format = v.get<std::string>();
    } else if (input && (key == "mean" || key == "std")) {
      std::vector<float>& dst = key == "mean" ? t.mean : t.std;
      if (!parse_numbers(v, dst))
        return error = "." + key + ": expected a number or a list of numbers", false;
      if (key == "std") {
        // The inputs are divided by these values. A number that rounds to 0 as a float is caught
        // as well.
        for (float f : dst) {
          if (f == 0.0f) return error = ".std: values must not be 0", false;
        }
      }
    } else {
      return error = ": unknown field \"" + one_line(key, 40) + "\"", false;
    }
  }
  // Either field alone turns quantisation on: a missing zero_point counts as 0, and a missing
  // scale keeps the default of Quantization.
  if (has_scale || has_zero) {
    if (!t.has_type || !is_integer_type(t.type)) {
      return error = ": scale and zero_point need an integer data_type", false;
    }
    int64_t lo, hi;
    type_range(t.type, lo, hi);
    // For uint8 a zero_point of 128 passes and -1 fails; for int8 it is the other way round.
    if (zero_point < lo || zero_point > hi)
      return error = ".zero_point: outside the range of the data_type", false;
    t.quant.enabled = true;
    t.quant.zero_point = static_cast<int32_t>(zero_point);
  }
  // Later code indexes shape[0] to shape[3] whenever a layout is set. Without a shape the check
  // cannot be made here; plan_port makes it once it has taken the model's shape.
  if (t.layout != Layout::none && t.has_shape && t.shape.size() != 4) {
    return error = ".layout: nchw and nhwc need a shape of four entries", false;
  }
  return true;
}

// The key must be present even when the model has no such tensors; an empty list is accepted.
// Entries keep their order, which plan_list relies on to pair them with the model's tensors.
bool parse_list(const json& root, const char* key, bool input, std::vector<TensorMeta>& out,
                std::string& error) {
  const auto it = root.find(key);
  if (it == root.end()) return error = std::string(key) + ": missing", false;
  if (!it->is_array()) return error = std::string(key) + ": expected a list", false;
  for (size_t i = 0; i < it->size(); ++i) {
    TensorMeta t;
    std::string why;
    if (!parse_tensor((*it)[i], input, t, why)) {
      // Puts the place in front of the reason, as in "inputs[0].scale: expected a positive
      // number".
      error = std::string(key) + "[" + std::to_string(i) + "]" + why;
      return false;
    }
    out.push_back(std::move(t));
  }
  return true;
}

}  // namespace

// Stops at the first error. meta is reset on entry and may hold the entries read before the
// failure, so it is to be used only when the result is true.
bool parse_model_meta(const std::string& text, ModelMeta& meta, std::string& error) {
  meta = ModelMeta();
  json root;
  try {
    root = json::parse(text);
  } catch (const json::exception& e) {
    // The parser's message can quote the input, hence the pass through one_line.
    error = std::string("not JSON (") + one_line(e.what()) + ")";
    return false;
  }
  if (!root.is_object()) return error = "expected a JSON object with \"inputs\" and \"outputs\"", false;
  // Unknown names are refused before the lists are read, so a misspelt key is reported by its own
  // name and not as a missing list.
  for (auto it = root.begin(); it != root.end(); ++it) {
    if (it.key() != "inputs" && it.key() != "outputs") {
      return error = "unknown field \"" + one_line(it.key(), 40) + "\"", false;
    }
  }
  return parse_list(root, "inputs", true, meta.inputs, error) &&
         parse_list(root, "outputs", false, meta.outputs, error);
}

}  // namespace morvane::kavra
