// Small file helpers of the kavra runtime.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvane::kavra {

/// True when a regular file (or a link to one) exists at the path; false for a directory.
bool file_exists(const std::string& path);
bool directory_exists(const std::string& path);
/// Extension of the last path element without its dot: "a/b.c/x.nb" -> "nb", "a/b.c/x" -> "".
std::string filename_extension(const std::string& path);
/// The path less its extension and dot: "dir/x.nb" -> "dir/x"; unchanged without extension.
std::string filename_without_extension(const std::string& path);
/// The whole file as bytes; empty when it cannot be read or is no regular file (a FIFO, a
/// device or a directory).
std::vector<uint8_t> binary_file_read(const std::string& path);
/// True when a regular file (or a link to one) exists at the path: not a FIFO, device or directory.
bool regular_file_exists(const std::string& path);

}  // namespace morvane::kavra
