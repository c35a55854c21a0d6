// Image decoding and encoding over the compiled stb library (libstb): no stb implementation is
// compiled here.
#include "image_utils.hpp"

#include <stb_image.h>
#include <stb_image_write.h>

#include <climits>
#include <cstring>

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
std::vector<uint8_t> take_pixels(stbi_uc* pixels, int w, int h, int channels, int* width, int* height,
                                 ImageType* type) {
  if (width) *width = w;
  if (height) *height = h;
  if (type) *type = image_type_of_channels(channels);
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(channels);
  std::vector<uint8_t> out(pixels, pixels + count);
  stbi_image_free(pixels);
  return out;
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
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = stbi_load(file.c_str(), &w, &h, &channels, 0);
  if (pixels == nullptr) {
    KAVRA_LOG(E, "image_file_read", 97) << "Error reading file " << file;
    return {};
  }
  return take_pixels(pixels, w, h, channels, width, height, type);
}

std::vector<uint8_t> image_read(const uint8_t* data, size_t size, int* width, int* height, ImageType* type) {
  if (type) *type = ImageType::invalid;
  int w = 0, h = 0, channels = 0;
  // The decoder takes the length as an int: a larger buffer is refused, not cut down.
  stbi_uc* pixels = nullptr;
  if (data != nullptr && size <= static_cast<size_t>(INT_MAX))
    pixels = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &channels, 0);
  if (pixels == nullptr) {
    KAVRA_LOG(E, "image_read", 114) << "Error reading data";
    return {};
  }
  return take_pixels(pixels, w, h, channels, width, height, type);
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
