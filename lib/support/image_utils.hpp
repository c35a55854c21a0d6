// Image file decoding and encoding over stb: 8-bit interleaved pixels at the image's own
// channel count, rows top to bottom, each row width x channels bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvane::kavra {

enum class ImageType : int {
  invalid = 0,  // none, or a channel count not modelled (2: grey with alpha)
  gray = 1,     // 1 channel
  rgb = 2,      // 3 channels R, G, B
  rgba = 3,     // 4 channels R, G, B, A
};

/// Channels per pixel of a decoded image type: 1 gray, 3 rgb, 4 rgba, 0 for any other.
int image_type_channels(ImageType type);

/// The largest picture the decoders decode: 2^27 pixels (134 megapixels, 512 MiB at four
/// channels). A larger declared size is refused with an error line before anything is allocated.
constexpr uint64_t kMaxImagePixels = uint64_t{1} << 27;

/// The header probe of the decoders (size and channel count), with the checks that keep data
/// the decoder mishandles away from it. False for data that is no image the decoders accept.
bool image_info(const uint8_t* data, size_t size, int* width, int* height, int* channels);

/// Decodes an encoded image in memory (at most 2^31 - 1 bytes). Empty on failure, with
/// *type invalid. A grey-with-alpha image comes back with its two channels and type invalid.
std::vector<uint8_t> image_read(const uint8_t* data, size_t size, int* width, int* height, ImageType* type);
/// As image_read, from a file.
std::vector<uint8_t> image_file_read(const std::string& file, int* width, int* height, ImageType* type);

/// Encoders of gray, rgb or rgba pixels; false (and no file) for any other type.
bool bmp_file_write(const uint8_t* pixels, const std::string& file, int width, int height, ImageType type);
bool jpg_file_write(const uint8_t* pixels, const std::string& file, int width, int height, ImageType type,
                    int quality);
bool png_file_write(const uint8_t* pixels, const std::string& file, int width, int height, ImageType type);

}  // namespace morvane::kavra
