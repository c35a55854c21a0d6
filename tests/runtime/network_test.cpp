// Network: loading through .nb + .json and .kavra, normalisation and layout conversion, element
// type conversions, tensors that stay in place, and the generated models of the decoded shapes.
#include "kavra/network.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "network_test_util.hpp"

namespace morvane::kavra {
namespace {

using namespace testing_util;

// The two files must share a stem: "db_map" loads db_map.nb with db_map.json.
bool load_nb(Network& net, const std::string& name) {
  return net.load_model(model_path(name + ".nb"), model_path(name + ".json"));
}

bool load_kavra(Network& net, const std::string& name) {
  return net.load_model(model_path(name + ".kavra"), "");
}

// Deterministic bytes for every input buffer.
void fill_inputs(Network& net, uint32_t seed) {
  // The seed runs on from one tensor to the next, so two inputs of a network get different bytes.
  // Two networks get equal bytes from the same seed as long as their inputs agree in order and
  // size.
  for (Tensor& t : net.inputs()) {
    auto* p = static_cast<uint8_t*>(t.data());
    ASSERT_NE(p, nullptr);
    for (size_t i = 0; i < t.size(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      // The top byte is used because the low bits of such a generator, taken modulo 2^32, repeat
      // after short periods.
      p[i] = static_cast<uint8_t>(seed >> 24);
    }
    // Float inputs get small finite values rather than random bit patterns.
    if (t.data_type() == DataType::float32) {
      auto* f = static_cast<float*>(t.data());
      // Works in place: writing f[i] covers bytes 4i to 4i + 3, and p[i * 4] is read before that,
      // so each element still sees its own generated byte. The remainder 0 to 96 becomes -6 to 6
      // in steps of 1/8.
      for (size_t i = 0; i < t.item_count(); ++i) f[i] = static_cast<float>(p[i * 4] % 97) / 8.0f - 6.0f;
    }
  }
}

TEST(NetworkLoad, NbAndKavraDescribeAndComputeTheSame) {
  for (const char* name :
       {"norm_nhwc_nchw", "norm_nchw_nhwc", "quant_int8", "two_io", "db_map", "rec_ctc", "yolov8_det"}) {
    SCOPED_TRACE(name);
    Network nb, kv;
    ASSERT_TRUE(load_nb(nb, name));
    ASSERT_TRUE(load_kavra(kv, name));
    // Side 0 compares the inputs, side 1 the outputs.
    for (int side = 0; side < 2; ++side) {
      Tensors& a = side ? nb.outputs() : nb.inputs();
      Tensors& b = side ? kv.outputs() : kv.inputs();
      ASSERT_EQ(a.size(), b.size());
      ASSERT_FALSE(a.empty());
      for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].shape(), b[i].shape());
        EXPECT_EQ(a[i].layout(), b[i].layout());
        EXPECT_EQ(a[i].data_type(), b[i].data_type());
        EXPECT_EQ(a[i].format(), b[i].format());
      }
    }
    // The same seed gives both networks identical inputs, which the byte comparison of the outputs
    // depends on.
    fill_inputs(nb, 7);
    fill_inputs(kv, 7);
    ASSERT_TRUE(nb.predict());
    ASSERT_TRUE(kv.predict());
    for (size_t i = 0; i < nb.outputs().size(); ++i) {
      const Tensor& a = nb.outputs()[i];
      const Tensor& b = kv.outputs()[i];
      // Must hold before memcmp, which reads a.size() bytes from both buffers.
      ASSERT_EQ(a.size(), b.size());
      EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size())) << "output " << i;
    }
  }
}

