// The "kavra" entry of an ONNX model's metadata_props, read and written on the protobuf wire
// format of the ModelProto's top level, without a protobuf library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvane::kavra {

/// True when the bytes parse as a ModelProto's top level and hold a graph.
bool onnx_is_model(const std::vector<uint8_t>& bytes);

/// The value of the last metadata_props entry whose key is "kavra"; false when there is none or
/// the bytes are not a model.
bool onnx_find_kavra(const std::vector<uint8_t>& bytes, std::string& value);

/// The model with every "kavra" entry removed and one entry holding `value` appended (field 14:
/// StringStringEntryProto {1: key, 2: value}); empty when the bytes are not a model.
std::vector<uint8_t> onnx_with_kavra(const std::vector<uint8_t>& bytes, const std::string& value);

}  // namespace morvane::kavra
