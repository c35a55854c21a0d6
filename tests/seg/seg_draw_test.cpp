// Segmentation drawing: class colours, the label text, the box with its raised top, the mask
// blend and its assertion.
#include <gtest/gtest.h>

#include <string>

#include <opencv2/imgproc.hpp>

#include "draw.hpp"
#include "yolov11_seg.hpp"

namespace {

struct ColourCase {
  const char* name;
  cv::Scalar colour;  // from the class index, or from h, s, v
  cv::Scalar expected;
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class SegColour : public testing::TestWithParam<ColourCase> {};

TEST_P(SegColour, BgrChannelsUnrounded) {
  const ColourCase& c = GetParam();
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(c.colour[k], c.expected[k], 1e-4) << k;
}

INSTANTIATE_TEST_SUITE_P(
    Classes, SegColour,
    testing::Values(
        // h 0.01, s 0.83: sector 0.
        ColourCase{"Person", random_color(0), {43.35, 56.049, 255, 0}},
        ColourCase{"Bicycle", random_color(1), {22.95, 92.565, 255, 0}},
        ColourCase{"Motorcycle", random_color(3), {63.75, 212.925, 255, 0}},
        // h 0.73, s 0.59: sector 4.
        ColourCase{"Toothbrush", random_color(79), {255, 104.55, 161.721, 0}},
        // Past the table: h 0.51, s 0.47, sector 3.
        ColourCase{"Class100", random_color(100), {255, 204.663, 135.15, 0}},
        ColourCase{"Red", hsv2bgr(0.0f, 1.0f, 1.0f), {0, 0, 255, 0}},
        ColourCase{"Yellow", hsv2bgr(1.0f / 6.0f, 1.0f, 1.0f), {0, 255, 255, 0}},
        ColourCase{"Green", hsv2bgr(1.0f / 3.0f, 1.0f, 1.0f), {0, 255, 0, 0}},
        ColourCase{"Cyan", hsv2bgr(0.5f, 1.0f, 1.0f), {255, 255, 0, 0}},
        ColourCase{"Blue", hsv2bgr(2.0f / 3.0f, 1.0f, 1.0f), {255, 0, 0, 0}},
        ColourCase{"Magenta", hsv2bgr(5.0f / 6.0f, 1.0f, 1.0f), {255, 0, 255, 0}},
        ColourCase{"HalfValue", hsv2bgr(0.0f, 1.0f, 0.5f), {0, 0, 127.5, 0}},
        ColourCase{"PastTheSixSectorsIsWhite", hsv2bgr(1.0f, 1.0f, 0.2f), {255, 255, 255, 0}}),
    [](const testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

TEST(SegColourOfAClass, DependsOnlyOnTheClass) {
  EXPECT_EQ(random_color(5), random_color(5));
  EXPECT_NE(random_color(5), random_color(6));
}

struct LabelCase {
  const char* name;
  int class_id;
  float score;
  std::string text;
};

void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }

class SegLabel : public testing::TestWithParam<LabelCase> {};

TEST_P(SegLabel, NameAndScoreCutToFourCharacters) {
  EXPECT_EQ(seg_label_text(GetParam().class_id, GetParam().score), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Texts, SegLabel,
                         testing::Values(LabelCase{"Person", 0, 0.873456f, "person 0.87"},
                                         LabelCase{"ScoreOne", 79, 1.0f, "toothbrush 1.00"},
                                         LabelCase{"Half", 3, 0.5f, "motorcycle 0.50"},
                                         LabelCase{"CutNotRounded", 0, 0.999999f, "person 0.99"},
                                         LabelCase{"TwoWords", 9, 0.25f, "traffic light 0.25"},
                                         // Past the 80 names: the class number, no read past the table.
                                         LabelCase{"ClassPastTheTable", 80, 0.5f, "80 0.50"},
                                         LabelCase{"NegativeClass", -1, 0.75f, "-1 0.75"}),
                         [](const testing::TestParamInfo<LabelCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(SegNames, CocoTable) {
  const auto& names = coco_class_names();
  ASSERT_EQ(names.size(), 80u);
  EXPECT_EQ(names[0], "person");
  EXPECT_EQ(names[3], "motorcycle");
  EXPECT_EQ(names[57], "couch");
  EXPECT_EQ(names[62], "tv");
  EXPECT_EQ(names[67], "cell phone");
  EXPECT_EQ(names[79], "toothbrush");
}

TEST(SegDrawSegment, BlendsEveryMarkedPixelHalfWay) {
  cv::Mat picture(2, 3, CV_8UC3, cv::Scalar(0, 0, 0));
  picture.at<cv::Vec3b>(1, 2) = cv::Vec3b(255, 255, 255);
  cv::Mat mask(2, 3, CV_8U, cv::Scalar(0));
  mask.at<uint8_t>(0, 0) = 255;
  mask.at<uint8_t>(0, 1) = 1;  // a warped edge pixel blends as fully as 255
  mask.at<uint8_t>(1, 2) = 128;
  draw_segment(picture, mask, random_color(0));
  // 43.35 / 2 = 21.675 -> 22, 56.049 / 2 -> 28, 127.5 -> 128 (halves to even).
  EXPECT_EQ(picture.at<cv::Vec3b>(0, 0), cv::Vec3b(22, 28, 128));
  EXPECT_EQ(picture.at<cv::Vec3b>(0, 1), cv::Vec3b(22, 28, 128));
  EXPECT_EQ(picture.at<cv::Vec3b>(0, 2), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(picture.at<cv::Vec3b>(1, 0), cv::Vec3b(0, 0, 0));
  // 127.5 + 21.675 = 149.175, 127.5 + 28.02 = 155.52, 127.5 + 127.5 = 255.
  EXPECT_EQ(picture.at<cv::Vec3b>(1, 2), cv::Vec3b(149, 156, 255));
}

TEST(SegDrawSegment, HalvesRoundToEven) {
  cv::Mat picture(1, 2, CV_8UC3, cv::Scalar(0, 0, 0));
  picture.at<cv::Vec3b>(0, 1) = cv::Vec3b(2, 4, 6);
  cv::Mat mask(1, 2, CV_8U, cv::Scalar(9));
  // 0.5, 1.5, 2.5 and 1.5, 2.5, 3.5.
  draw_segment(picture, mask, cv::Scalar(1, 3, 5, 0));
  EXPECT_EQ(picture.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 2, 2));
  EXPECT_EQ(picture.at<cv::Vec3b>(0, 1), cv::Vec3b(2, 4, 6));
}

struct AssertCase {
  const char* name;
  cv::Mat picture;
  cv::Mat mask;
};

void PrintTo(const AssertCase& c, std::ostream* os) { *os << c.name; }

class SegDrawSegmentAssertion : public testing::TestWithParam<AssertCase> {};

TEST_P(SegDrawSegmentAssertion, RaisesTheOpenCvAssertion) {
  cv::Mat picture = GetParam().picture.clone();
  cv::Mat mask = GetParam().mask.clone();
  try {
    draw_segment(picture, mask, cv::Scalar(1, 2, 3, 0));
    FAIL() << "no exception";
  } catch (const cv::Exception& e) {
    EXPECT_EQ(e.code, cv::Error::StsAssert);
    EXPECT_EQ(
        e.err,
        "image.size() == mask.size() && image.channels() == 3 && mask.channels() == 1 && mask.type() == "
        "CV_8U");
    EXPECT_EQ(e.func, "draw_segment");
    EXPECT_EQ(e.file, "app/kavra_yolov11_seg/yolov11_seg.cpp");
    EXPECT_EQ(e.line, 334);
  }
  EXPECT_EQ(cv::norm(picture, GetParam().picture, cv::NORM_INF), 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SegDrawSegmentAssertion,
    testing::Values(
        AssertCase{"GreyPicture", cv::Mat(4, 4, CV_8UC1, cv::Scalar(0)), cv::Mat(4, 4, CV_8U, cv::Scalar(1))},
        AssertCase{"FourChannels", cv::Mat(4, 4, CV_8UC4, cv::Scalar(0)),
                   cv::Mat(4, 4, CV_8U, cv::Scalar(1))},
        AssertCase{"MaskOfAnotherSize", cv::Mat(4, 4, CV_8UC3, cv::Scalar(0)),
                   cv::Mat(4, 5, CV_8U, cv::Scalar(1))},
        AssertCase{"FloatMask", cv::Mat(4, 4, CV_8UC3, cv::Scalar(0)), cv::Mat(4, 4, CV_32F, cv::Scalar(1))},
        AssertCase{"ColourMask", cv::Mat(4, 4, CV_8UC3, cv::Scalar(0)),
                   cv::Mat(4, 4, CV_8UC3, cv::Scalar(1))}),
    [](const testing::TestParamInfo<AssertCase>& info) { return std::string(info.param.name); });

Yolov11_Seg& no_model() {
  static Yolov11_Seg* seg = [] {
    testing::internal::CaptureStderr();
    auto* s = new Yolov11_Seg("", 0.25f, 0.5f);
    testing::internal::GetCapturedStderr();
    return s;
  }();
  return *seg;
}

Yolov11_Seg::YOLO_OUT_SEG object(cv::Rect box, int class_id, float score, cv::Size picture) {
  Yolov11_Seg::YOLO_OUT_SEG o;
  o.box = box;
  o.class_id = class_id;
  o.score = score;
  o.mask = cv::Mat(picture, CV_8U, cv::Scalar(0));
  o.mask_area = cv::Rect(cv::Point(0, 0), picture);
  return o;
}

int text_height(const std::string& text) {
  int baseline = 0;
  return cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, 0.5, 1, &baseline).height;
}

TEST(SegDrawRectangle, BoxAndLabelInTheClassColour) {
  cv::Mat picture(100, 160, CV_8UC3, cv::Scalar(0, 0, 0));
  auto o = object({20, 40, 60, 30}, 3, 0.873456f, picture.size());
  no_model().draw_rectangle(picture, o);
  const cv::Scalar colour = random_color(3);
  cv::Mat expected(100, 160, CV_8UC3, cv::Scalar(0, 0, 0));
  cv::rectangle(expected, cv::Rect(20, 40, 60, 30), colour, 2, cv::LINE_8, 0);
  const int th = text_height("motorcycle 0.87");
  cv::putText(expected, "motorcycle 0.87", cv::Point(20, 40 - th), cv::FONT_HERSHEY_SIMPLEX, 0.5, colour, 2,
              cv::LINE_8, false);
  EXPECT_EQ(cv::norm(picture, expected, cv::NORM_INF), 0.0);
  EXPECT_EQ(picture.at<cv::Vec3b>(40, 20), cv::Vec3b(64, 213, 255));
  EXPECT_EQ(o.box, cv::Rect(20, 40, 60, 30));  // top already below the text height
}

TEST(SegDrawRectangle, TopAboveTheTextHeightIsRaised) {
  cv::Mat picture(100, 160, CV_8UC3, cv::Scalar(0, 0, 0));
  auto o = object({20, 3, 60, 30}, 0, 0.5f, picture.size());
  no_model().draw_rectangle(picture, o);
  const int th = text_height("person 0.50");
  ASSERT_GT(th, 3);
  EXPECT_EQ(o.box, cv::Rect(20, th, 60, 30));
  // The rectangle stays where it was drawn, from row 3; the label's baseline is row 0, so only
  // descenders and the thick stroke reach the picture.
  EXPECT_EQ(picture.at<cv::Vec3b>(3, 50), cv::Vec3b(43, 56, 255));
  cv::Mat expected(100, 160, CV_8UC3, cv::Scalar(0, 0, 0));
  cv::rectangle(expected, cv::Rect(20, 3, 60, 30), random_color(0), 2, cv::LINE_8, 0);
  cv::putText(expected, "person 0.50", cv::Point(20, 0), cv::FONT_HERSHEY_SIMPLEX, 0.5, random_color(0), 2,
              cv::LINE_8, false);
  EXPECT_EQ(cv::norm(picture, expected, cv::NORM_INF), 0.0);
}

TEST(SegDrawSeg, BoxesFirstThenTheBlendOverThem) {
  cv::Mat picture(60, 60, CV_8UC3, cv::Scalar(200, 100, 0));
  std::vector<Yolov11_Seg::YOLO_OUT_SEG> objects;
  objects.push_back(object({10, 20, 30, 30}, 79, 0.9f, picture.size()));
  objects[0].mask(cv::Rect(5, 25, 20, 10)).setTo(255);  // covers part of the left edge
  no_model().draw_Seg(picture, objects);
  // Colour of class 79: (255, 104.55, 161.72). Background under the mask: (227.5, 102.275,
  // 80.86) -> (228, 102, 81); the left edge (255, 105, 162) under it: (255, 104.775, 161.86).
  EXPECT_EQ(picture.at<cv::Vec3b>(30, 5), cv::Vec3b(228, 102, 81));
  EXPECT_EQ(picture.at<cv::Vec3b>(30, 10), cv::Vec3b(255, 105, 162));
  EXPECT_EQ(picture.at<cv::Vec3b>(40, 10), cv::Vec3b(255, 105, 162));  // edge outside the mask
  EXPECT_EQ(picture.at<cv::Vec3b>(45, 20), cv::Vec3b(200, 100, 0));
}

TEST(SegDrawSeg, LaterObjectsBlendOverEarlierOnes) {
  cv::Mat picture(20, 20, CV_8UC3, cv::Scalar(0, 0, 0));
  std::vector<Yolov11_Seg::YOLO_OUT_SEG> objects;
  objects.push_back(object({40, 40, 1, 1}, 0, 0.9f, picture.size()));
  objects.push_back(object({40, 40, 1, 1}, 0, 0.8f, picture.size()));
  objects[0].mask.setTo(255);
  objects[1].mask.setTo(255);
  no_model().draw_Seg(picture, objects);
  // (0 + 43.35) / 2 = 21.675 -> 22, then (22 + 43.35) / 2 = 32.675 -> 33.
  EXPECT_EQ(picture.at<cv::Vec3b>(10, 10)[0], 33);
}

TEST(SegDrawSeg, EmptyListDrawsNothing) {
  cv::Mat picture(20, 20, CV_8UC3, cv::Scalar(1, 2, 3));
  std::vector<Yolov11_Seg::YOLO_OUT_SEG> none;
  no_model().draw_Seg(picture, none);
  EXPECT_EQ(cv::norm(picture, cv::Mat(20, 20, CV_8UC3, cv::Scalar(1, 2, 3)), cv::NORM_INF), 0.0);
}

}  // namespace

namespace {

// Masks kept over their area only blend exactly as their picture-sized form: overlapping objects,
// an area on the picture's edge, and an object whose mask is 0 throughout (empty area).
TEST(SegDrawSeg, MasksOverTheirAreaDrawAsPictureSizedOnes) {
  const cv::Size size(90, 70);
  cv::Mat base(size, CV_8UC3);
  cv::randu(base, 0, 256);
  cv::RNG rng(7);
  std::vector<Yolov11_Seg::YOLO_OUT_SEG> compact;
  std::vector<Yolov11_Seg::YOLO_OUT_SEG> whole;
  const cv::Rect areas[] = {{10, 10, 40, 30}, {30, 20, 60, 50}, {0, 0, 0, 0}, {0, 55, 20, 15}};
  for (const cv::Rect& area : areas) {
    Yolov11_Seg::YOLO_OUT_SEG o = object({area.x + 2, area.y + 3, 20, 15}, rng.uniform(0, 80), 0.75f, size);
    o.mask_area = area;
    o.mask = cv::Mat(area.size(), CV_8U);
    if (!area.empty()) rng.fill(o.mask, cv::RNG::UNIFORM, 0, 3);  // 0, 1 and 2: edges blend fully
    compact.push_back(o);
    o.mask = picture_mask(o, size);
    o.mask_area = cv::Rect(cv::Point(0, 0), size);
    whole.push_back(o);
  }
  cv::Mat a = base.clone();
  cv::Mat b = base.clone();
  no_model().draw_Seg(a, compact);
  no_model().draw_Seg(b, whole);
  EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
  EXPECT_GT(cv::norm(a, base, cv::NORM_INF), 0.0);
}

// The drawing's assertion still fires for a picture without three channels when the object's
// mask is empty, and for a mask that does not fit its area.
TEST(SegDrawSeg, AssertionForGreyPicturesAndMisfitMasks) {
  cv::Mat grey(20, 20, CV_8UC1, cv::Scalar(0));
  std::vector<Yolov11_Seg::YOLO_OUT_SEG> objects(1);
  objects[0].mask = cv::Mat(0, 0, CV_8U);
  EXPECT_THROW(no_model().draw_Seg(grey, objects), cv::Exception);
  cv::Mat colour(20, 20, CV_8UC3, cv::Scalar(0));
  objects[0].mask_area = cv::Rect(15, 15, 10, 10);  // past the picture's edge
  objects[0].mask = cv::Mat(10, 10, CV_8U, cv::Scalar(255));
  EXPECT_THROW(no_model().draw_Seg(colour, objects), cv::Exception);
  objects[0].mask_area = cv::Rect(5, 5, 10, 10);
  objects[0].mask = cv::Mat(10, 11, CV_8U, cv::Scalar(255));
  EXPECT_THROW(no_model().draw_Seg(colour, objects), cv::Exception);
}

}  // namespace

namespace {

// The vectorised blend against the double-precision table, pixel for pixel: every class colour,
// whole, half and fractional channels, channels outside 0..255; masks with runs that are set
// throughout, 0 throughout and mixed (values 1 to 255 all blend), and widths that are not a
// multiple of the vector's 16 pixels.
struct BlendCase {
  std::string name;
  cv::Scalar colour;
};

void PrintTo(const BlendCase& c, std::ostream* os) { *os << c.name; }

class SegBlendLanes : public testing::TestWithParam<BlendCase> {};

TEST_P(SegBlendLanes, MatchTheReference) {
  cv::RNG rng(11);
  for (const cv::Size size : {cv::Size(1, 1), cv::Size(15, 3), cv::Size(16, 2), cv::Size(67, 9)}) {
    cv::Mat picture(size, CV_8UC3);
    rng.fill(picture, cv::RNG::UNIFORM, 0, 256);
    cv::Mat mask(size, CV_8U, cv::Scalar(0));
    for (int r = 0; r < size.height; ++r) {
      uint8_t* m = mask.ptr<uint8_t>(r);
      for (int c = 0; c < size.width; ++c) {
        const int run = c / 16 + r;  // by run: 0, set, mixed
        m[c] = run % 3 == 0   ? 0
               : run % 3 == 1 ? static_cast<uint8_t>(1 + c % 255)
                              : static_cast<uint8_t>(rng.uniform(0, 2) * 255);
      }
    }
    cv::Mat a = picture.clone();
    cv::Mat b = picture.clone();
    draw_segment(a, mask, GetParam().colour);
    draw_segment_reference(b, mask, GetParam().colour);
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0) << size;
  }
}

std::vector<BlendCase> blend_cases() {
  std::vector<BlendCase> cases = {
      {"Black", cv::Scalar(0, 0, 0, 0)},
      {"White", cv::Scalar(255, 255, 255, 0)},
      {"Odd", cv::Scalar(1, 3, 5, 0)},
      {"Halves", cv::Scalar(0.5, 127.5, 254.5, 0)},
      {"NearWhole", cv::Scalar(1e-9, 200 - 1e-12, 254.999999, 0)},
      {"OutOfRange", cv::Scalar(-3, 300, 128, 0)},
      {"NaN", cv::Scalar(std::nan(""), 1, 2, 0)},
  };
  for (int id = 0; id < 80; ++id) cases.push_back({"Class" + std::to_string(id), random_color(id)});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Colours, SegBlendLanes, testing::ValuesIn(blend_cases()),
                         [](const testing::TestParamInfo<BlendCase>& info) { return info.param.name; });

}  // namespace

namespace {

// The drawing of a list as the objects come, one after the other: box and label, then the
// overlay over the mask's area, every pixel through the table.
void draw_one_by_one(cv::Mat& picture, std::vector<Yolov11_Seg::YOLO_OUT_SEG>& objects) {
  for (auto& object : objects) {
    no_model().draw_rectangle(picture, object);
    cv::Mat target = picture(object.mask_area);
    draw_segment_reference(target, object.mask, random_color(object.class_id));
  }
}

// draw_Seg on a copy of `base` against draw_one_by_one on another: the same pixels, and the same
// raised box tops.
void expect_drawn_as_one_by_one(const cv::Mat& base, std::vector<Yolov11_Seg::YOLO_OUT_SEG> objects,
                                const std::string& what) {
  std::vector<Yolov11_Seg::YOLO_OUT_SEG> one_by_one = objects;
  cv::Mat expected = base.clone();
  draw_one_by_one(expected, one_by_one);
  cv::Mat picture = base.clone();
  no_model().draw_Seg(picture, objects);
  ASSERT_EQ(cv::norm(picture, expected, cv::NORM_INF), 0.0) << what << ", " << base.size();
  for (size_t i = 0; i < objects.size(); ++i) EXPECT_EQ(objects[i].box, one_by_one[i].box) << what;
}

// Scenes of overlapping objects, on and past every edge of pictures whose heights are not whole
// numbers of bands, with labels raised to the top and boxes far outside: the list is drawn band
// by band in parallel, and every pixel and every raised box top must be as drawn one by one.
TEST(SegDrawSeg, BandsDrawAsOneObjectAfterTheOther) {
  cv::RNG rng(21);
  for (int scene = 0; scene < 60; ++scene) {
    // Braces: the draws in this order on every compiler.
    const cv::Size size{rng.uniform(1, 300), rng.uniform(1, 200)};
    cv::Mat base(size, CV_8UC3);
    rng.fill(base, cv::RNG::UNIFORM, 0, 256);
    std::vector<Yolov11_Seg::YOLO_OUT_SEG> objects;
    const int count = rng.uniform(0, 25);
    for (int i = 0; i < count; ++i) {
      Yolov11_Seg::YOLO_OUT_SEG o;
      const int far = i % 7 == 6 ? 1 << 20 : 0;
      o.box = cv::Rect{rng.uniform(-60, size.width + 20) - far, rng.uniform(-40, size.height + 20) + far,
                       rng.uniform(0, 200), rng.uniform(0, 150)};
      o.class_id = rng.uniform(0, 90);
      o.score = rng.uniform(0.0f, 1.0f);
      const cv::Rect area = cv::Rect{rng.uniform(-20, size.width), rng.uniform(-20, size.height),
                                     rng.uniform(0, 120), rng.uniform(0, 120)} &
                            cv::Rect(cv::Point(0, 0), size);
      o.mask_area = area;
      o.mask = cv::Mat(area.size(), CV_8U, cv::Scalar(0));
      if (!area.empty()) {
        cv::ellipse(o.mask, cv::Point(area.width / 2, area.height / 2),
                    cv::Size(area.width / 2, area.height / 3), rng.uniform(0, 180), 0, 360, cv::Scalar(255),
                    -1);
        o.mask.row(0).setTo(1);  // a warped edge value
      }
      objects.push_back(o);
    }
    expect_drawn_as_one_by_one(base, objects, "scene " + std::to_string(scene));
  }
}

// All 80 names with a score cut from each of a hundred values, on one picture: the rendered
// labels are the labels cv::putText draws.
TEST(SegDrawSeg, BandsDrawEveryLabelAsPutText) {
  cv::Mat base(1100, 900, CV_8UC3, cv::Scalar(30, 60, 90));
  std::vector<Yolov11_Seg::YOLO_OUT_SEG> objects;
  for (int id = 0; id < 80; ++id) {
    for (int k = 0; k < 100; k += 9) {
      Yolov11_Seg::YOLO_OUT_SEG o;
      o.box = cv::Rect((id % 6) * 150 + k % 5 - 2, (id / 6) * 80 + k / 3 - 3, 40, 20);
      o.class_id = id;
      o.score = static_cast<float>(k) / 99.0f;
      o.mask = cv::Mat(0, 0, CV_8U);
      objects.push_back(o);
    }
  }
  expect_drawn_as_one_by_one(base, objects, "labels");
}

}  // namespace