TEST(NetworkLoad, TensorsFollowTheMetadata) {
  Network net;
  ASSERT_TRUE(load_nb(net, "norm_nhwc_nchw"));
  ASSERT_EQ(net.inputs().size(), 1u);
  const Tensor& in = net.inputs()[0];
  EXPECT_EQ(in.shape(), (Shape{1, 2, 3, 3}));
  EXPECT_EQ(in.layout(), Layout::nhwc);
  EXPECT_EQ(in.data_type(), DataType::uint8);
  EXPECT_EQ(in.format(), "rgb");
  EXPECT_EQ(in.dimensions(), (Dimensions(Shape{1, 2, 3, 3}, Layout::nhwc)));
  // Shape left out of the metadata: the model's static shape.
  const Tensor& out = net.outputs()[0];
  EXPECT_EQ(out.shape(), (Shape{1, 3, 2, 3}));
  EXPECT_EQ(out.layout(), Layout::nchw);

  // This load replaces the tensors, so the references in and out above are not used after it.
  ASSERT_TRUE(load_nb(net, "quant_int8"));
  EXPECT_TRUE(net.outputs()[0].quantization().enabled);
  // With these values a stored q stands for 0.25 * (q + 1).
  EXPECT_EQ(net.outputs()[0].quantization().zero_point, -1);
  EXPECT_FLOAT_EQ(net.outputs()[0].quantization().scale, 0.25f);
}

// The picture bytes 0, 7, 14, ... in the tensor's own element order.
std::vector<uint8_t> ramp(size_t n) {
  std::vector<uint8_t> v(n);
  // Wraps from element 37 on, where 259 becomes 3. The 18-byte pictures stay below that and end at
  // 119, so each of their bytes is distinct and a misplaced one shows.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 % 256);
  return v;
}

TEST(NetworkNormalise, NhwcPixelsReachAnNchwEngineNormalisedPerChannel) {
  Network net;
  ASSERT_TRUE(load_kavra(net, "norm_nhwc_nchw"));
  const std::vector<uint8_t> px = ramp(18);  // h 2, w 3, c 3 interleaved
  ASSERT_TRUE(net.inputs()[0].assign(px.data(), px.size()));
  ASSERT_TRUE(net.predict());
  const float mean[3] = {10, 20, 30}, sd[3] = {2, 4, 8};
  const float* out = net.outputs()[0].as_float();  // [1, 3, 2, 3]: c, h, w
  for (int c = 0; c < 3; ++c) {
    for (int h = 0; h < 2; ++h) {
      for (int w = 0; w < 3; ++w) {
        const float v = px[(h * 3 + w) * 3 + c];
        // The input is indexed as h, w, c and the output as c, h, w. For c = 1, h = 1, w = 0 the
        // byte is px[10] = 70 and out[9] must be (70 - 20) / 4 = 12.5. These results are exact in
        // a float, because the divisors are powers of two.
        EXPECT_EQ(out[(c * 2 + h) * 3 + w], (v - mean[c]) / sd[c]) << c << ',' << h << ',' << w;
      }
    }
  }
  // Hand-computed corners: pixel (0,0) channel 2 holds 14 -> (14 - 30) / 8 = -2; pixel (1,2)
  // channel 0 holds 105 -> (105 - 10) / 2 = 47.5.
  EXPECT_EQ(out[2 * 6], -2.0f);
  EXPECT_EQ(out[0 * 6 + 1 * 3 + 2], 47.5f);
}

TEST(NetworkNormalise, NchwPlanesReachAnNhwcEngineWithOneMeanForAll) {
  Network net;
  ASSERT_TRUE(load_nb(net, "norm_nchw_nhwc"));
  const std::vector<uint8_t> px = ramp(18);  // c 3, h 2, w 3 planar
  ASSERT_TRUE(net.inputs()[0].assign(px.data(), px.size()));
  ASSERT_TRUE(net.predict());
  const float* out = net.outputs()[0].as_float();  // [1, 2, 3, 3]: h, w, c
  for (int c = 0; c < 3; ++c) {
    // p counts the six pixels row by row, so it is the offset within a plane of the input and the
    // pixel number in the interleaved output.
    for (int p = 0; p < 6; ++p) {
      // Exact equality asks for the rounding of a float subtraction followed by a float division;
      // multiplying by 1 / 50 could differ in the last bit.
      EXPECT_EQ(out[p * 3 + c], (static_cast<float>(px[c * 6 + p]) - 100.0f) / 50.0f) << c << ',' << p;
    }
  }
  EXPECT_EQ(out[1], (42.0f - 100.0f) / 50.0f);  // pixel 0, channel 1 = plane 1 byte 0 = 6 * 7
}

