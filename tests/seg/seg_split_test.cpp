// scripts/yolov11_seg_split.py on a model shaped like a standard export: the split model's
// heads and prototypes hold exactly what the export's outputs are made of, level by level.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "app_test_support.hpp"
#include "kavra/network.hpp"

using namespace apps_test;

namespace {

RunResult split(const TempDir& dir, const std::string& model) {
  const std::string script = std::string(KAVRA_SOURCE_DIR) + "/scripts/yolov11_seg_split.py";
  const std::string cmd = std::string(KAVRA_PYTHON) + " " + quote(script) + " " + quote(model) + " " +
                          quote(dir.file("split.onnx")) + " > " + quote(dir.file("out")) + " 2> " +
                          quote(dir.file("err"));
  const int raw = std::system(cmd.c_str());
  RunResult r;
  // The exit code means something only when the process ended by itself; -1 stands for any other
  // end and cannot pass for the 0 or 1 the tests expect.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = read_file(dir.file("out"));
  r.err = read_file(dir.file("err"));
  return r;
}

// The 176 channels are 64 + 80 + 32. The three grids hold 64 + 16 + 4 = 84 cells, the last
// dimension of the export's output0.
const char* const kSplitMeta = R"({
  "inputs": [{"name": "images", "shape": [1, 3, 64, 64], "layout": "nchw", "data_type": "uint8",
              "format": "rgb", "mean": [0.0], "std": [255.0]}],
  "outputs": [{"name": "head8", "shape": [1, 176, 8, 8]}, {"name": "head4", "shape": [1, 176, 4, 4]},
              {"name": "head2", "shape": [1, 176, 2, 2]}, {"name": "protos", "shape": [1, 32, 16, 16]}]
})";

TEST(SegSplitScript, HeadsHoldTheExportsLevels) {
  TempDir dir;
  const RunResult r = split(dir, test_model("seg_export_like", ".nb"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // load_model reads the file.
  std::ofstream(dir.file("split.json")) << kSplitMeta;

  morvane::kavra::Network exported;
  morvane::kavra::Network parts;
  ASSERT_TRUE(
      exported.load_model(test_model("seg_export_like", ".nb"), test_model("seg_export_like", ".json")));
  ASSERT_TRUE(parts.load_model(dir.file("split.onnx"), dir.file("split.json")));
  ASSERT_EQ(parts.outputs().size(), 4u);
  std::vector<uint8_t> picture(3 * 64 * 64);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>((i * 37 + i / 64) % 251);
  ASSERT_TRUE(exported.inputs()[0].assign(picture.data(), picture.size()));
  ASSERT_TRUE(parts.inputs()[0].assign(picture.data(), picture.size()));
  ASSERT_TRUE(exported.predict());
  ASSERT_TRUE(parts.predict());

  // output0 [1, 116, 84], channel-major: 4 box values, 80 scores, 32 coefficients for the cells of
  // the 8, 4 and 2 grids in turn. Head [1, 176, G, G]: 64 bins, 80 logits, 32 coefficients.
  const float* all = exported.outputs()[0].as_float();
  int offset = 0;
  for (int level = 0; level < 3; ++level) {
    const int g = 8 >> level;
    const float* head = parts.outputs()[level].as_float();
    for (int cell = 0; cell < g * g; ++cell) {
      // Example: channel 4 of cell 5 in the 4 x 4 grid is at 4 * 84 + 64 + 5 = 405, since the 8 x
      // 8 grid takes the first 64 cells.
      const auto at = [&](int channel) { return all[channel * 84 + offset + cell]; };
      const auto h = [&](int channel) { return head[channel * g * g + cell]; };
      for (int c = 0; c < 4; ++c) ASSERT_EQ(h(c), at(c)) << g << " " << cell << " " << c;
      // The head holds logits and the export holds scores, so the logistic function is applied
      // here and a small tolerance allowed. The other channels are compared for equality.
      for (int k = 0; k < 80; ++k)
        ASSERT_NEAR(1.0f / (1.0f + std::exp(-h(64 + k))), at(4 + k), 1e-6f) << g << " " << cell << " " << k;
      // The coefficients start after 64 + 80 channels in the head, but after 4 + 80 in the export.
      for (int j = 0; j < 32; ++j) ASSERT_EQ(h(144 + j), at(84 + j)) << g << " " << cell << " " << j;
    }
    offset += g * g;
  }
  const float* protos = parts.outputs()[3].as_float();
  const float* output1 = exported.outputs()[1].as_float();
  for (int i = 0; i < 32 * 16 * 16; ++i) ASSERT_EQ(protos[i], output1[i]) << i;
}

TEST(SegSplitScript, RefusesAModelThatIsNoSegmentationExport) {
  TempDir dir;
  const std::string model = test_model("seg_rig", ".nb");
  const RunResult r = split(dir, model);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "yolov11_seg_split.py: " + model +
                       ": expected the two outputs of a segmentation export (output0, output1)\n");
  // A refused model must not leave an output behind that a later step could take for a split one.
  EXPECT_FALSE(fs::exists(dir.file("split.onnx")));
}

}  // namespace
