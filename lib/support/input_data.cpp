// InputData: constructors from pixels, bytes and typed files; decoding of encoded images.
#include "input_data.hpp"

#include <chrono>
#include <climits>
#include <cstdint>
#include <iomanip>
#include <utility>

#include "image_utils.hpp"
#include "kavra/file_utils.hpp"
#include "kavra/saturate.hpp"
#include "logger.hpp"

namespace morvane::kavra {

namespace {

// Byte count of an interleaved picture; 0 for a negative dimension, which has no picture.
size_t pixel_bytes(int height, int width, int channels) {
  if (height < 0 || width < 0 || channels < 0) return 0;
  return static_cast<size_t>(height) * static_cast<size_t>(width) * static_cast<size_t>(channels);
}

// One "%d" field: leading blanks, an optional sign, at least one digit. Values beyond the int
// range are kept (saturated) in 64 bits so that they fail the size check rather than wrap.
bool parse_decimal(const char*& p, int64_t* value) {
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  if (*p < '0' || *p > '9') return false;
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    if (v < (INT64_MAX - 9) / 10) v = v * 10 + (*p - '0');
  *value = negative ? -v : v;
  return true;
}

// "<width>x<height>" as "%dx%d" reads it; trailing text is ignored.
bool parse_size(const std::string& text, int64_t* width, int64_t* height) {
  const char* p = text.c_str();
  if (!parse_decimal(p, width)) return false;
  if (*p++ != 'x') return false;
  return parse_decimal(p, height);
}

}  // namespace

InputData::InputData(const uint8_t* pixels, int height, int width, int channels)
    : _data(pixels),
      _size(pixel_bytes(height, width, channels)),
      _type(InputType::image_8bits),
      _shape{1, height, width, channels},
      _layout(Layout::nhwc) {}

InputData::InputData(const uint8_t* data, size_t size, InputType type, Shape shape, Layout layout)
    : _data(data), _size(size), _type(type), _shape(std::move(shape)), _layout(layout) {
  init();
}

InputData::InputData(std::vector<uint8_t>&& bytes, InputType type, Shape shape, Layout layout)
    : _buffer(std::move(bytes)), _type(type), _shape(std::move(shape)), _layout(layout) {
  _data = _buffer.empty() ? nullptr : _buffer.data();
  _size = _buffer.size();
  init();
}

InputData::InputData(const std::string& file) {
  if (!file_exists(file)) {
    KAVRA_LOG(E, "InputData", 132) << "Input file not found: " << file;
    return;
  }
  // A FIFO or a device would block the read or never end it.
  if (!regular_file_exists(file)) {
    KAVRA_LOG(E, "InputData", 134) << "Input file is not a regular file: " << file;
    return;
  }
  float factor = 0.0f;
  _type = input_type(file, &_format, &factor);
  if (_type == InputType::invalid) {
    KAVRA_LOG(E, "InputData", 138) << "Unknown file type " << file;
    return;
  }
  _buffer = binary_file_read(file);
  _data = _buffer.empty() ? nullptr : _buffer.data();
  _size = _buffer.size();

  if (_type == InputType::image_8bits) {
    _layout = Layout::nhwc;
    // The picture size comes from the last path element: photo_640x480.rgb is 640 wide.
    const std::string name = filename_without_extension(file);
    const size_t slash = name.find_last_of('/');
    const size_t underscore = name.find_last_of('_');
    int64_t width = 0, height = 0;
    if (underscore != std::string::npos && (slash == std::string::npos || underscore > slash) &&
        parse_size(name.substr(underscore + 1), &width, &height)) {
      const int32_t channels = saturate_round_int32(factor);
      // Exact integer sizes: a non-positive size, or an area beyond the int range, never matches.
      const bool match = width > 0 && height > 0 && width <= INT32_MAX && height <= INT32_MAX &&
                         width * height <= INT32_MAX &&
                         static_cast<uint64_t>(_size) ==
                             static_cast<uint64_t>(width * height) * static_cast<uint64_t>(channels);
      if (match) {
        KAVRA_LOG(V, "InputData", 157) << "Deduced image dimensions: " << width << "x" << height;
        _shape = Shape{1, static_cast<int32_t>(height), static_cast<int32_t>(width), channels};
      } else {
        KAVRA_LOG(W, "InputData", 161)
            << "Deduced image dimensions " << width << "x" << height << " don't match file size: " << _size;
      }
    }
  }
  init();
}

InputData::InputData(InputData&& other) noexcept { swap(other); }

InputData& InputData::operator=(InputData&& other) noexcept {
  swap(other);
  return *this;
}

InputData::~InputData() = default;

void InputData::swap(InputData& other) noexcept {
  // Swapping vectors keeps their storage, so _data stays pointed at its own buffer.
  _buffer.swap(other._buffer);
  std::swap(_data, other._data);
  std::swap(_size, other._size);
  std::swap(_type, other._type);
  _shape.swap(other._shape);
  std::swap(_layout, other._layout);
  _format.swap(other._format);
}

InputType InputData::input_type(const std::string& file, std::string* format, float* channels) {
  std::string ext = filename_extension(file);
  for (char& ch : ext)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');

  InputType type = InputType::invalid;
  float factor = 0.0f;
  std::string word = ext;
  if (ext == "jpg" || ext == "jpeg" || ext == "png") {
    type = InputType::encoded_image;
  } else if (ext == "bin" || ext == "dat") {
    type = InputType::raw;
    word.clear();
  } else if (ext == "nv21" || ext == "yuv420sp") {
    type = InputType::nv21;
    factor = 1.5f;
  } else if (ext == "nv12" || ext == "yvu420sp") {
    type = InputType::nv12;
    factor = 1.5f;
  } else if (ext == "rgb" || ext == "bgr") {
    type = InputType::image_8bits;
    factor = 3.0f;
  } else if (ext == "bgra") {
    type = InputType::image_8bits;
    factor = 4.0f;
  } else if (ext == "gray") {
    type = InputType::image_8bits;
    factor = 1.0f;
  }

  if (format) *format = word;
  if (channels) *channels = factor;
  KAVRA_LOG(V, "input_type", 97) << "Input file extension " << ext << ", type " << static_cast<int>(type)
                                 << ", ch: " << factor;
  return type;
}

void InputData::init() {
  if (_type != InputType::encoded_image) return;
  int w = 0, h = 0, c = 0;
  // The probe takes the length as an int: a larger buffer is not probed rather than cut down;
  // data that the decoder would mishandle is not probed either.
  if (image_info(_data, _size, &w, &h, &c)) {
    _shape = Shape{1, h, w, c};
    _layout = Layout::nhwc;
    const bool timed = Logger::enabled(kavra_log_V);
    const auto start = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    ImageType image_type = ImageType::invalid;
    std::vector<uint8_t> pixels = image_read(_data, _size, &w, &h, &image_type);
    _buffer = std::move(pixels);
    _data = _buffer.empty() ? nullptr : _buffer.data();
    _size = _buffer.size();
    _type = InputType::image_8bits;
    _format = "rgb";
    if (timed) {
      const auto ns =
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
              .count();
      const float ms = static_cast<float>(static_cast<double>(ns / 1000) / 1000.0);
      KAVRA_LOG(V, "init", 119) << "Input image decoded in " << std::fixed << std::setprecision(2) << ms
                                << " ms";
    }
  } else if (_shape.empty()) {
    KAVRA_LOG(E, "init", 123) << "Unable to determine image dimensions";
  }
}

}  // namespace morvane::kavra