// Bytes into an engine of the same layout: planes per channel, one interleaved run where every
// channel shares the mean and std, and per-channel interleaved values; batches of two.
TEST(NetworkNormalise, SameLayoutBytesAreNormalisedPerChannel) {
  // The planar flag tells how a flat element index maps to its channel; mean and sd are the values
  // expected for channels 0, 1 and 2.
  const struct {
    const char* model;
    bool planar;
    float mean[3], sd[3];
  } cases[] = {{"norm_same_nchw", true, {10, 20, 30}, {2, 4, 8}},
               {"norm_same_nhwc", false, {100, 100, 100}, {50, 50, 50}},
               {"norm_chan_nhwc", false, {10, 20, 30}, {2, 4, 8}}};
  for (const auto& c : cases) {
    Network net;
    ASSERT_TRUE(load_kavra(net, c.model)) << c.model;
    const size_t n = net.inputs()[0].item_count();
    const std::vector<uint8_t> px = ramp(n);
    ASSERT_TRUE(net.inputs()[0].assign(px.data(), px.size()));
    ASSERT_TRUE(net.predict());
    const float* out = net.outputs()[0].as_float();
    const Shape& s = net.inputs()[0].shape();
    // For planar input the plane is height times width, taken from an NCHW shape. The interleaved
    // cases do not use it.
    const size_t plane = c.planar ? static_cast<size_t>(s[2]) * s[3] : 1, channels = 3;
    for (size_t i = 0; i < n; ++i) {
      // The remainder starts the channels again for the second picture of the batch. Were a plane
      // 6 values long, element 18 would give 18 / 6 % 3 = 0, the first channel again.
      const size_t ch = c.planar ? i / plane % channels : i % channels;
      EXPECT_EQ(out[i], (static_cast<float>(px[i]) - c.mean[ch]) / c.sd[ch]) << c.model << ' ' << i;
    }
  }
}

TEST(NetworkConvert, Float32TensorsOverAFloat16Engine) {
  Network net;
  ASSERT_TRUE(load_nb(net, "norm_float16"));
  EXPECT_EQ(net.inputs()[0].data_type(), DataType::float32);
  // These values and the results expected from them are exact in float16 too, so the round trip
  // through the engine's type may be compared without tolerance.
  const float x[4] = {1.0f, 1.5f, 2.0f, -3.0f};
  ASSERT_TRUE(net.inputs()[0].assign(x, sizeof x));
  ASSERT_TRUE(net.predict());
  // y = 2 (x - 1) / 0.5
  EXPECT_EQ(elements<float>(net.outputs()[0]), (std::vector<float>{0.0f, 2.0f, 4.0f, -16.0f}));
}

TEST(NetworkConvert, QuantisedInt8InAndOut) {
  Network net;
  ASSERT_TRUE(load_kavra(net, "quant_int8"));
  // The last value tests saturation: 62.5 + 0.3 = 62.8, divided by 0.25 rounds to 251, and 250
  // after the zero point is cut to 127.
  const int8_t q[4] = {0, 2, 5, 127};
  ASSERT_TRUE(net.inputs()[0].assign(q, sizeof q));
  ASSERT_TRUE(net.predict());
  // In: 0.5 (q - 2) = -1, 0, 1.5, 62.5; plus 0.3; out: round(v / 0.25) - 1, saturated.
  EXPECT_EQ(elements<int8_t>(net.outputs()[0]), (std::vector<int8_t>{-4, 0, 6, 127}));
  // as_float() gives the real values of a quantised tensor: -4 becomes 0.25 * (-4 + 1) = -0.75,
  // and 127 becomes 32.
  const float* f = net.outputs()[0].as_float();
  EXPECT_FLOAT_EQ(f[0], -0.75f);
  EXPECT_FLOAT_EQ(f[3], 32.0f);
}

