// Bytes to normalised floats, (float(b) - mean) / sd, as the engine's input stages take them: a
// vector path of four lanes and a table reference whose values it reproduces bit for bit (each
// lane rounds the same subtraction and division as the scalar code).
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvane::kavra {

/// dst[i] = (float(src[i]) - mean) / sd for i < n.
void normalise_bytes(const uint8_t* src, float* dst, size_t n, float mean, float sd);

/// The same through a table of the 256 results, element by element.
void normalise_bytes_reference(const uint8_t* src, float* dst, size_t n, const float table[256]);

}  // namespace morvane::kavra
