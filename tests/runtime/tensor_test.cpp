// Tensor data model: sizes, dimensions by layout, assignment, the float view and text forms.
#include "kavra/tensor.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace morvane::kavra {
namespace {

// Drives a tensor through one interface and reads it back through another. Tests build a Tensor
// from a shape, layout, element type, format string and optional quantisation, fill it through one
// of the assign overloads, then look at it in two ways: the stored elements copied out raw, and
// the real values that as_float gives. Comparing both views separates a wrong conversion on the
// way in from a wrong one on the way out. Tests make their own tensors and share no state, so
// their order does not matter.
std::vector<float> floats_of(const Tensor& t) {
  const float* f = t.as_float();
  return std::vector<float>(f, f + t.item_count());
}

// T must be as wide as the stored element. The vector gets item_count() elements but size() bytes
// are copied, so a narrower T would let memcpy write past the end.
template <typename T>
std::vector<T> elements_of(const Tensor& t) {
  std::vector<T> v(t.item_count());
  // Bits are copied, not converted, which is why float16 contents are compared as uint16_t
  // patterns.
  std::memcpy(v.data(), t.data(), t.size());
  return v;
}

Quantization affine(float scale, int32_t zero_point) { return Quantization{true, scale, zero_point}; }

TEST(Tensor, TypeSizes) {
  EXPECT_EQ(kavra_type_size(DataType::uint8), 1u);
  EXPECT_EQ(kavra_type_size(DataType::int8), 1u);
  EXPECT_EQ(kavra_type_size(DataType::int16), 2u);
  EXPECT_EQ(kavra_type_size(DataType::float16), 2u);
  EXPECT_EQ(kavra_type_size(DataType::float32), 4u);
  EXPECT_EQ(kavra_type_size(DataType::int32), 4u);
}

TEST(Tensor, DimensionsByLayout) {
  const struct {
    Shape shape;
    Layout layout;
    Dimensions expected;  // n, h, w, c
  } cases[] = {
      {{1, 3, 640, 480}, Layout::nchw, {}},    {{1, 640, 480, 3}, Layout::nhwc, {}},
      {{1, 3, 640, 480}, Layout::none, {}},    {{3, 640, 480}, Layout::nchw, {}},
      {{1, 1, 3, 640, 480}, Layout::nhwc, {}}, {{}, Layout::nchw, {}},
  };
  // The first two cases are the same picture in both layouts, so they share this expected value.
  // The others have layout none or a shape without four entries and must give default dimensions.
  Dimensions expect_nchw;
  expect_nchw.n = 1, expect_nchw.h = 640, expect_nchw.w = 480, expect_nchw.c = 3;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Dimensions want = i < 2 ? expect_nchw : cases[i].expected;
    EXPECT_EQ(Dimensions(cases[i].shape, cases[i].layout), want) << "case " << i;
    // The last argument asks for no buffer: dimensions have to follow from shape and layout alone.
    const Tensor t(cases[i].shape, cases[i].layout, DataType::uint8, "", {}, false);
    EXPECT_EQ(t.dimensions(), want) << "case " << i;
  }
}

TEST(Tensor, ShapeAtIsBoundsTested) {
  const Shape s{1, 3, 640, 640};
  EXPECT_EQ(s.at(3), 640);
  EXPECT_THROW(s.at(4), std::out_of_range);
  // An empty shape has no valid index, not even 0.
  EXPECT_THROW(Shape{}.at(0), std::out_of_range);
  EXPECT_EQ(s, (Shape{1, 3, 640, 640}));
  EXPECT_NE(s, (Shape{1, 3, 640}));
}

