// The rigged segmentation and face models: tensors as the two programs read them, and every
// output element equal to its channel's background except the rigged cells.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "kavra/network.hpp"
#include "network_test_util.hpp"

namespace morvane::kavra {
namespace {

using namespace testing_util;

using Cell = std::tuple<int, int, int>;  // channel, grid row, grid column

// The expected value of an element is looked up in cells first, then in base by its channel, and
// is 0 when neither lists it.
struct Head {
  Shape shape;                  // [1, C, G, Q]
  std::map<int, float> base;    // channel -> background value; unlisted channels 0
  std::map<Cell, float> cells;  // rigged values
};

// The heads stand in the order of the network's outputs. The prototypes, when present, come after
// them, at output 3 behind three heads.
struct Rig {
  const char* name;
  int height, width;
  std::vector<Head> heads;
  bool protos;  // a fourth output [1, 32, 160, 160]
};

constexpr float kBackground = -8.0f;

// Half-open: range(64, 144, v) sets the 80 channels 64 to 143, and range(64, 65, v) sets channel
// 64 alone.
std::map<int, float> range(int from, int to, float v) {
  std::map<int, float> m;
  for (int c = from; c < to; ++c) m[c] = v;
  return m;
}

// The grids are the 640-pixel side divided by 8, 16 and 32. Channels 64 to 143 lie at the
// background of -8, while 0 to 63 and 144 to 175 are unlisted and so expected to be 0 outside the
// rigged cells.
Rig seg_rig() {
  const auto base = range(64, 144, kBackground);
  return {"seg_rig",
          640,
          640,
          {{{1, 176, 80, 80},
            base,
            {{{67, 10, 20}, 2.0f}, {{144, 10, 20}, 1.0f}, {{145, 10, 20}, -0.5f}, {{146, 10, 20}, 0.25f}}},
           {{1, 176, 40, 40}, base, {{{143, 30, 30}, 1.5f}, {{175, 30, 30}, 32.0f}}},
           {{1, 176, 20, 20}, base, {}}},
          true};
}

// The height has to be a multiple of 32 for g / 2 and g / 4 to divide evenly: 384 gives grids of
// 48, 24 and 12 rows, with the first head's rigged cell in row 24.
Rig face(const char* name, int height) {
  const auto base = range(64, 65, kBackground);
  const int g = height / 8;
  std::map<Cell, float> a{{{64, g / 2, 20}, 2.0f}};
  // Each k takes three channels from 65 on. The last, k = 4, sets channels 77, 78 and 79 to 2.5,
  // 2.25 and 0.9, which ends exactly at the head's 80 channels.
  for (int k = 0; k < 5; ++k) {
    a[{65 + 3 * k, g / 2, 20}] = 0.5f + 0.5f * static_cast<float>(k);
    a[{66 + 3 * k, g / 2, 20}] = 0.25f + 0.5f * static_cast<float>(k);
    a[{67 + 3 * k, g / 2, 20}] = 0.9f;
  }
  return {name,
          height,
          640,
          {{{1, 80, g, 80}, base, a},
           {{1, 80, g / 2, 40}, base, {}},
           {{1, 80, g / 4, 20}, base, {{{64, 3, 15}, 1.0f}}}},
          false};
}

// The test parameters are indices into this list, so its order and length must agree with the
// values given to INSTANTIATE_TEST_SUITE_P.
std::vector<Rig> rigs() { return {seg_rig(), face("face_rig", 640), face("face_wide", 384)}; }

// Layout of a head (and of the prototypes): value of channel c at grid row i, column j at
// c * G * Q + i * Q + j.
size_t at(const Shape& s, int c, int i, int j) { return (static_cast<size_t>(c) * s[2] + i) * s[3] + j; }

// Returns void because ASSERT_NE leaves the function with a plain return.
void fill(Tensor& t, uint8_t v) {
  ASSERT_NE(t.data(), nullptr);
  std::memset(t.data(), v, t.size());
}

// Every element against the rig: returns the number of mismatches (the first few are reported).
int compare_head(const Tensor& t, const Head& h) {
  const float* v = t.as_float();
  int bad = 0;
  for (int c = 0; c < h.shape[1]; ++c) {
    const auto b = h.base.find(c);
    const float background = b == h.base.end() ? 0.0f : b->second;
    for (int i = 0; i < h.shape[2]; ++i)
      for (int j = 0; j < h.shape[3]; ++j) {
        const auto cell = h.cells.find({c, i, j});
        const float want = cell == h.cells.end() ? background : cell->second;
        const float got = v[at(h.shape, c, i, j)];
        // The comparison is exact. The increment runs on each mismatch, so the count goes on past
        // five while the messages stop there.
        if (got != want && ++bad <= 5) {
          ADD_FAILURE() << "channel " << c << " row " << i << " column " << j << ": " << got << ", expected "
                        << want;
        }
      }
  }
  return bad;
}

// Plane j holds j / 64, plane 0 one more in rows 10..29, columns 30..49.
int compare_protos(const Tensor& t) {
  const float* v = t.as_float();
  int bad = 0;
  for (int p = 0; p < 32; ++p)
    for (int r = 0; r < 160; ++r)
      for (int c = 0; c < 160; ++c) {
        // The lower bounds are inside the square and the upper ones outside: row 29 belongs to it,
        // row 30 does not.
        const bool square = p == 0 && r >= 10 && r < 30 && c >= 30 && c < 50;
        // Multiples of 1/64 up to 31/64, with or without the added 1, are exact in a float, so the
        // equality below needs no tolerance.
        const float want = static_cast<float>(p) / 64.0f + (square ? 1.0f : 0.0f);
        const float got = v[at(t.shape(), p, r, c)];
        if (got != want && ++bad <= 5) {
          ADD_FAILURE() << "plane " << p << " row " << r << " column " << c << ": " << got << ", expected "
                        << want;
        }
      }
  return bad;
}

// The first parameter is an index into rigs(), the second chooses the .kavra file (true) or the
// .nb and .json pair (false).
class HeadRigs : public ::testing::TestWithParam<std::tuple<size_t, bool>> {};

TEST_P(HeadRigs, ShapesAndValuesAsDecoded) {
  // A copy, since the vector that rigs() returns is gone at the end of this statement.
  const Rig rig = rigs()[std::get<0>(GetParam())];
  const bool kavra = std::get<1>(GetParam());
  const std::string base = model_path(rig.name);
  Network net;
  ASSERT_TRUE(kavra ? net.load_model(base + ".kavra", "") : net.load_model(base + ".nb", base + ".json"));

  ASSERT_EQ(net.inputs().size(), 1u);
  Tensor& in = net.inputs()[0];
  EXPECT_EQ(in.shape(), (Shape{1, 3, rig.height, rig.width}));
  EXPECT_EQ(in.layout(), Layout::nchw);
  EXPECT_EQ(in.data_type(), DataType::uint8);
  // The dimensions equal ones built from the shape in NHWC order, although the tensor itself is
  // NCHW.
  EXPECT_EQ(in.dimensions(), (Dimensions(Shape{1, rig.height, rig.width, 3}, Layout::nhwc)));
  EXPECT_EQ(in.format(), "rgb");

  const size_t n_out = rig.heads.size() + (rig.protos ? 1 : 0);
  // Fatal, because the indexing below, outputs()[3] included, relies on this count.
  ASSERT_EQ(net.outputs().size(), n_out);
  for (size_t k = 0; k < rig.heads.size(); ++k) {
    EXPECT_EQ(net.outputs()[k].shape(), rig.heads[k].shape) << "output " << k;
    EXPECT_EQ(net.outputs()[k].data_type(), DataType::float32);
    EXPECT_EQ(net.outputs()[k].layout(), Layout::none);
  }
  if (rig.protos) {
    EXPECT_EQ(net.outputs()[3].shape(), (Shape{1, 32, 160, 160}));
  }
  // The shape checks above do not stop the test. The comparisons walk the heads by the expected
  // shape and would read outside a smaller buffer.
  if (HasFailure()) return;

  // Two different pictures give the same constants.
  for (uint8_t pixel : {uint8_t{0}, uint8_t{200}}) {
    SCOPED_TRACE(::testing::Message() << "pixel " << int(pixel));
    fill(in, pixel);
    ASSERT_TRUE(net.predict());
    for (size_t k = 0; k < rig.heads.size(); ++k) {
      SCOPED_TRACE(::testing::Message() << "output " << k);
      EXPECT_EQ(compare_head(net.outputs()[k], rig.heads[k]), 0);
    }
    if (rig.protos) {
      EXPECT_EQ(compare_protos(net.outputs()[3]), 0);
    }
  }
}

// Three rigs times two ways of loading make six tests.
INSTANTIATE_TEST_SUITE_P(Models, HeadRigs,
                         ::testing::Combine(::testing::Values(0u, 1u, 2u), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<HeadRigs::ParamType>& p) {
                           // The rig's name is also the stem of its model files. The suffix keeps
                           // the two tests of one rig apart, as in face_wide_nb, since gtest needs
                           // unique names.
                           return std::string(rigs()[std::get<0>(p.param)].name) +
                                  (std::get<1>(p.param) ? "_kavra" : "_nb");
                         });

// A few positions by hand, independent of the tables above.
TEST(HeadRigProbes, ProbedPositions) {
  Network net;
  ASSERT_TRUE(net.load_model(model_path("seg_rig.kavra"), ""));
  fill(net.inputs()[0], 77);
  ASSERT_TRUE(net.predict());
  const float* h80 = net.outputs()[0].as_float();
  // 6400 is one 80 x 80 plane, so this is element 67 * 6400 + 820 = 429620.
  EXPECT_EQ(h80[67 * 6400 + 10 * 80 + 20], 2.0f);   // class 3 logit of candidate A
  EXPECT_EQ(h80[64 * 6400 + 10 * 80 + 20], -8.0f);  // class 0 of the same cell
  EXPECT_EQ(h80[145 * 6400 + 10 * 80 + 20], -0.5f);
  // The very last element of the output, 176 * 6400 - 1: an unlisted channel, hence 0.
  EXPECT_EQ(h80[175 * 6400 + 79 * 80 + 79], 0.0f);
  const float* h40 = net.outputs()[1].as_float();
  EXPECT_EQ(h40[143 * 1600 + 30 * 40 + 30], 1.5f);
  EXPECT_EQ(h40[175 * 1600 + 30 * 40 + 30], 32.0f);
  const float* protos = net.outputs()[3].as_float();
  EXPECT_EQ(protos[10 * 160 + 30], 1.0f);
  // The last cell of the square, followed by the one just below it, where plane 0 is back to 0.
  EXPECT_EQ(protos[29 * 160 + 49], 1.0f);
  EXPECT_EQ(protos[30 * 160 + 49], 0.0f);
  EXPECT_EQ(protos[5 * 25600 + 20 * 160 + 40], 5.0f / 64.0f);

  // The second load replaces the tensors, so h80, h40 and protos must not be read from here on.
  ASSERT_TRUE(net.load_model(model_path("face_wide.nb"), model_path("face_wide.json")));
  fill(net.inputs()[0], 77);
  ASSERT_TRUE(net.predict());
  const float* f48 = net.outputs()[0].as_float();  // [1, 80, 48, 80]
  EXPECT_EQ(f48[64 * 3840 + 24 * 80 + 20], 2.0f);
  // Channel 77 in planes of 48 * 80 = 3840 values; 0.5 + 0.5 * 4 = 2.5.
  EXPECT_EQ(f48[(65 + 3 * 4) * 3840 + 24 * 80 + 20], 2.5f);   // landmark 4 x
  EXPECT_EQ(f48[(66 + 3 * 4) * 3840 + 24 * 80 + 20], 2.25f);  // landmark 4 y
  EXPECT_EQ(f48[64 * 3840 + 24 * 80 + 21], -8.0f);
  const float* f12 = net.outputs()[2].as_float();  // [1, 80, 12, 20]
  EXPECT_EQ(f12[64 * 240 + 3 * 20 + 15], 1.0f);
}

}  // namespace
}  // namespace morvane::kavra
