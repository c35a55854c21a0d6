// Image decoding and encoding over the compiled stb library (libstb): no stb implementation is
// compiled here.
#include "image_utils.hpp"

#include <stb_image.h>
#include <stb_image_write.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kavra/file_utils.hpp"
#include "logger.hpp"

namespace morvane::kavra {

namespace {

ImageType image_type_of_channels(int channels) {
  switch (channels) {
    case 1:
      return ImageType::gray;
    case 3:
      return ImageType::rgb;
    case 4:
      return ImageType::rgba;
    default:
      return ImageType::invalid;  // 2 (grey with alpha) included
  }
}

// Copies the decoder's pixels and frees its buffer; writes the results where pointers are given.
// A large picture is copied in steps, and the decoder's pages already copied go back to the
// system as the copy goes, so that the picture is held about once rather than twice.
std::vector<uint8_t> take_pixels(stbi_uc* pixels, int w, int h, int channels, int* width, int* height,
                                 ImageType* type) {
  if (width) *width = w;
  if (height) *height = h;
  if (type) *type = image_type_of_channels(channels);
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(channels);
  constexpr size_t kStep = size_t{1} << 22;
  std::vector<uint8_t> out;
  if (count <= 4 * kStep) {
    out.assign(pixels, pixels + count);
  } else {
    out.reserve(count);
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t base = reinterpret_cast<uintptr_t>(pixels);
    uintptr_t released = (base + page - 1) / page * page;
    for (size_t off = 0; off < count; off += kStep) {
      const size_t n = std::min(kStep, count - off);
      out.insert(out.end(), pixels + off, pixels + off + n);
      const uintptr_t done = (base + off + n) / page * page;
      if (done > released) {
        ::madvise(reinterpret_cast<void*>(released), done - released, MADV_DONTNEED);
        released = done;
      }
    }
  }
  stbi_image_free(pixels);
  return out;
}

// Two bytes big-endian; 0 past the end, as the decoder reads them.
int be16(const uint8_t* data, size_t size, size_t pos) {
  const int hi = pos < size ? data[pos] : 0;
  const int lo = pos + 1 < size ? data[pos + 1] : 0;
  return hi << 8 | lo;
}

// The Huffman tables of one DHT segment whose body starts at `pos` with `length` bytes, read as
// the decoder reads them: false when one of them declares more than 256 codes, which overruns
// the decoder's code table (Debian's stb_image 2.27 does not check it). Sets *end to the first
// byte after the tables when they fill the segment exactly, else to 0 (the decoder then fails).
bool huffman_tables_fit(const uint8_t* data, size_t size, size_t pos, int length, size_t* end) {
  *end = 0;
  while (length > 0) {
    const int q = pos < size ? data[pos] : 0;
    if ((q >> 4) > 1 || (q & 15) > 3) return true;  // refused by the decoder itself
    int codes = 0;
    for (size_t i = 1; i <= 16; ++i) codes += pos + i < size ? data[pos + i] : 0;
    if (codes > 256) return false;
    pos += 17 + static_cast<size_t>(codes);
    length -= 17 + codes;
  }
  if (length == 0) *end = pos;
  return true;
}

// A binary PGM or PPM header, read as the decoder reads it (whitespace and comments skipped,
// digits up to the end of the data).
struct PnmHeader {
  bool pnm = false;
  bool too_long = false;  // a number of ten or more digits, which wraps the decoder's int (UB)
  int64_t width = 0, height = 0, max_value = 0;
  size_t data_start = 0;
};

PnmHeader read_pnm_header(const uint8_t* data, size_t size) {
  PnmHeader h;
  if (size < 2 || data[0] != 'P' || (data[1] != '5' && data[1] != '6')) return h;
  h.pnm = true;
  size_t pos = 2;
  const auto at_end = [&] { return pos >= size; };
  const auto next = [&]() -> char { return pos < size ? static_cast<char>(data[pos++]) : '\0'; };
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  const auto skip = [&](char& c) {
    for (;;) {
      while (!at_end() && space(c)) c = next();
      if (at_end() || c != '#') break;
      while (!at_end() && c != '\n' && c != '\r') c = next();
    }
  };
  const auto number = [&](char& c) {
    int64_t v = 0;
    int digits = 0;
    while (!at_end() && c >= '0' && c <= '9') {
      if (++digits > 9) h.too_long = true;
      if (!h.too_long) v = v * 10 + (c - '0');
      c = next();
    }
    return v;
  };
  char c = next();
  skip(c);
  h.width = number(c);
  skip(c);
  h.height = number(c);
  skip(c);
  h.max_value = number(c);
  h.data_start = pos;
  return h;
}

// stb's PNM decoder ignores a short read and hands back the rest of its buffer unwritten, so a
// binary PGM or PPM must hold every sample its header declares. Other data, and headers the
// decoder refuses on its own, pass.
bool pnm_samples_present(const uint8_t* data, size_t size) {
  const PnmHeader h = read_pnm_header(data, size);
  if (!h.pnm) return true;
  if (h.too_long) return false;
  if (h.max_value > 65535 || h.width <= 0 || h.height <= 0) return true;
  const uint64_t samples = static_cast<uint64_t>(h.width) * static_cast<uint64_t>(h.height) *
                           (data[1] == '6' ? 3 : 1) * (h.max_value > 255 ? 2 : 1);
  return size - h.data_start >= samples;
}

// The same for uncompressed true-colour and grey TGA files, the one TGA form whose pixels the
// decoder copies in whole rows (the others it reads byte by byte, zeros past the end). TGA has no
// signature: the decoder tries it after every other format, so data that begins with another
// format's signature is not a TGA file.
bool tga_samples_present(const uint8_t* data, size_t size) {
  if (size < 18) return true;
  static const char* const kSignatures[] = {"\x89PNG",  "BM", "GIF8", "8BPS",       "\x53\x80\xF6\x34",
                                            "\xFF\xD8", "P5", "P6",   "#?RADIANCE", "#?RGBE"};
  for (const char* sig : kSignatures) {
    const size_t n = std::strlen(sig);
    if (size >= n && std::memcmp(data, sig, n) == 0) return true;
  }
  const int colour_map = data[1];
  const int image_type = data[2];
  const int bits = data[16];
  // Colour-mapped, run-length coded and 15/16-bit colour pixels are read byte by byte.
  if (colour_map != 0 || (image_type != 2 && image_type != 3)) return true;
  int channels = 0;
  if (bits == 8) channels = 1;
  else if (bits == 16 && image_type == 3) channels = 2;
  else if (bits == 24 || bits == 32) channels = bits / 8;
  else return true;
  const uint64_t width = static_cast<uint64_t>(data[12]) | static_cast<uint64_t>(data[13]) << 8;
  const uint64_t height = static_cast<uint64_t>(data[14]) | static_cast<uint64_t>(data[15]) << 8;
  const uint64_t start = 18 + static_cast<uint64_t>(data[0]);
  return size >= start && size - start >= width * height * static_cast<uint64_t>(channels);
}

// The same for Radiance HDR files, whose flat pixels the decoder also copies without checking
// the read, and whose run-length decoder never ends at the end of the data (it reads run
// lengths of 0 there forever). The header is read as the decoder reads it and the scanlines are
// walked as it walks them.
bool hdr_samples_present(const uint8_t* data, size_t size) {
  const auto starts = [&](const char* sig) {
    const size_t n = std::strlen(sig);
    return size >= n && std::memcmp(data, sig, n) == 0;
  };
  if (!starts("#?RADIANCE") && !starts("#?RGBE")) return true;
  size_t pos = 0;
  const auto at_end = [&] { return pos >= size; };
  const auto next = [&]() -> int { return pos < size ? data[pos++] : 0; };
  const auto token = [&] {
    std::string t;
    char c = static_cast<char>(next());
    while (!at_end() && c != '\n') {
      t += c;
      if (t.size() == 1023) {
        while (!at_end() && next() != '\n') {
        }
        break;
      }
      c = static_cast<char>(next());
    }
    return t;
  };
  const std::string first = token();
  if (first != "#?RADIANCE" && first != "#?RGBE") return true;
  bool valid = false;
  for (std::string t = token(); !t.empty(); t = token()) valid = valid || t == "FORMAT=32-bit_rle_rgbe";
  if (!valid) return true;
  const std::string size_line = token();
  if (size_line.compare(0, 3, "-Y ") != 0) return true;
  char* end = nullptr;
  const int height = static_cast<int>(std::strtol(size_line.c_str() + 3, &end, 10));
  while (*end == ' ') ++end;
  if (std::strncmp(end, "+X ", 3) != 0) return true;
  const int width = static_cast<int>(std::strtol(end + 3, nullptr, 10));
  // Sizes the decoder refuses on its own.
  if (width <= 0 || height <= 0 || width > (1 << 24) || height > (1 << 24)) return true;
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (width < 8 || width >= 32768) return size - pos >= pixels * 4;
  for (int j = 0; j < height; ++j) {
    const int c1 = next(), c2 = next();
    int len = next();
    if (c1 != 2 || c2 != 2 || (len & 0x80)) {
      // Not run-length coded: this is the first pixel, and every other one follows flat.
      next();
      return size - pos >= (pixels - 1) * 4;
    }
    len = (len << 8) | next();
    if (len != width) return true;
    for (int k = 0; k < 4; ++k) {
      for (int i = 0; width - i > 0;) {
        if (at_end()) return false;
        int count = next();
        if (count > 128) {
          next();
          count -= 128;
        } else {
          pos = std::min(size, pos + static_cast<size_t>(std::min(count, width - i)));
        }
        if (count > width - i) return true;
        i += count;
      }
    }
  }
  return true;
}

// Walks the markers of a JPEG stream as the decoder finds them (segments by their lengths,
// entropy-coded data byte by byte up to the next marker) and checks every Huffman table
// segment. Other data, and streams the decoder would refuse on its own, pass.
bool jpeg_tables_fit(const uint8_t* data, size_t size) {
  if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) return true;
  size_t pos = 2;
  bool entropy = false;
  while (pos < size) {
    if (entropy) {
      // Inside scan data: 0xFF 0x00 is a stuffed byte, 0xFF 0xD0..0xD7 a restart marker.
      const uint8_t* ff = static_cast<const uint8_t*>(std::memchr(data + pos, 0xFF, size - pos));
      if (ff == nullptr) return true;
      pos = static_cast<size_t>(ff - data) + 1;
      if (pos >= size) return true;
      const uint8_t b = data[pos];
      if (b == 0x00 || b == 0xFF || (b >= 0xD0 && b <= 0xD7)) continue;
      entropy = false;
    } else {
      if (data[pos] != 0xFF) return true;  // no marker where one must be: the decoder stops
      while (pos < size && data[pos] == 0xFF) ++pos;
      if (pos >= size) return true;
    }
    const uint8_t marker = data[pos++];
    if (marker == 0xD9) return true;  // end of image
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    const int length = be16(data, size, pos);
    if (length < 2) return true;
    if (marker == 0xC4) {
      size_t end = 0;
      if (!huffman_tables_fit(data, size, pos + 2, length - 2, &end)) return false;
      if (end == 0) return true;
      pos = end;
      continue;
    }
    pos += static_cast<size_t>(length);
    if (marker == 0xDA) entropy = true;
  }
  return true;
}

// The decoder's header probe, after the checks that keep hostile data away from it.
bool probe(const uint8_t* data, size_t size, int* w, int* h, int* c) {
  if (data == nullptr || size > static_cast<size_t>(INT_MAX) || !jpeg_tables_fit(data, size)) return false;
  // The decoder's own header reading would overflow its int on such numbers.
  if (read_pnm_header(data, size).too_long) return false;
  return stbi_info_from_memory(data, static_cast<int>(size), w, h, c) != 0;
}

// Decodes data whose header the probe read, unless the picture is beyond the pixel limit.
std::vector<uint8_t> decode(const uint8_t* data, size_t size, int w, int h, const char* function, int line,
                            int* width, int* height, ImageType* type) {
  if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > kMaxImagePixels) {
    KAVRA_LOG(E, function, line) << "Picture too large: " << w << "x" << h << " pixels, at most "
                                 << kMaxImagePixels;
    return {};
  }
  // Pixels the data does not hold would come back as whatever the decoder's buffer held.
  if (!pnm_samples_present(data, size) || !tga_samples_present(data, size) ||
      !hdr_samples_present(data, size))
    return {};
  int channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &channels, 0);
  if (pixels == nullptr) return {};
  return take_pixels(pixels, w, h, channels, width, height, type);
}