TEST(NetworkTensors, BuffersStayInPlaceAcrossPredictions) {
  Network net;
  ASSERT_TRUE(load_nb(net, "passthrough_f32"));
  Tensor& in = net.inputs()[0];
  // Both addresses are taken after the load and before the first run, so a buffer exchanged by any
  // of the runs is noticed.
  void* in_data = in.data();
  const void* out_data = net.outputs()[0].data();
  for (int round = 0; round < 3; ++round) {
    auto* x = static_cast<float*>(in.data());
    // The values change with the round, so output left from the previous run would not pass:
    // element 1 gives y = 2 in round 0 and y = -2 in round 2.
    for (size_t i = 0; i < in.item_count(); ++i) x[i] = static_cast<float>(i) * 0.5f - round;
    ASSERT_TRUE(net.predict());
    ASSERT_EQ(net.inputs()[0].data(), in_data);
    // Fatal, since the loop below reads the output through the address saved before the first run.
    ASSERT_EQ(net.outputs()[0].data(), out_data);
    const float* y = static_cast<const float*>(out_data);
    for (size_t i = 0; i < in.item_count(); ++i) {
      ASSERT_EQ(y[i], 2.0f * (static_cast<float>(i) * 0.5f - round) + 1.0f) << round << ',' << i;
    }
  }
}

TEST(NetworkTensors, SeveralInputsAndOutputsInModelOrder) {
  Network net;
  ASSERT_TRUE(load_kavra(net, "two_io"));
  ASSERT_EQ(net.inputs().size(), 2u);
  ASSERT_EQ(net.outputs().size(), 2u);
  EXPECT_EQ(net.inputs()[0].data_type(), DataType::float32);
  EXPECT_EQ(net.inputs()[1].data_type(), DataType::uint8);
  const float a[4] = {1.5f, -2.0f, 0.0f, 10.0f};
  const uint8_t b[4] = {2, 3, 255, 0};
  ASSERT_TRUE(net.inputs()[0].assign(a, sizeof a));
  ASSERT_TRUE(net.inputs()[1].assign(b, sizeof b));
  ASSERT_TRUE(net.predict());
  // Output 0 is the elementwise sum. The byte 255 has to arrive as 255, which a signed reading
  // would turn into -1.
  EXPECT_EQ(elements<float>(net.outputs()[0]), (std::vector<float>{3.5f, 1.0f, 255.0f, 10.0f}));
  // Output 1 is the elementwise product, for example -2 * 3 = -6.
  EXPECT_EQ(elements<float>(net.outputs()[1]), (std::vector<float>{3.0f, -6.0f, 0.0f, 0.0f}));
}

TEST(NetworkTensors, SecondLoadReplacesTheFirst) {
  Network net;
  // The first model has two inputs and two outputs and the second one of each, so tensors left
  // over from the first would show in the counts.
  ASSERT_TRUE(load_nb(net, "two_io"));
  ASSERT_EQ(net.inputs().size(), 2u);
  ASSERT_TRUE(load_kavra(net, "hand_21"));
  ASSERT_EQ(net.inputs().size(), 1u);
  ASSERT_EQ(net.outputs().size(), 1u);
  EXPECT_EQ(net.inputs()[0].shape(), (Shape{1, 224, 224, 3}));
  EXPECT_EQ(net.outputs()[0].shape(), (Shape{1, 42}));
  // Nothing is assigned to the input first: the expected output relies on a newly loaded input
  // buffer being zero.
  ASSERT_TRUE(net.predict());
  EXPECT_EQ(net.outputs()[0].as_float()[41], 41.0f);  // zero picture: out[i] = i
}

TEST(NetworkTensors, MovedNetworkKeepsItsBuffers) {
  Network a;
  ASSERT_TRUE(load_nb(a, "passthrough_f32"));
  void* in = a.inputs()[0].data();
  Network b(std::move(a));
  EXPECT_EQ(b.inputs()[0].data(), in);
  // predict() refuses tensors other than the loaded ones, so success here also means that the
  // moved network still recognises its own.
  EXPECT_TRUE(b.predict());
}