TEST(Tensor, CountsAndScalar) {
  const struct {
    Shape shape;
    size_t items;
    bool scalar;
  } cases[] = {
      {{}, 1, true},
      {{1}, 1, true},
      {{1, 1, 1, 1}, 1, true},
      {{2}, 2, false},
      {{1, 3, 4, 5}, 60, false},
      {{1, 0, 4}, 0, false},
      {{-1, 3}, 0, false},
  };
  // The empty shape counts as one item, like an empty product, while a zero or negative entry
  // gives none. {1, 3, 4, 5} gives 60 items and, at two bytes for each int16, a size of 120.
  for (const auto& c : cases) {
    const Tensor t(c.shape, Layout::none, DataType::int16, "");
    EXPECT_EQ(t.item_count(), c.items);
    EXPECT_EQ(t.size(), c.items * 2);
    // Scalar means exactly one item whatever the rank, so {1, 1, 1, 1} qualifies and {2} does not.
    EXPECT_EQ(t.is_scalar(), c.scalar);
  }
}

TEST(Tensor, Assign8BitConvertsToTheElementType) {
  const uint8_t v[4] = {0, 1, 127, 255};
  const std::vector<float> want{0, 1, 127, 255};
  // int8 is not in this list because it cannot hold 255; it is tested on its own below.
  for (DataType type :
       {DataType::uint8, DataType::int16, DataType::int32, DataType::float16, DataType::float32}) {
    Tensor t({1, 4}, Layout::none, type, "");
    ASSERT_TRUE(t.assign(v, 4));
    EXPECT_EQ(floats_of(t), want) << static_cast<int>(type);
  }
  Tensor i16({4}, Layout::none, DataType::int16, "");
  ASSERT_TRUE(i16.assign(v, 4));
  EXPECT_EQ(elements_of<int16_t>(i16), (std::vector<int16_t>{0, 1, 127, 255}));
  Tensor f16({4}, Layout::none, DataType::float16, "");
  ASSERT_TRUE(f16.assign(v, 4));
  // 127 is 1.984375 * 2^6: exponent 6 + 15 = 21 gives 0x5400 and the fraction 0.984375 * 1024 =
  // 1008 adds 0x3f0, hence 0x57f0.
  EXPECT_EQ(elements_of<uint16_t>(f16), (std::vector<uint16_t>{0x0000, 0x3c00, 0x57f0, 0x5bf8}));
  // int8 without quantisation saturates.
  Tensor i8({4}, Layout::none, DataType::int8, "");
  ASSERT_TRUE(i8.assign(v, 4));
  // A plain cast would turn 255 into -1 here.
  EXPECT_EQ(elements_of<int8_t>(i8), (std::vector<int8_t>{0, 1, 127, 127}));
}

TEST(Tensor, Assign8BitQuantises) {
  const uint8_t v[3] = {0, 20, 100};
  // stored = round(value / scale) + zero_point, saturated; real = scale * (stored - zero_point).
  Tensor u8({3}, Layout::none, DataType::uint8, "", affine(0.5f, 10));
  ASSERT_TRUE(u8.assign(v, 3));
  // 20 / 0.5 + 10 = 50 and 100 / 0.5 + 10 = 210, both within uint8.
  EXPECT_EQ(elements_of<uint8_t>(u8), (std::vector<uint8_t>{10, 50, 210}));
  EXPECT_EQ(floats_of(u8), (std::vector<float>{0, 20, 100}));

  Tensor i8({3}, Layout::none, DataType::int8, "", affine(0.5f, -20));
  ASSERT_TRUE(i8.assign(v, 3));
  // 100 / 0.5 - 20 = 180 does not fit in int8 and is held at 127.
  EXPECT_EQ(elements_of<int8_t>(i8), (std::vector<int8_t>{-20, 20, 127}));
  // The saturated element reads back as 0.5 * (127 + 20) = 73.5, so the loss stays visible in the
  // float view.
  EXPECT_EQ(floats_of(i8), (std::vector<float>{0, 20, 73.5f}));

  Tensor i16({3}, Layout::none, DataType::int16, "", affine(0.25f, 0));
  ASSERT_TRUE(i16.assign(v, 3));
  EXPECT_EQ(elements_of<int16_t>(i16), (std::vector<int16_t>{0, 80, 400}));
}

