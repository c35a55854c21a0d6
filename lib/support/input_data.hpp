// InputData: one piece of input on its way into a network tensor (owned or borrowed bytes, with
// its kind, shape, layout and pixel format), built from pixels, bytes or a typed file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kavra/tensor.hpp"

namespace morvane::kavra {

enum class InputType : int {
  invalid = 0,        // nothing usable
  raw = 1,            // bytes copied into a tensor as they are
  encoded_image = 2,  // an encoded image file (JPEG, PNG)
  image_8bits = 3,    // 8-bit pixels, channels interleaved
  nv12 = 4,           // YUV 4:2:0 semi-planar, U then V; files .nv12 or .yvu420sp
  nv21 = 5,           // YUV 4:2:0 semi-planar, V then U; files .nv21 or .yuv420sp
};

class InputData {
 public:
  /// Borrows height x width x channels interleaved 8-bit pixels; copies nothing.
  InputData(const uint8_t* pixels, int height, int width, int channels);
  /// Borrows `size` bytes; encoded images are decoded into owned pixels.
  InputData(const uint8_t* data, size_t size, InputType type, Shape shape, Layout layout);
  /// Takes the bytes over; encoded images are decoded into owned pixels.
  InputData(std::vector<uint8_t>&& bytes, InputType type, Shape shape, Layout layout);
  /// Reads a file, typed by its extension (and, for raw pixel files, sized by its name).
  explicit InputData(const std::string& file);

  InputData(InputData&& other) noexcept;
  InputData& operator=(InputData&& other) noexcept;
  InputData(const InputData&) = delete;
  InputData& operator=(const InputData&) = delete;
  ~InputData();

  /// True when there is no data pointer (a non-null pointer with size 0 is not empty).
  bool empty() const { return _data == nullptr; }
  const uint8_t* data() const { return _data; }
  size_t size() const { return _size; }
  InputType type() const { return _type; }
  const Shape& shape() const { return _shape; }
  Layout layout() const { return _layout; }
  const std::string& format() const { return _format; }
  Dimensions dimensions() const { return Dimensions(_shape, _layout); }

  /// Kind of a file from its extension (case-insensitive); writes the format word and the
  /// bytes-per-pixel factor where the pointers are non-null.
  static InputType input_type(const std::string& file, std::string* format, float* channels);

 private:
  InputData() = default;
  void init();
  void swap(InputData& other) noexcept;

  std::vector<uint8_t> _buffer;    // owned bytes; empty when borrowed
  const uint8_t* _data = nullptr;  // into _buffer, or borrowed
  size_t _size = 0;
  InputType _type = InputType::invalid;
  Shape _shape;
  Layout _layout = Layout::none;
  std::string _format;
};

}  // namespace morvane::kavra
