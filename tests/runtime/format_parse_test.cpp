// Format text grammar: type word, key=value settings, numbers, bools and (nested) lists.
#include "kavra/format_parse.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace morvane::kavra {
namespace {

// Fixes what the getters of format_parse return for good, odd and malformed text. Each test is a
// table of text and expected result; a getter reports trouble only by returning the caller's
// default, or an empty list, so the defaults are picked to make that visible. The type is the
// first word, and only if it is no key=value setting: "fill_color=0 rgb" has none.
TEST(FormatParse, TypeWord) {
  const struct {
    const char* text;
    const char* type;
  } cases[] = {
      {"yolov8 w_scale=640 h_scale=640 landmarks=17", "yolov8"},
      {"tflite_detection_boxes y_scale=10", "tflite_detection_boxes"},
      {"yolov5 anchors=[[],[],[10,13,16,30,33,23]]", "yolov5"},
      {"bgr", "bgr"},
      {"   rgb  keep_proportions=0", "rgb"},
      {"keep_proportions=0 fill_color=0", ""},
      {"fill_color=0 rgb", ""},
      {"", ""},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(format_parse::get_type(c.text), c.type) << c.text;
}

// Numbers are read as decimals and cut towards zero, so 1.9 gives 1 and -1.9 gives -1, while 1e3
// gives 1000. The value must fit an int after that: 2147483647 is taken, 2147483648 gives the
// default. A key inside a list, as in anchors=[a=1], is not a setting.
TEST(FormatParse, Int) {
  const struct {
    const char* text;
    const char* key;
    int def;
    int expected;
  } cases[] = {
      {"yolov8 landmarks=17 visibility=1", "landmarks", 0, 17},
      {"yolov8 landmarks=17 visibility=1", "visibility", 0, 1},
      {"yolov8 landmarks=17 visibility=1", "class_index_base", 5, 5},
      {"keep_proportions=0", "keep_proportions", 1, 0},
      {"rgb fill_color=300", "fill_color", 128, 300},
      {"x class_index_base=-1", "class_index_base", 0, -1},
      {"x a=+5", "a", 0, 5},
      {"x a=1.9", "a", 0, 1},
      {"x a=-1.9", "a", 0, -1},
      {"x a=1e3", "a", 0, 1000},
      {"x a=true", "a", 0, 1},
      {"x a=false", "a", 9, 0},
      {"x\ta=3\t", "a", 0, 3},
      {"  rgb   a=4   b=5 ", "b", 0, 5},
      {"x a=1 a=2", "a", 0, 1},  // the first setting counts
      {"x a=2147483647", "a", 0, 2147483647},
      {"x a=-2147483648", "a", 0, -2147483647 - 1},
      // Near keys and words without '=' set nothing.
      {"x xlandmarks=5", "landmarks", 7, 7},
      {"x landmarks=5", "landmark", 7, 7},
      {"landmarks", "landmarks", 7, 7},
      {"x anchors=[a=1]", "a", 7, 7},
      // Malformed values give the default.
      {"x a=", "a", 7, 7},
      {"x a=abc", "a", 7, 7},
      {"x a=12x", "a", 7, 7},
      {"x a=--1", "a", 7, 7},
      {"x a=+-1", "a", 7, 7},
      {"x a=-", "a", 7, 7},
      {"x a=.", "a", 7, 7},
      {"x a=1e", "a", 7, 7},
      {"x a=2147483648", "a", 7, 7},
      {"x a=99999999999", "a", 7, 7},
      {"x a=1e300", "a", 7, 7},
      {"x a=nan", "a", 7, 7},
      {"x a=[1,2]", "a", 7, 7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_parse::get_int(c.text, c.key, c.def), c.expected) << c.text << " / " << c.key;
  }
}

// Only 0, 1, true and false count, in exactly this spelling; "True", "2" and "1.0" fall back to
// the default. The rows with a valid value pass the opposite default, so a getter that ignored the
// text would fail them.
TEST(FormatParse, Bool) {
  const struct {
    const char* text;
    bool def;
    bool expected;
  } cases[] = {
      {"yolov8 bb_normalized=1", false, true},
      {"yolov8 bb_normalized=true", false, true},
      {"yolov8 bb_normalized=0", true, false},
      {"yolov8 bb_normalized=false", true, false},
      {"yolov8", true, true},
      {"yolov8", false, false},
      {"yolov8 bb_normalized=2", false, false},
      {"yolov8 bb_normalized=True", false, false},
      {"yolov8 bb_normalized=yes", true, true},
      {"yolov8 bb_normalized=", true, true},
      {"yolov8 bb_normalized=1.0", false, false},
      {"bb_normalized=1", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_parse::get_bool(c.text, "bb_normalized", c.def), c.expected) << c.text;
  }
}

// The default 42 is the value of no valid row, so a result of 42 means the text was refused.
// Hexadecimal, nan, inf and values too large for a float are refused as well as plain garbage.
TEST(FormatParse, Float) {
  const struct {
    const char* text;
    float expected;
  } cases[] = {
      {"yolov8 y_scale=640", 640.0f},
      {"r y_scale=10 x_scale=10", 10.0f},
      {"y_scale=-0.25", -0.25f},
      {"r y_scale=0.1", 0.1f},
      {"r y_scale=1e-3", 1e-3f},
      {"r y_scale=2.5E2", 250.0f},
      {"r y_scale=.5", 0.5f},
      {"r y_scale=5.", 5.0f},
      {"r y_scale=+3", 3.0f},
      // Malformed: the default.
      {"r y_scale=", 42.0f},
      {"r y_scale=abc", 42.0f},
      {"r y_scale=1.2.3", 42.0f},
      {"r y_scale=nan", 42.0f},
      {"r y_scale=inf", 42.0f},
      {"r y_scale=1e999", 42.0f},
      {"r y_scale=0x10", 42.0f},
      {"r y_scale=1,5", 42.0f},
      {"r y_scale=[1]", 42.0f},
      {"r", 42.0f},
  };
  for (const auto& c : cases) {
    // Reading 0.1 as a double first and narrowing it afterwards could round twice, which the bit
    // comparison is there to notice for the values listed.
    const float got = format_parse::get_float(c.text, "y_scale", 42.0f);
    // Bit-exact: the text is read straight into single precision.
    EXPECT_EQ(std::memcmp(&got, &c.expected, sizeof got), 0) << c.text << " gave " << got;
  }
}

// Nested lists are flattened in order, so [[1,2],[],[3]] gives 1, 2, 3. One bad element or bracket
// empties the whole result and no partial list comes back; a missing key, an empty list and a
// malformed one therefore look the same to the caller.
TEST(FormatParse, Floats) {
  using V = std::vector<float>;
  const struct {
    const char* text;
    V expected;
  } cases[] = {
      {"retinanet_boxes anchors=[1,2.5,-3,0.125]", V{1, 2.5f, -3, 0.125f}},
      {"r anchors=[[1,2],[],[3]]", V{1, 2, 3}},
      {"r anchors=[ 1 , 2 ,3 ] w_scale=5", V{1, 2, 3}},
      {"r anchors=[]", V{}},
      {"r w_scale=5", V{}},
      // Malformed: empty.
      {"r anchors=[1,,2]", V{}},
      {"r anchors=[1,2", V{}},
      {"r anchors=[1,a]", V{}},
      {"r anchors=[1 2]", V{}},
      {"r anchors=[1,2,]", V{}},
      {"r anchors=[1,2]]", V{}},
      {"r anchors=[1,2],", V{}},
      {"r anchors=[1[2]]", V{}},
      {"r anchors=5", V{}},
      {"r anchors=", V{}},
  };
  for (const auto& c : cases) EXPECT_EQ(format_parse::get_floats(c.text, "anchors"), c.expected) << c.text;
  // Blanks inside a list do not end the setting.
  EXPECT_EQ(format_parse::get_float("r anchors=[ 1 , 2 ,3 ] w_scale=5", "w_scale", 0), 5.0f);
}

TEST(FormatParse, Ints2) {
  using L = std::vector<std::vector<int>>;
  const struct {
    const char* text;
    L expected;
  } cases[] = {
      {"yolov5 anchors=[[],[],[10,13,16,30,33,23]]", L{{}, {}, {10, 13, 16, 30, 33, 23}}},
      {"yolov5 anchors=[[10,13],[-1,2]] transposed=1", L{{10, 13}, {-1, 2}}},
      {"yolov5 anchors=[[ 1 , 2 ] , [ ] ]", L{{1, 2}, {}}},
      {"yolov5 anchors=[[]]", L{{}}},
      {"yolov5 anchors=[]", L{}},
      {"yolov5", L{}},
      // Malformed: empty.
      {"yolov5 anchors=[1,2]", L{}},
      {"yolov5 anchors=[[1],2]", L{}},
      {"yolov5 anchors=[[1.5]]", L{}},
      {"yolov5 anchors=[[[1]]]", L{}},
      {"yolov5 anchors=[[1,2],[3", L{}},
      {"yolov5 anchors=[[1,2],[x]]", L{}},
      {"yolov5 anchors=[[2147483648]]", L{}},
      {"yolov5 anchors=7", L{}},
  };
  for (const auto& c : cases) EXPECT_EQ(format_parse::get_ints2(c.text, "anchors"), c.expected) << c.text;
}

TEST(FormatParse, DeepNestingIsMalformedNotACrash) {
  // The brackets balance, so only the depth of 100000 is unusual. A parser that called itself once
  // per bracket without a limit could use up the stack; what matters here is that all three
  // getters return.
  const std::string deep = "x anchors=" + std::string(100000, '[') + std::string(100000, ']');
  EXPECT_TRUE(format_parse::get_floats(deep, "anchors").empty());
  EXPECT_TRUE(format_parse::get_ints2(deep, "anchors").empty());
  EXPECT_EQ(format_parse::get_int(deep, "anchors", 3), 3);
}

}  // namespace
}  // namespace morvane::kavra