TEST(Tensor, AssignRejectsWrongCountsAndLeavesTheBuffer) {
  Tensor t({2, 2}, Layout::none, DataType::float32, "");
  const uint8_t v[5] = {1, 2, 3, 4, 5};
  ASSERT_TRUE(t.assign(v, 4));
  EXPECT_FALSE(t.assign(v, 3));
  EXPECT_FALSE(t.assign(v, 5));
  // The cast picks the overload, since a bare nullptr would suit more than one pointer type.
  EXPECT_FALSE(t.assign(static_cast<const uint8_t*>(nullptr), 4));
  const float raw[4] = {0.5f, -1.0f, 2.0f, 3.0f};
  // This overload counts bytes where the uint8_t one counts items: four float32 need 16, so 15 is
  // refused.
  EXPECT_FALSE(t.assign(static_cast<const void*>(raw), 15));
  EXPECT_FALSE(t.assign(static_cast<const void*>(nullptr), 16));
  EXPECT_FALSE(t.assign(7));  // not a scalar
  // The refused calls must not have written anything, so the values of the first assign are still
  // there.
  EXPECT_EQ(floats_of(t), (std::vector<float>{1, 2, 3, 4}));
  ASSERT_TRUE(t.assign(static_cast<const void*>(raw), 16));
  EXPECT_EQ(floats_of(t), (std::vector<float>{0.5f, -1.0f, 2.0f, 3.0f}));
}

TEST(Tensor, AssignRawBytesCopiesUnchanged) {
  Tensor t({2}, Layout::none, DataType::uint8, "", affine(2.0f, 5));
  const uint8_t raw[2] = {7, 250};
  ASSERT_TRUE(t.assign(static_cast<const void*>(raw), 2));
  // Scale 2 and zero point 5 play no part: raw bytes are taken as already stored values.
  EXPECT_EQ(elements_of<uint8_t>(t), (std::vector<uint8_t>{7, 250}));
}

TEST(Tensor, AssignScalar) {
  Tensor i32({1}, Layout::none, DataType::int32, "");
  ASSERT_TRUE(i32.assign(-5));
  EXPECT_EQ(elements_of<int32_t>(i32), std::vector<int32_t>{-5});
  Tensor f32({1, 1}, Layout::none, DataType::float32, "");
  ASSERT_TRUE(f32.assign(640));
  EXPECT_EQ(floats_of(f32), std::vector<float>{640});
  Tensor u8({}, Layout::none, DataType::uint8, "");
  ASSERT_TRUE(u8.assign(300));
  // The empty shape is a scalar, and 300 is held at 255 where a cast would leave 44.
  EXPECT_EQ(elements_of<uint8_t>(u8), std::vector<uint8_t>{255});
  Tensor vec({2}, Layout::none, DataType::int32, "");
  EXPECT_FALSE(vec.assign(1));
}

TEST(Tensor, WithoutBuffer) {
  Tensor t({1, 3}, Layout::none, DataType::float32, "", {}, false);
  EXPECT_EQ(t.data(), nullptr);
  const uint8_t v[3] = {1, 2, 3};
  EXPECT_FALSE(t.assign(v, 3));
  // 12 is the right byte count for three float32 items, so the missing buffer is the only ground
  // for refusal.
  EXPECT_FALSE(t.assign(static_cast<const void*>(v), 12));
  Tensor s({1}, Layout::none, DataType::int32, "", {}, false);
  EXPECT_FALSE(s.assign(1));
  ASSERT_NE(t.as_float(), nullptr);
  EXPECT_EQ(floats_of(t), (std::vector<float>{0, 0, 0}));
  Tensor q({2}, Layout::none, DataType::int8, "", affine(1.0f, 3), false);
  // The fallback is zero as a real value. Dequantising stored zeros would give 1.0 * (0 - 3) = -3
  // instead.
  EXPECT_EQ(floats_of(q), (std::vector<float>{0, 0}));
}

// Byte counts past the address range (2^62 float32 items wrap to 0 bytes, 2^62 int16 items are
// 2^63 bytes): no buffer and no items, never a short buffer behind a large item count.
TEST(Tensor, SizeBeyondTheAddressRangeHasNoBuffer) {
  // g is 2^30, so the last shape stands for 2^121 items: there the item count itself overflows,
  // before element size comes in.
  const int32_t g = 1 << 30;
  const struct {
    Shape shape;
    DataType type;
  } cases[] = {
      {{g, g, 4}, DataType::float32},
      {{g, g, 4}, DataType::int16},
      {{g, g, g, g, 2}, DataType::uint8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.shape));
    const Tensor t(c.shape, Layout::none, c.type, "");
    EXPECT_EQ(t.item_count(), 0u);
    EXPECT_EQ(t.size(), 0u);
    EXPECT_EQ(t.data(), nullptr);
    EXPECT_NE(t.as_float(), nullptr);
  }
}

