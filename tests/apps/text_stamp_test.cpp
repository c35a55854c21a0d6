// Stamped text against cv::putText itself, compared over whole pictures: every character after
// prefixes of every phase, origins across all four edges and far outside, texts met first whole or
// first in pieces, characters and picture types that go to cv::putText, and the tables' bounds.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "coco_names.hpp"
#include "text_stamp.hpp"

namespace {

const cv::Scalar kGreen(0, 255, 0, 0);
const cv::Scalar kPersonColour(43.35, 56.049, 255, 0);  // the segmentation colour of "person"

struct Style {
  int font;
  double scale;
  int thickness;
  cv::Scalar colour;
};

cv::Mat noise(cv::Size size, int type, uint64_t seed) {
  cv::Mat m(size, type);
  cv::RNG rng(seed);
  rng.fill(m, cv::RNG::UNIFORM, 0, 256);
  return m;
}

// The largest channel difference between the stamped picture and cv::putText's.
double difference(const cv::Mat& background, const std::string& text, cv::Point origin, const Style& s) {
  cv::Mat got = background.clone(), want = background.clone();
  put_text_stamped(got, text, origin, s.font, s.scale, s.colour, s.thickness);
  cv::putText(want, text, origin, s.font, s.scale, s.colour, s.thickness, cv::LINE_8, false);
  return cv::norm(got, want, cv::NORM_INF);
}

std::string printable(char c) { return c == ' ' ? "space" : std::string(1, c); }

// --- Every character, after prefixes that put its pen at each phase the style has.

struct StyleCase {
  const char* name;
  Style style;
};

void PrintTo(const StyleCase& c, std::ostream* os) { *os << c.name; }

class TextStampStyles : public testing::TestWithParam<StyleCase> {};

TEST_P(TextStampStyles, EveryCharacterAfterPrefixesOfEveryPhase) {
  const Style& s = GetParam().style;
  // Odd and even advances ('@' 29, 'r' 13, 'm' 30 font units in the simplex font), and enough of
  // them for the many phases of a scale that is no multiple of a half.
  const char* prefixes[] = {"", "@", "r", "m", "@@", "r@", "xyz", "Bq!", "aW`{", "%&*+,"};
  const cv::Mat background =
      noise(cv::Size(60 + cvCeil(260 * s.scale), 40 + cvCeil(60 * s.scale)), CV_8UC3, 1);
  for (char c = ' '; c <= '~'; ++c) {
    for (const char* prefix : prefixes) {
      const std::string text = prefix + std::string(1, c);
      const cv::Point origin(11 + c % 2, background.rows / 2 + c % 3);
      ASSERT_EQ(difference(background, text, origin, s), 0.0) << "'" << text << "' " << printable(c);
    }
  }
}

TEST_P(TextStampStyles, RandomTextsAnywhere) {
  const Style& s = GetParam().style;
  const cv::Mat background = noise(cv::Size(320, 160), CV_8UC3, 2);
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> character(' ', '~'), length(1, 12), x(-200, 340), y(-40, 220);
  for (int k = 0; k < 300; ++k) {
    std::string text(static_cast<size_t>(length(rng)), ' ');
    for (char& c : text) c = static_cast<char>(character(rng));
    const int ox = x(rng);  // in turn: the order of a call's arguments is unspecified
    const cv::Point origin(ox, y(rng));
    ASSERT_EQ(difference(background, text, origin, s), 0.0) << "'" << text << "' at " << origin;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Styles, TextStampStyles,
    testing::Values(StyleCase{"SegmentationLabel", {cv::FONT_HERSHEY_SIMPLEX, 0.5, 2, kPersonColour}},
                    StyleCase{"DetectionName", {cv::FONT_HERSHEY_SIMPLEX, 2.0, 2, kGreen}},
                    StyleCase{"FaceScore", {cv::FONT_HERSHEY_SIMPLEX, 1.0, 1, kGreen}},
                    StyleCase{"ManyPhases", {cv::FONT_HERSHEY_SIMPLEX, 0.37, 1, cv::Scalar(9, 99, 199)}},
                    StyleCase{"OddThickness", {cv::FONT_HERSHEY_DUPLEX, 0.7, 3, cv::Scalar(200, 10, 90)}},
                    StyleCase{"Plain", {cv::FONT_HERSHEY_PLAIN, 1.3, 1, cv::Scalar(0, 0, 255)}},
                    StyleCase{
                        "ItalicComplex",
                        {cv::FONT_HERSHEY_COMPLEX | cv::FONT_ITALIC, 0.9, 2, cv::Scalar(255, 255, 255)}},
                    StyleCase{"Script", {cv::FONT_HERSHEY_SCRIPT_SIMPLEX, 1.5, 1, cv::Scalar(1, 2, 3)}}),
    [](const testing::TestParamInfo<StyleCase>& info) { return std::string(info.param.name); });

// --- Origins across the edges, on colour and grey pictures: stamped only where all the ink is
// inside, else cv::putText.

struct EdgeCase {
  const char* name;
  std::string text;
  Style style;
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class TextStampEdges : public testing::TestWithParam<EdgeCase> {};

TEST_P(TextStampEdges, OriginsOnAndAcrossEveryEdge) {
  const EdgeCase& e = GetParam();
  const Style& s = e.style;
  int baseline = 0;
  const cv::Size size = cv::getTextSize(e.text, s.font, s.scale, s.thickness, &baseline);
  const cv::Mat background = noise(cv::Size(size.width + 60, 3 * (size.height + baseline) + 20), CV_8UC3, 3);
  const int w = size.width + 4, up = size.height + 4, down = baseline + 4;
  const int cols = background.cols, rows = background.rows, mid_x = 20, mid_y = rows / 2;
  std::vector<cv::Point> origins;
  // Every x across the left and right edges, every y across the top and bottom ones: from wholly
  // inside to wholly outside, odd and even.
  for (int x = -w; x <= 4; ++x) origins.emplace_back(x, mid_y);
  for (int x = cols - w; x <= cols + 4; ++x) origins.emplace_back(x, mid_y);
  for (int y = -down; y <= up + 4; ++y) origins.emplace_back(mid_x, y);
  for (int y = rows - down - 4; y <= rows + up; ++y) origins.emplace_back(mid_x, y);
  // The corners, just inside and just over.
  for (const int x : {0, 1, -1, cols - size.width, cols - size.width + 1, cols - size.width - 1}) {
    for (const int y : {up - 4, up - 3, up - 5, rows - baseline, rows - baseline + 1, rows - baseline - 1}) {
      origins.emplace_back(x, y);
    }
  }
  // Far out and at the limits of int.
  for (const cv::Point p :
       {cv::Point(INT_MIN, INT_MIN), cv::Point(INT_MAX, INT_MAX), cv::Point(INT_MAX - 100, mid_y),
        cv::Point(mid_x, INT_MAX - 3), cv::Point(INT_MIN + 7, mid_y), cv::Point(mid_x, INT_MIN),
        cv::Point(-1000000, mid_y), cv::Point(mid_x, 1 << 30), cv::Point(1 << 30, 1 << 30)}) {
    origins.push_back(p);
  }
  cv::Mat grey;
  cv::extractChannel(background, grey, 1);
  for (const cv::Point& origin : origins) {
    ASSERT_EQ(difference(background, e.text, origin, s), 0.0) << "at " << origin;
    ASSERT_EQ(difference(grey, e.text, origin, s), 0.0) << "grey, at " << origin;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextStampEdges,
    testing::Values(
        // "person" advances 104 font units: the score's pen is at a whole pixel.
        EdgeCase{"PersonScore", "person 0.87", {cv::FONT_HERSHEY_SIMPLEX, 0.5, 2, kPersonColour}},
        // "dog" advances 57: the score's pen is half a pixel on.
        EdgeCase{"DogScoreHalfPixel",
                 "dog 0.05",
                 {cv::FONT_HERSHEY_SIMPLEX, 0.5, 2, cv::Scalar(22.95, 92.565, 255)}},
        EdgeCase{"FullScore",
                 "toothbrush 1.00",
                 {cv::FONT_HERSHEY_SIMPLEX, 0.5, 2, cv::Scalar(255, 104.55, 161.7)}},
        EdgeCase{"DetectionName", "dining table", {cv::FONT_HERSHEY_SIMPLEX, 2.0, 2, kGreen}},
        EdgeCase{"DetectionDescenders", "giraffe", {cv::FONT_HERSHEY_SIMPLEX, 2.0, 2, kGreen}},
        // Ink on the left or the top edge: cv::putText's clipping of its fixed-point strokes drops
        // pixels there.
        EdgeCase{"WineGlassScore",
                 "wine glass 0.87",
                 {cv::FONT_HERSHEY_SIMPLEX, 0.5, 2, cv::Scalar(255, 61.2, 0)}},
        EdgeCase{"ThinScore", "car 0.87", {cv::FONT_HERSHEY_SIMPLEX, 0.5, 1, kPersonColour}},
        EdgeCase{"ThinScript", "3yhnjGD", {cv::FONT_HERSHEY_SCRIPT_SIMPLEX, 1.5, 1, cv::Scalar(1, 2, 3)}},
        EdgeCase{"ManyPhases", "Wq@r 0.37", {cv::FONT_HERSHEY_SIMPLEX, 0.37, 1, cv::Scalar(5, 6, 7)}}),
    [](const testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

// --- The det's names at its size, and the segmentation labels' colours converted as putText does.

TEST(TextStamp, EveryClassNameAtTheDetectionSize) {
  const Style s{cv::FONT_HERSHEY_SIMPLEX, 2.0, 2, kGreen};
  const cv::Mat background = noise(cv::Size(560, 110), CV_8UC3, 4);
  for (const std::string& name : coco_class_names()) {
    for (const cv::Point origin :
         {cv::Point(10, 60), cv::Point(11, 61), cv::Point(-30, 60), cv::Point(300, 100)}) {
      ASSERT_EQ(difference(background, name, origin, s), 0.0) << name << " at " << origin;
    }
  }
}

TEST(TextStamp, ColoursRoundAsPutTextConvertsThem) {
  const cv::Mat background = noise(cv::Size(160, 40), CV_8UC3, 5);
  for (const cv::Scalar& colour :
       {cv::Scalar(43.35, 56.049, 255), cv::Scalar(0.5, 1.5, 2.5), cv::Scalar(254.5, 255.7, -3),
        cv::Scalar(-0.5, 300, 127.49999), cv::Scalar(1e9, -1e9, 0, 77)}) {
    const Style s{cv::FONT_HERSHEY_SIMPLEX, 0.5, 2, colour};
    EXPECT_EQ(difference(background, "person 0.87", cv::Point(5, 25), s), 0.0) << colour;
  }
}

// --- The tables start empty in a new thread: texts met first whole and first in pieces.

struct OrderCase {
  const char* name;
  std::vector<std::string> texts;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class TextStampOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(TextStampOrder, SamePixelsWhateverWasSeenFirst) {
  const Style s{cv::FONT_HERSHEY_SIMPLEX, 0.5, 2, kPersonColour};
  const cv::Mat background = noise(cv::Size(200, 60), CV_8UC3, 6);
  std::vector<double> differences;
  std::thread fresh([&] {
    for (const std::string& text : GetParam().texts) {
      for (const cv::Point origin : {cv::Point(7, 30), cv::Point(8, 31)}) {
        differences.push_back(difference(background, text, origin, s));
      }
    }
  });
  fresh.join();
  for (size_t i = 0; i < differences.size(); ++i) EXPECT_EQ(differences[i], 0.0) << GetParam().texts[i / 2];
}

INSTANTIATE_TEST_SUITE_P(
    Orders, TextStampOrder,
    testing::Values(OrderCase{"WholeFirst", {"dog 0.87", "person 0.87", "0.87", "dog", " 0.87"}},
                    OrderCase{"PiecesFirst", {"0.87", " 0.87", "dog", "person", "dog 0.87", "person 0.87"}},
                    OrderCase{"HalfPixelPieceFirst", {"d 0.87", "0.87", "dog 0.78", "d0.87"}}),
    [](const testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// --- What goes to cv::putText itself.

struct DirectCase {
  const char* name;
  std::string text;
  int type;
};

void PrintTo(const DirectCase& c, std::ostream* os) { *os << c.name; }

class TextStampDirect : public testing::TestWithParam<DirectCase> {};

TEST_P(TextStampDirect, SamePixelsAsPutText) {
  const DirectCase& d = GetParam();
  const cv::Mat background = noise(cv::Size(220, 60), d.type, 7);
  for (const Style& s : {Style{cv::FONT_HERSHEY_SIMPLEX, 0.5, 2, kPersonColour},
                         Style{cv::FONT_HERSHEY_SIMPLEX, 2.0, 2, kGreen}}) {
    for (const cv::Point origin : {cv::Point(5, 40), cv::Point(-3, 40), cv::Point(6, 41)}) {
      EXPECT_EQ(difference(background, d.text, origin, s), 0.0) << "scale " << s.scale << " at " << origin;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextStampDirect,
    testing::Values(
        DirectCase{"Utf8", "caf\xc3\xa9 0.87", CV_8UC3}, DirectCase{"Latin1Byte", "\xe9t\xe9", CV_8UC3},
        DirectCase{"ControlCharacters", "a\tb\x01", CV_8UC3}, DirectCase{"Delete", "ab\x7f", CV_8UC3},
        DirectCase{"Empty", "", CV_8UC3}, DirectCase{"SpacesOnly", "   ", CV_8UC3},
        DirectCase{"Grey", "person 0.87", CV_8UC1}, DirectCase{"FourChannels", "person 0.87", CV_8UC4},
        DirectCase{"SixteenBit", "person 0.87", CV_16UC3}, DirectCase{"Float", "dog 0.05", CV_32FC3}),
    [](const testing::TestParamInfo<DirectCase>& info) { return std::string(info.param.name); });

TEST(TextStamp, LongTextsAndUnusualSizes) {
  const cv::Mat background = noise(cv::Size(900, 120), CV_8UC3, 8);
  std::string long_text;
  for (int k = 0; long_text.size() < 300; ++k) long_text += static_cast<char>('!' + k % 94);
  EXPECT_EQ(difference(background, long_text, {2, 60}, {cv::FONT_HERSHEY_PLAIN, 0.2, 1, kGreen}), 0.0);
  EXPECT_EQ(difference(background, "big", {2, 110}, {cv::FONT_HERSHEY_SIMPLEX, 30.0, 2, kGreen}), 0.0);
  EXPECT_EQ(difference(background, "thick", {2, 60}, {cv::FONT_HERSHEY_SIMPLEX, 1.0, 80, kGreen}), 0.0);
  EXPECT_EQ(difference(background, "tiny", {2, 60}, {cv::FONT_HERSHEY_SIMPLEX, 1e-6, 1, kGreen}), 0.0);
}

// --- The tables' bounds: more styles and phases than they hold, and several threads at once.

TEST(TextStamp, MoreStylesAndPhasesThanTheTablesHold) {
  // At scale 33/64 a pen has 64 phases; texts of characters with even advances meet 32 of them,
  // each reached by a one-character prefix, so that their stamps fill a style's table again and
  // again. Twelve styles in turn: more than the thread keeps.
  std::string even;
  for (char c = '!'; c <= '~'; ++c) {
    int baseline = 0;
    if (cv::getTextSize(std::string(1, c), cv::FONT_HERSHEY_SIMPLEX, 1.0, 0, &baseline).width % 2 == 0)
      even += c;
  }
  const cv::Mat background = noise(cv::Size(1100, 50), CV_8UC3, 9);
  std::mt19937 rng(23);
  std::uniform_int_distribution<size_t> pick(0, even.size() - 1);
  std::thread fresh([&] {
    for (int k = 0; k < 60; ++k) {
      const double scale = k % 2 == 0 ? 33.0 / 64 : 0.25 + 0.05 * (k % 12);
      std::string text(k % 2 == 0 ? 100 : 20, ' ');
      for (char& c : text) c = even[pick(rng)];
      ASSERT_EQ(difference(background, text, {3, 30}, {cv::FONT_HERSHEY_SIMPLEX, scale, 1, kGreen}), 0.0)
          << "text " << k << " scale " << scale;
    }
  });
  fresh.join();
}

TEST(TextStamp, ThreadsStampAtOnce) {
  const cv::Mat background = noise(cv::Size(640, 360), CV_8UC3, 10);
  const std::vector<std::string>& names = coco_class_names();
  std::vector<double> worst(4, -1);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < worst.size(); ++t) {
    threads.emplace_back([&, t] {
      cv::Mat got = background.clone(), want = background.clone();
      for (int k = 0; k < 200; ++k) {
        const std::string text =
            names[(k * 7 + t) % names.size()] + " 0." + std::to_string(10 + (k * 13) % 90);
        const cv::Point origin(static_cast<int>((k * 37) % 560), static_cast<int>(15 + (k * 53) % 340));
        put_text_stamped(got, text, origin, cv::FONT_HERSHEY_SIMPLEX, 0.5, kPersonColour, 2);
        cv::putText(want, text, origin, cv::FONT_HERSHEY_SIMPLEX, 0.5, kPersonColour, 2, cv::LINE_8, false);
      }
      worst[t] = cv::norm(got, want, cv::NORM_INF);
    });
  }
  for (std::thread& t : threads) t.join();
  for (const double w : worst) EXPECT_EQ(w, 0.0);
}

}  // namespace