// A writer's arguments it can hand to stb: known type, pixels, a positive size whose packed row
// fits an int.
bool writable(const uint8_t* pixels, int width, int height, int components) {
  return components > 0 && pixels != nullptr && width > 0 && height > 0 && width <= INT_MAX / components;
}

}  // namespace

int image_type_channels(ImageType type) {
  switch (type) {
    case ImageType::gray:
      return 1;
    case ImageType::rgb:
      return 3;
    case ImageType::rgba:
      return 4;
    default:
      return 0;
  }
}

std::vector<uint8_t> image_file_read(const std::string& file, int* width, int* height, ImageType* type) {
  if (type) *type = ImageType::invalid;
  // Read here rather than by the decoder, so that the same checks apply and a FIFO or a
  // directory is refused instead of read.
  const std::vector<uint8_t> bytes = binary_file_read(file);
  int w = 0, h = 0, c = 0;
  std::vector<uint8_t> out;
  if (probe(bytes.data(), bytes.size(), &w, &h, &c)) {
    out = decode(bytes.data(), bytes.size(), w, h, "image_file_read", 95, width, height, type);
  }
  if (out.empty()) {
    if (type) *type = ImageType::invalid;
    KAVRA_LOG(E, "image_file_read", 97) << "Error reading file " << file;
  }
  return out;
}

