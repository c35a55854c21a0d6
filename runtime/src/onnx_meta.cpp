// Protobuf wire walking over a ModelProto's top level for the "kavra" metadata entry.
#include "onnx_meta.hpp"

namespace morvane::kavra {

namespace {

constexpr uint32_t kGraphField = 7;
constexpr uint32_t kMetadataField = 14;
constexpr uint32_t kLenType = 2;

// One top-level field: its number, wire type, and where its bytes (payload for LEN) lie.
struct Field {
  uint32_t number = 0;
  uint32_t type = 0;
  size_t begin = 0;    // first byte of the field (its key)
  size_t payload = 0;  // first payload byte
  size_t end = 0;      // one past the field
};

bool read_varint(const uint8_t* p, size_t n, size_t& pos, uint64_t& out) {
  out = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (pos >= n) return false;
    const uint8_t b = p[pos++];
    out |= static_cast<uint64_t>(b & 0x7f) << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

bool next_field(const uint8_t* p, size_t n, size_t& pos, Field& f) {
  f.begin = pos;
  uint64_t key;
  if (!read_varint(p, n, pos, key)) return false;
  f.number = static_cast<uint32_t>(key >> 3);
  f.type = static_cast<uint32_t>(key & 7);
  if (f.number == 0 || (key >> 3) > 0x1fffffffu) return false;
  uint64_t v;
  switch (f.type) {
    case 0:
      if (!read_varint(p, n, pos, v)) return false;
      f.payload = pos;
      break;
    case 1:
      if (n - pos < 8) return false;
      f.payload = pos;
      pos += 8;
      break;
    case kLenType:
      if (!read_varint(p, n, pos, v) || v > n - pos) return false;
      f.payload = pos;
      pos += static_cast<size_t>(v);
      break;
    case 5:
      if (n - pos < 4) return false;
      f.payload = pos;
      pos += 4;
      break;
    default:
      return false;  // groups are not used by ONNX
  }
  f.end = pos;
  return true;
}

// Walks a whole message; false on any malformed field.
template <typename Visit>
bool walk(const uint8_t* p, size_t n, Visit visit) {
  size_t pos = 0;
  Field f;
  while (pos < n) {
    if (!next_field(p, n, pos, f) || !visit(f)) return false;
  }
  return true;
}

// Key and value of a StringStringEntryProto payload.
bool parse_entry(const uint8_t* p, size_t n, std::string& key, std::string& value) {
  key.clear();
  value.clear();
  return walk(p, n, [&](const Field& f) {
    if ((f.number == 1 || f.number == 2) && f.type == kLenType) {
      (f.number == 1 ? key : value).assign(reinterpret_cast<const char*>(p + f.payload), f.end - f.payload);
    }
    return true;
  });
}

bool is_kavra_entry(const uint8_t* p, const Field& f, std::string* value) {
  if (f.number != kMetadataField || f.type != kLenType) return false;
  std::string key, v;
  if (!parse_entry(p + f.payload, f.end - f.payload, key, v) || key != "kavra") return false;
  if (value) *value = std::move(v);
  return true;
}

void put_varint(std::vector<uint8_t>& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

void put_bytes(std::vector<uint8_t>& out, uint32_t field, const std::string& s) {
  put_varint(out, (field << 3) | kLenType);
  put_varint(out, s.size());
  out.insert(out.end(), s.begin(), s.end());
}

}  // namespace

bool onnx_is_model(const std::vector<uint8_t>& bytes) {
  const uint8_t* p = bytes.data();
  bool graph = false;
  const bool ok = walk(p, bytes.size(), [&](const Field& f) {
    if (f.number == kGraphField) {
      if (f.type != kLenType) return false;
      // The graph's own fields must parse too.
      if (!walk(p + f.payload, f.end - f.payload, [](const Field&) { return true; })) return false;
      graph = true;
    }
    if (f.number == 1 && f.type != 0) return false;  // ir_version
    if ((f.number == 8 || f.number == kMetadataField) && f.type != kLenType) return false;
    return true;
  });
  return ok && graph;
}

bool onnx_find_kavra(const std::vector<uint8_t>& bytes, std::string& value) {
  if (!onnx_is_model(bytes)) return false;
  bool found = false;
  walk(bytes.data(), bytes.size(), [&](const Field& f) {
    if (is_kavra_entry(bytes.data(), f, &value)) found = true;
    return true;
  });
  return found;
}

std::vector<uint8_t> onnx_with_kavra(const std::vector<uint8_t>& bytes, const std::string& value) {
  if (!onnx_is_model(bytes)) return {};
  std::vector<uint8_t> out;
  out.reserve(bytes.size() + value.size() + 32);
  walk(bytes.data(), bytes.size(), [&](const Field& f) {
    if (!is_kavra_entry(bytes.data(), f, nullptr)) {
      out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(f.begin),
                 bytes.begin() + static_cast<std::ptrdiff_t>(f.end));
    }
    return true;
  });
  std::vector<uint8_t> entry;
  put_bytes(entry, 1, "kavra");
  put_bytes(entry, 2, value);
  put_varint(out, (kMetadataField << 3) | kLenType);
  put_varint(out, entry.size());
  out.insert(out.end(), entry.begin(), entry.end());
  return out;
}

}  // namespace morvane::kavra
