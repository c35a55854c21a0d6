// File helpers of the kavra runtime.
#include "kavra/file_utils.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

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
  // Regular files only: a FIFO or a device would block or never end, a directory has no bytes.
  // The open does not wait for a FIFO's writer, so the type is checked on the opened file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  std::vector<uint8_t> bytes;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return {};
  }
  // The size is a hint only: files of /proc report 0 and files may change while read.
  bool failed = false;
  try {
    if (st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
    uint8_t chunk[65536];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        failed = true;  // a failed read gives nothing rather than part of the file
        break;
      }
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
  } catch (const std::bad_alloc&) {
    failed = true;  // a file larger than the memory
  }
  ::close(fd);
  if (failed) return {};
  return bytes;
}

bool regular_file_exists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace morvane::kavra