bool image_info(const uint8_t* data, size_t size, int* width, int* height, int* channels) {
  return probe(data, size, width, height, channels);
}

std::vector<uint8_t> image_read(const uint8_t* data, size_t size, int* width, int* height, ImageType* type) {
  if (type) *type = ImageType::invalid;
  int w = 0, h = 0, c = 0;
  // The decoder takes the length as an int: a larger buffer is refused, not cut down.
  std::vector<uint8_t> out;
  if (probe(data, size, &w, &h, &c)) out = decode(data, size, w, h, "image_read", 112, width, height, type);
  if (out.empty()) {
    if (type) *type = ImageType::invalid;
    KAVRA_LOG(E, "image_read", 114) << "Error reading data";
  }
  return out;
}

bool bmp_file_write(const uint8_t* pixels, const std::string& file, int width, int height, ImageType type) {
  const int comp = image_type_channels(type);
  if (!writable(pixels, width, height, comp) ||
      stbi_write_bmp(file.c_str(), width, height, comp, pixels) == 0) {
    KAVRA_LOG(E, "bmp_file_write", 128) << "bmp_write failed: " << file;
    return false;
  }
  return true;
}

bool jpg_file_write(const uint8_t* pixels, const std::string& file, int width, int height, ImageType type,
                    int quality) {
  const int comp = image_type_channels(type);
  if (!writable(pixels, width, height, comp) ||
      stbi_write_jpg(file.c_str(), width, height, comp, pixels, quality) == 0) {
    KAVRA_LOG(E, "jpg_file_write", 139) << "jpg_write failed: " << file;
    return false;
  }
  return true;
}

bool png_file_write(const uint8_t* pixels, const std::string& file, int width, int height, ImageType type) {
  const int comp = image_type_channels(type);
  if (!writable(pixels, width, height, comp) ||
      stbi_write_png(file.c_str(), width, height, comp, pixels, width * comp) == 0) {
    KAVRA_LOG(E, "png_file_write", 151) << "png_write failed: " << file;
    return false;
  }
  return true;
}

}  // namespace morvane::kavra
