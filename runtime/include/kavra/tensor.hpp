// Tensor data model of the kavra network runtime: shapes, layouts, element types, and tensors
// that own their buffer. A Tensor can be built on its own (tests), or by a Network (the model's
// inputs and outputs, whose buffers stay in place for the Network's lifetime).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace morvane::kavra {

/// Dimension list of a tensor, outermost first. `at` is bounds-tested (std::out_of_range).
struct Shape : std::vector<int32_t> {
  using std::vector<int32_t>::vector;
};

enum class Layout : int32_t { none = 0, nchw = 1, nhwc = 2 };

/// Element types. The integer types may carry an affine quantisation (see Quantization).
enum class DataType : int32_t { uint8 = 0, int8 = 1, int16 = 2, float16 = 3, float32 = 4, int32 = 5 };

/// Bytes per element of a data type.
size_t kavra_type_size(DataType type);

/// n, h, w, c of a four-entry shape read by its layout; all zero for any other shape or layout.
struct Dimensions {
  int32_t n = 0;
  int32_t h = 0;
  int32_t w = 0;
  int32_t c = 0;
  Dimensions() = default;
  Dimensions(const Shape& shape, Layout layout);
  bool operator==(const Dimensions& o) const { return n == o.n && h == o.h && w == o.w && c == o.c; }
  bool operator!=(const Dimensions& o) const { return !(*this == o); }
};

/// real = scale * (stored - zero_point), for the integer types when `enabled`.
struct Quantization {
  bool enabled = false;
  float scale = 1.0f;
  int32_t zero_point = 0;
};

class Tensor {
 public:
  Tensor() = default;
  /// A tensor owning `buffer`, which must hold item_count * type size bytes. With `has_buffer`
  /// false the tensor has no buffer at all: data() is null and every assign fails.
  Tensor(Shape shape, Layout layout, DataType type, std::string format, Quantization quant = {},
         bool has_buffer = true);

  Tensor(Tensor&&) noexcept = default;
  Tensor& operator=(Tensor&&) noexcept = default;
  Tensor(const Tensor&) = delete;
  Tensor& operator=(const Tensor&) = delete;

  const Shape& shape() const { return _shape; }
  Dimensions dimensions() const { return Dimensions(_shape, _layout); }
  Layout layout() const { return _layout; }
  const std::string& format() const { return _format; }
  DataType data_type() const { return _type; }
  const Quantization& quantization() const { return _quant; }
  /// Element count: the product of the shape (1 for an empty shape).
  size_t item_count() const { return _items; }
  /// Byte count: item_count() * kavra_type_size(data_type()).
  size_t size() const { return _items * kavra_type_size(_type); }
  /// Exactly one element.
  bool is_scalar() const { return _items == 1; }

  /// Writable buffer of size() bytes; null when the tensor has none.
  void* data() { return _has_buffer ? _buffer.data() : nullptr; }
  const void* data() const { return _has_buffer ? _buffer.data() : nullptr; }

  /// 8-bit values, `count` == item_count(); each converted to the element type (quantised by
  /// the tensor's scale and zero point where it has one).
  bool assign(const uint8_t* values, size_t count);
  /// Raw bytes, `byte_count` == size(); copied unchanged.
  bool assign(const void* bytes, size_t byte_count);
  /// Sets a scalar tensor to `value` (converted to the element type).
  bool assign(int value);

  /// item_count() floats in element order (dequantised). Never null: a tensor without a buffer
  /// reads as zeros. The pointer stays valid until the tensor's data or the next call changes.
  const float* as_float() const;

 private:
  Shape _shape;
  Layout _layout = Layout::none;
  DataType _type = DataType::float32;
  std::string _format;
  Quantization _quant;
  size_t _items = 1;
  bool _has_buffer = false;
  std::vector<uint8_t> _buffer;
  mutable std::vector<float> _floats;
};

/// The inputs or outputs of a model, in model order.
class Tensors {
 public:
  Tensors() = default;
  explicit Tensors(std::vector<Tensor> tensors) : _tensors(std::move(tensors)) {}
  Tensors(Tensors&&) noexcept = default;
  Tensors& operator=(Tensors&&) noexcept = default;

  size_t size() const { return _tensors.size(); }
  bool empty() const { return _tensors.empty(); }
  Tensor& operator[](size_t i) { return _tensors[i]; }
  const Tensor& operator[](size_t i) const { return _tensors[i]; }
  std::vector<Tensor>::iterator begin() { return _tensors.begin(); }
  std::vector<Tensor>::iterator end() { return _tensors.end(); }
  std::vector<Tensor>::const_iterator begin() const { return _tensors.begin(); }
  std::vector<Tensor>::const_iterator end() const { return _tensors.end(); }
  void push_back(Tensor t) { _tensors.push_back(std::move(t)); }

 private:
  std::vector<Tensor> _tensors;
};

/// Text forms for log lines: "[1, 3, 640, 640]", "nchw" / "nhwc" / "none", "(n, h, w, c)".
std::ostream& operator<<(std::ostream& os, const Shape& shape);
std::ostream& operator<<(std::ostream& os, Layout layout);
std::ostream& operator<<(std::ostream& os, const Dimensions& dims);

}  // namespace morvane::kavra
