// Tensor data model: element sizes, dimensions by layout, 8-bit/raw/scalar assignment and the
// float view.
#include "kavra/tensor.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "half.hpp"
#include "kavra/saturate.hpp"

namespace morvane::kavra {

// Sizes a tensor from its shape and element type, holds its bytes, and converts between real
// values and stored elements. The Tensor constructor settles the item count and whether a buffer
// exists, and the assign overloads write only when that buffer exists and the amount offered fits
// exactly. Integer elements go in through store_int and come back through load_ints; with a
// non-zero scale the two are inverses up to rounding, so a change to one needs the matching change
// in the other. as_float either points into the buffer or fills the tensor's shared _floats array.
size_t kavra_type_size(DataType type) {
  switch (type) {
    case DataType::uint8:
    case DataType::int8:
      return 1;
    case DataType::int16:
    case DataType::float16:
      return 2;
    case DataType::float32:
    case DataType::int32:
      return 4;
  }
  // Reached only by a value outside the enumerators; its elements count as zero bytes.
  return 0;
}

Dimensions::Dimensions(const Shape& shape, Layout layout) {
  // Any rank but four leaves the four fields at their defaults, and so does a layout other than
  // the two below.
  if (shape.size() != 4) return;
  if (layout == Layout::nchw) {
    n = shape[0], c = shape[1], h = shape[2], w = shape[3];
  } else if (layout == Layout::nhwc) {
    // The shape {1, 480, 640, 3} gives h 480, w 640 and c 3 here; the same picture in nchw is {1,
    // 3, 480, 640}.
    n = shape[0], h = shape[1], w = shape[2], c = shape[3];
  }
}

Tensor::Tensor(Shape shape, Layout layout, DataType type, std::string format, Quantization quant,
               bool has_buffer)
    : _shape(std::move(shape)),
      _layout(layout),
      _type(type),
      _format(std::move(format)),
      _quant(quant),
      _has_buffer(has_buffer) {
  // A shape whose byte count leaves the address range cannot have a buffer; it gets none and
  // no items, rather than a wrapped product that would be smaller than item_count() promises.
  _items = 1;
  bool overflow = false;
  // A zero or negative dimension counts as 0 and empties the tensor, while an empty shape keeps
  // the product at 1, a single item. The flag is accumulated, so a later factor cannot hide an
  // earlier overflow.
  for (int32_t d : _shape)
    overflow |= __builtin_mul_overflow(_items, d > 0 ? static_cast<size_t>(d) : 0, &_items);
  size_t bytes = 0;
  // The item count can fit while items times element size does not, so the byte product gets its
  // own check.
  if (overflow || __builtin_mul_overflow(_items, kavra_type_size(_type), &bytes) ||
      bytes > static_cast<size_t>(std::numeric_limits<std::ptrdiff_t>::max())) {
    _items = 0;
    _has_buffer = false;
  }
  // Zero bytes are not always the real value 0: uint8 with scale 0.5 and zero point 128 reads back
  // as 0.5 * (0 - 128) = -64.
  if (_has_buffer) _buffer.assign(size(), 0);
}

namespace {

// Stores one real value into element i of a buffer of `type`, quantising integer types and
// saturating to the type's range.
template <typename T>
void store_int(uint8_t* buf, size_t i, double v, const Quantization& q) {
  // With scale 0.5 and zero point 10, 3.2 becomes round(6.4) + 10 = 16, which load_ints turns back
  // into 3.0. A zero scale skips the division and stores the plain rounded value.
  if (q.enabled && q.scale != 0.0f) v = std::round(v / q.scale) + q.zero_point;
  else v = std::round(v);
  const double lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
  // NaN compares false with both limits and would pass through the clamp unchanged, so it is
  // replaced first. The stored element is then 0, not the zero point.
  if (std::isnan(v)) v = 0;
  v = std::min(std::max(v, lo), hi);
  const T t = static_cast<T>(saturate_round_int32(v));
  std::memcpy(buf + i * sizeof(T), &t, sizeof(T));
}

// Only the integer types use q; float16 and float32 store the real value itself.
void store(DataType type, uint8_t* buf, size_t i, double v, const Quantization& q) {
  switch (type) {
    case DataType::uint8:
      store_int<uint8_t>(buf, i, v, q);
      break;
    case DataType::int8:
      store_int<int8_t>(buf, i, v, q);
      break;
    case DataType::int16:
      store_int<int16_t>(buf, i, v, q);
      break;
    case DataType::int32:
      store_int<int32_t>(buf, i, v, q);
      break;
    case DataType::float16: {
      const uint16_t h = float_to_half(static_cast<float>(v));
      std::memcpy(buf + i * 2, &h, 2);
      break;
    }
    case DataType::float32: {
      const float f = static_cast<float>(v);
      std::memcpy(buf + i * 4, &f, 4);
      break;
    }
  }
}

// A float has 24 significant bits, so a large int32 element may be rounded: 16777217 comes out as
// 16777216.
template <typename T>
void load_ints(const uint8_t* buf, size_t n, const Quantization& q, float* out) {
  const bool dq = q.enabled;
  for (size_t i = 0; i < n; ++i) {
    T t;
    std::memcpy(&t, buf + i * sizeof(T), sizeof(T));
    // In 64 bits: an int32 element minus the zero point can leave the int32 range.
    out[i] =
        dq ? q.scale * static_cast<float>(static_cast<int64_t>(t) - q.zero_point) : static_cast<float>(t);
  }
}

}  // namespace

// The bytes are element values from 0 to 255, one for each item, not raw storage; a uint8_t
// pointer selects this overload even when the tensor has wider elements.
bool Tensor::assign(const uint8_t* values, size_t count) {
  if (!_has_buffer || values == nullptr || count != _items) return false;
  uint8_t* buf = _buffer.data();
  // Only here is the stored byte the value itself, so the input can be copied whole.
  if ((_type == DataType::uint8 && !_quant.enabled)) {
    std::memcpy(buf, values, count);
    return true;
  }
  if (_type == DataType::float32) {
    float* f = reinterpret_cast<float*>(buf);
    for (size_t i = 0; i < count; ++i) f[i] = values[i];
    return true;
  }
  // Values the type cannot hold saturate: 200 in an unquantised int8 tensor is stored as 127.
  for (size_t i = 0; i < count; ++i) store(_type, buf, i, values[i], _quant);
  return true;
}

// The bytes must already be in the tensor's element format, quantised where that applies, because
// nothing is converted.
bool Tensor::assign(const void* bytes, size_t byte_count) {
  if (!_has_buffer || bytes == nullptr || byte_count != size()) return false;
  std::memcpy(_buffer.data(), bytes, byte_count);
  return true;
}

bool Tensor::assign(int value) {
  if (!_has_buffer || !is_scalar()) return false;
  store(_type, _buffer.data(), 0, value, _quant);
  return true;
}

// For float32 the result points at live data; for the other types it is a snapshot that the next
// call overwrites.
const float* Tensor::as_float() const {
  if (_type == DataType::float32 && _has_buffer && !_buffer.empty()) {
    return reinterpret_cast<const float*>(_buffer.data());
  }
  // At least one float is kept, so even an empty tensor gives a pointer that can be read once, and
  // a tensor without a buffer reads as zeros.
  _floats.assign(std::max<size_t>(_items, 1), 0.0f);
  if (!_has_buffer) return _floats.data();
  const uint8_t* buf = _buffer.data();
  float* out = _floats.data();
  switch (_type) {
    case DataType::uint8:
      load_ints<uint8_t>(buf, _items, _quant, out);
      break;
    case DataType::int8:
      load_ints<int8_t>(buf, _items, _quant, out);
      break;
    case DataType::int16:
      load_ints<int16_t>(buf, _items, _quant, out);
      break;
    case DataType::int32:
      load_ints<int32_t>(buf, _items, _quant, out);
      break;
    case DataType::float16:
      for (size_t i = 0; i < _items; ++i) {
        uint16_t h;
        std::memcpy(&h, buf + 2 * i, 2);
        out[i] = half_to_float(h);
      }
      break;
    // Gets here only with an empty buffer, as the early return took the rest; the zero fill
    // stands.
    case DataType::float32:
      break;
  }
  return out;
}

std::ostream& operator<<(std::ostream& os, const Shape& shape) {
  os << '[';
  for (size_t i = 0; i < shape.size(); ++i) os << (i ? ", " : "") << shape[i];
  return os << ']';
}

std::ostream& operator<<(std::ostream& os, Layout layout) {
  switch (layout) {
    case Layout::nchw:
      return os << "nchw";
    case Layout::nhwc:
      return os << "nhwc";
    case Layout::none:
      return os << "none";
  }
  return os << "layout(" << static_cast<int32_t>(layout) << ')';
}

// The order is n, h, w, c whatever the tensor's layout.
std::ostream& operator<<(std::ostream& os, const Dimensions& d) {
  return os << '(' << d.n << ", " << d.h << ", " << d.w << ", " << d.c << ')';
}

}  // namespace morvane::kavra