TEST(NetworkPredict, EmptyNetworkFailsWithAReason) {
  Network net;
  EXPECT_TRUE(net.inputs().empty());
  EXPECT_TRUE(net.outputs().empty());
  // Starts as true so that the false checked below can only come from predict().
  bool ok = true;
  const std::string err = capture_stderr([&] { ok = net.predict(); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, "Error: predict: no model loaded\n");
}

TEST(NetworkPredict, EngineFailureIsFalseWithOneLine) {
  // The metadata fixes the dynamic output to a size the model does not produce.
  TempDir dir;
  std::string meta = read_text(model_path("db_map.json"));
  // The search starts at the "outputs" key, so a 32 among the inputs is left alone. If the key is
  // absent, the inner find gives npos, the outer one then finds nothing either, and the assertion
  // below stops the test.
  const size_t at = meta.find("32,", meta.find("\"outputs\""));
  ASSERT_NE(at, std::string::npos) << meta;
  // Replaces the two digits and keeps the comma, so the text remains valid JSON.
  meta.replace(at, 2, "16");  // output [1, 1, 16, 48] for a 32-row input
  write_text(dir.file("m.json"), meta);
  Network net;
  // The load has to succeed: the wrong size comes to light only when the engine runs.
  ASSERT_TRUE(net.load_model(model_path("db_map.nb"), dir.file("m.json")));
  bool ok = true;
  const std::string err = capture_stderr([&] { ok = net.predict(); });
  EXPECT_FALSE(ok);
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(err.rfind("Error: predict: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// Generated models in the shapes the programs decode, with their rigged values.
TEST(NetworkModels, DecodedShapesAndRiggedValues) {
  struct Case {
    const char* name;
    Shape out;
  };
  const Case cases[] = {{"yolov8_det", {1, 84, 8400}}, {"yolov8_pose", {1, 56, 8400}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Network net;
    ASSERT_TRUE(load_kavra(net, c.name));
    EXPECT_EQ(net.inputs()[0].shape(), (Shape{1, 3, 640, 640}));
    ASSERT_EQ(net.outputs()[0].shape(), c.out);
    ASSERT_TRUE(net.predict());  // zero picture
    const float* v = net.outputs()[0].as_float();
    for (int k : {0, 1, c.out[1] - 1}) {
      // Each element encodes its row and column, so swapped dimensions would show: element 8417 is
      // row 1, column 17 and holds 1017. The largest value, 91399, is still exact in a float.
      for (int j : {0, 17, 8399}) EXPECT_EQ(v[k * 8400 + j], 1000.0f * k + j);
    }
  }
}

TEST(NetworkModels, DbMapFromDynamicDimensions) {
  Network net;
  ASSERT_TRUE(load_nb(net, "db_map"));
  ASSERT_EQ(net.outputs()[0].shape(), (Shape{1, 1, 32, 48}));
  Tensor& in = net.inputs()[0];
  std::vector<uint8_t> px(in.item_count());
  for (size_t p = 0; p < 32 * 48; ++p) {
    // Only the first channel varies from pixel to pixel, so neighbouring map values differ; the
    // probes at 0, 100 and 1535 see 0, 100 and 255.
    px[p * 3 + 0] = static_cast<uint8_t>(p % 256);
    px[p * 3 + 1] = 200;
    px[p * 3 + 2] = 10;
  }
  ASSERT_TRUE(in.assign(px.data(), px.size()));
  ASSERT_TRUE(net.predict());
  const float* map = net.outputs()[0].as_float();
  for (size_t p : {size_t{0}, size_t{100}, size_t{32 * 48 - 1}}) {
    const double m =
        ((px[p * 3] - 123.675f) / 58.395f + (200 - 116.28f) / 57.12f + (10 - 103.53f) / 57.375f) / 3.0;
    // The model gives the sigmoid of the mean of the three normalised channels. The tolerance
    // covers the difference between the engine's float arithmetic and the double used here.
    EXPECT_NEAR(map[p], 1.0 / (1.0 + std::exp(-m)), 1e-5) << p;
  }
}

TEST(NetworkModels, RecognitionScoresPeakAtTheRiggedLabels) {
  Network net;
  ASSERT_TRUE(load_kavra(net, "rec_ctc"));
  // The reference is taken before the run and read after it, which works because predict() writes
  // into the same tensor.
  const Tensor& out = net.outputs()[0];
  ASSERT_EQ(out.shape(), (Shape{1, 40, 6625}));
  fill_inputs(net, 3);
  ASSERT_TRUE(net.predict());
  const int labels[10] = {0, 5, 5, 0, 12, 0, 0, 7, 7, 7};
  const float* v = out.as_float();
  for (int t = 0; t < 40; ++t) {
    const float* row = v + t * 6625;
    // max_element returns the first of equal maxima, and subtracting row turns it into a label
    // index. From step 10 on the expected label is 0.
    EXPECT_EQ(std::max_element(row, row + 6625) - row, t < 10 ? labels[t] : 0) << t;
  }
}

TEST(NetworkModels, HandPointsFollowTheInputMean) {
  Network net;
  ASSERT_TRUE(load_nb(net, "hand_21"));
  Tensor& in = net.inputs()[0];
  std::vector<uint8_t> px(in.item_count(), 51);  // 51 / 255 = 0.2 everywhere
  ASSERT_TRUE(in.assign(px.data(), px.size()));
  ASSERT_TRUE(net.predict());
  // Element i is i plus the mean of the scaled input, hence 10 + 0.2. The tolerance is needed as
  // 0.2 has no exact binary form.
  EXPECT_NEAR(net.outputs()[0].as_float()[10], 10.2f, 1e-4);
}

}  // namespace
}  // namespace morvane::kavra

namespace morvane::kavra {
namespace {

// The tensor lists are handed out by reference: a tensor replaced or removed after the load
// would leave the engine reading (or writing) a buffer that is gone, on its own threads.
// predict() refuses instead, and goes on once the tensors are the loaded ones again.
TEST(NetworkTensors, ReplacedTensorsAreRefused) {
  // Each case changes the tensor lists of a loaded network and names the text that the error must
  // contain.
  const struct {
    const char* name;
    std::function<void(Network&)> change;
    const char* says;
  } cases[] = {
      {"input replaced",
       [](Network& n) {
         // Shape and layout are those of the old tensor, so a check of the shape alone would not
         // notice the change.
         n.inputs()[0] = Tensor(n.inputs()[0].shape(), n.inputs()[0].layout(), DataType::float32, "");
       },
       "the input tensors were replaced"},
      {"input moved out", [](Network& n) { Tensor gone = std::move(n.inputs()[0]); },
       "the input tensors were replaced"},
      {"inputs cleared", [](Network& n) { n.inputs() = Tensors(); }, "the input tensors were replaced"},
      {"output replaced",
       [](Network& n) { n.outputs()[0] = Tensor(Shape{1}, Layout::none, DataType::float32, ""); },
       "the output tensors were replaced"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* model : {"ppocr_rec_in3", "norm_nhwc_nchw"}) {  // bound in place; staged
      SCOPED_TRACE(model);
      // A new network for each pair of change and model, so that no case inherits the tensors
      // damaged by another.
      Network net;
      ASSERT_TRUE(load_nb(net, model));
      c.change(net);
      bool ok = true;
      const std::string err = testing_util::capture_stderr([&] { ok = net.predict(); });
      EXPECT_FALSE(ok);
      EXPECT_NE(err.find(c.says), std::string::npos) << err;
      // Loading again fills the lists with new tensors, after which the same object must be able
      // to run.
      ASSERT_TRUE(load_nb(net, model));
      EXPECT_TRUE(net.predict());
    }
  }
}

}  // namespace
}  // namespace morvane::kavra