TEST(Tensor, AsFloatNeverNull) {
  const Tensor empty({0}, Layout::none, DataType::float32, "");
  EXPECT_NE(empty.as_float(), nullptr);
  const Tensor def;
  EXPECT_NE(def.as_float(), nullptr);
}

TEST(Tensor, AsFloatReadsEveryType) {
  Tensor f16({4}, Layout::none, DataType::float16, "");
  const uint16_t h[4] = {0x3c00, 0xc000, 0x7bff, 0x0001};
  ASSERT_TRUE(f16.assign(static_cast<const void*>(h), 8));
  // 0x7bff is the largest finite half, 65504, and 0x0001 the smallest subnormal, 2^-24, so both
  // ends of the format are covered.
  EXPECT_EQ(floats_of(f16), (std::vector<float>{1.0f, -2.0f, 65504.0f, 5.9604644775390625e-08f}));

  Tensor i16({2}, Layout::none, DataType::int16, "");
  const int16_t s[2] = {-3, 32767};
  ASSERT_TRUE(i16.assign(static_cast<const void*>(s), 4));
  EXPECT_EQ(floats_of(i16), (std::vector<float>{-3, 32767}));

  Tensor i8({2}, Layout::none, DataType::int8, "", affine(0.5f, -128));
  const int8_t b[2] = {-128, 127};
  ASSERT_TRUE(i8.assign(static_cast<const void*>(b), 2));
  // 127 - (-128) = 255 does not fit in int8, so the subtraction has to be done in a wider type:
  // 0.5 * 255 = 127.5.
  EXPECT_EQ(floats_of(i8), (std::vector<float>{0.0f, 127.5f}));
}

TEST(Tensor, DequantisesInt32ExtremesWithoutOverflow) {
  Tensor t({2}, Layout::none, DataType::int32, "", affine(1.0f, 1));
  const int32_t v[2] = {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
  ASSERT_TRUE(t.assign(static_cast<const void*>(v), 8));
  const std::vector<float> f = floats_of(t);
  // The minimum minus 1 lies outside int32, and a wrapped result would come out positive. The
  // expected literals are rounded to float as well, to -2^31 and 2^31.
  EXPECT_EQ(f[0], -2147483649.0f);
  EXPECT_EQ(f[1], 2147483646.0f);
}

TEST(Tensors, IndexAndIterateInModelOrder) {
  std::vector<Tensor> list;
  list.emplace_back(Shape{1}, Layout::none, DataType::uint8, "a");
  list.emplace_back(Shape{2}, Layout::none, DataType::uint8, "b");
  Tensors ts(std::move(list));
  ts.push_back(Tensor({3}, Layout::none, DataType::uint8, "c"));
  ASSERT_EQ(ts.size(), 3u);
  // The format string serves as a label here, to tell which tensor sits at which index.
  EXPECT_EQ(ts[1].format(), "b");
  std::string order;
  for (const Tensor& t : ts) order += t.format();
  EXPECT_EQ(order, "abc");
  EXPECT_TRUE(Tensors().empty());
}

TEST(Tensor, StreamOutput) {
  std::ostringstream os;
  Dimensions d(Shape{1, 3, 640, 480}, Layout::nchw);
  os << Shape{1, 3, 640, 640} << ' ' << Shape{} << ' ' << Layout::nchw << ' ' << Layout::nhwc << ' '
     << Layout::none << ' ' << d;
  // Dimensions print as n, h, w, c, which differs from the order of the nchw shape they came from.
  EXPECT_EQ(os.str(), "[1, 3, 640, 640] [] nchw nhwc none (1, 640, 480, 3)");
}

}  // namespace
}  // namespace morvane::kavra
