// File helpers of the kavra runtime.
#include "kavra/file_utils.hpp"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace morvane::kavra {

bool file_exists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool directory_exists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {
// Position of the extension's dot in the last path element, or npos.
size_t extension_dot(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string::npos;
  return dot;
}
}  // namespace

std::string filename_extension(const std::string& path) {
  const size_t dot = extension_dot(path);
  return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

std::string filename_without_extension(const std::string& path) {
  const size_t dot = extension_dot(path);
  return dot == std::string::npos ? path : path.substr(0, dot);
}

std::vector<uint8_t> binary_file_read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace morvane::kavra
