// The segmentation program's own computations: head decoding (class search, distance
// distributions, boxes with their fused width and height), the overlap suppression, the prototype
// sum and crop, the class colours, the label text and the mask blend. The letterbox warp, the
// mask resize and warp back and the box mapping go through OpenCV's float code and are shown but
// not compared.
#include <iostream>
#include <limits>
#include <memory>
#include <string>

#include <opencv2/imgproc.hpp>

#include "digest.hpp"
#include "draw.hpp"
#include "yolov11_seg.hpp"

namespace {

using namespace morvane::kavra;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Channel-major [1, C, G, G]: distance bins mostly moderate, now and then one peak; class logits
// mostly background with a few strong, tied, NaN or infinite ones; coefficients drawn.
Tensor seg_head(digest::Random& rng, int channels, int grid) {
  const size_t plane = static_cast<size_t>(grid) * grid;
  std::vector<float> v(static_cast<size_t>(channels) * plane);
  for (size_t i = 0; i < plane; ++i) {
    for (int c = 0; c < 64; ++c) v[c * plane + i] = rng.uniform(-3.0f, 3.0f);
    // One draw per statement: the order of evaluation of operands differs between targets.
    if (rng.next() % 4 == 0) {
      const int bin = rng.below(64);
      v[bin * plane + i] = rng.uniform(5.0f, 40.0f);
    }
    for (int c = 64; c < channels - 32; ++c) v[c * plane + i] = rng.uniform(-9.0f, -2.0f);
    const uint64_t kind = rng.next() % 10;
    const int classes = channels - 96;
    if (classes > 0 && kind >= 4) {
      const int a = 64 + rng.below(classes);
      const int b = 64 + rng.below(classes);
      const float logit = rng.uniform(-2.0f, 4.0f);
      v[a * plane + i] = logit;
      if (kind == 7) v[b * plane + i] = logit;
      if (kind == 8) v[b * plane + i] = kNaN;
      if (kind == 9) v[b * plane + i] = (rng.next() & 1) ? kInf : -kInf;
    }
    for (int c = channels - 32; c < channels; ++c) v[c * plane + i] = rng.uniform(-2.0f, 2.0f);
  }
  Tensor t(Shape{1, channels, grid, grid}, Layout::none, DataType::float32, "");
  t.assign(static_cast<const void*>(v.data()), v.size() * sizeof(float));
  return t;
}

Yolov11_Seg& wrapper(float conf, float nms) {
  // Built without a model: decoding and suppression read only the thresholds. One per setting,
  // kept to the end.
  static std::vector<std::unique_ptr<Yolov11_Seg>> all;
  std::cerr.setstate(std::ios::failbit);  // "model file is error!!!": no model is the point
  all.push_back(std::make_unique<Yolov11_Seg>("", conf, nms));
  std::cerr.clear();
  return *all.back();
}

void add_rect(digest::Digest& d, const cv::Rect& r) {
  d.value(r.x);
  d.value(r.y);
  d.value(r.width);
  d.value(r.height);
}

}  // namespace

KAVRA_DIGEST_AREA(seg_decode) {
  digest::Random rng(0x5e6d);
  struct Head {
    int channels;
    int grid;
    int input_width;
  };
  const Head heads[] = {{176, 20, 640}, {176, 13, 640}, {176, 16, 600},
                        {100, 8, 640},  {96, 4, 640},   {300, 6, 333}};
  for (const float conf : {0.25f, 0.6f}) {
    for (const float nms : {0.3f, 0.5f, 0.7f}) {
      Yolov11_Seg& seg = wrapper(conf, nms);
      std::vector<cv::Rect> boxes;
      std::vector<float> scores;
      std::vector<int> ids;
      std::vector<std::vector<float>> coefficients;
      for (const Head& h : heads) {
        Tensor head = seg_head(rng, h.channels, h.grid);
        seg.yolov8_Seg_process(head, h.input_width, boxes, scores, ids, coefficients);
      }
      d.value(static_cast<uint64_t>(boxes.size()));
      for (size_t i = 0; i < boxes.size(); ++i) {
        add_rect(d, boxes[i]);
        d.value(scores[i]);
        d.value(ids[i]);
        d.values(coefficients[i]);
      }
      std::vector<int> kept;
      seg.NMSBoxes(boxes, scores, kept);
      d.values(kept);
    }
  }
}

KAVRA_DIGEST_AREA(seg_mask_sum) {
  digest::Random rng(0x5e6d5);
  for (const int B : {1, 7, 16}) {
    std::vector<cv::Mat> planes;
    for (int j = 0; j < 32; ++j) {
      cv::Mat p(B, B, CV_32F);
      for (int r = 0; r < B; ++r)
        for (int c = 0; c < B; ++c) p.at<float>(r, c) = rng.uniform(-1.0f, 1.0f);
      planes.push_back(p);
    }
    for (int round = 0; round < 6; ++round) {
      const std::vector<float> coefficients = rng.floats(32, -3.0f, 3.0f);
      const cv::Mat sum = prototype_sum(planes, coefficients, B);
      d.values(sum.ptr<float>(0), sum.total());
      // Crops of the sum, read as a letterbox of its own size: inside, across and past the edges.
      for (int k = 0; k < 4; ++k) {
        const int x = rng.below(B + 4) - 2;
        const int y = rng.below(B + 4) - 2;
        const int w = rng.below(B + 2);
        const int h = rng.below(B + 2);
        const cv::Rect box(x, y, w, h);
        const cv::Mat mask = crop_mask(sum, box);
        d.values(mask.ptr<uint8_t>(0), mask.total());
      }
    }
  }
}

KAVRA_DIGEST_AREA(seg_colours) {
  digest::Random rng(0xc0105);
  for (int id = -3; id < 200; ++id) {
    const cv::Scalar c = random_color(id);
    for (int k = 0; k < 4; ++k) d.value(c[k]);
    d.text(seg_label_text(id, rng.uniform(0.0f, 1.0f)));
  }
  for (int i = 0; i < 200; ++i) {
    const float h = rng.uniform(0.0f, 1.0f);
    const float s = rng.uniform(0.0f, 1.0f);
    const cv::Scalar c = hsv2bgr(h, s, rng.uniform(0.0f, 1.0f));
    for (int k = 0; k < 4; ++k) d.value(c[k]);
  }
  // The blend of random pictures under random masks, in random colours.
  for (int round = 0; round < 8; ++round) {
    cv::Mat picture(17, 23, CV_8UC3);
    cv::Mat mask(17, 23, CV_8U);
    for (size_t i = 0; i < picture.total() * 3; ++i) picture.data[i] = rng.byte();
    for (size_t i = 0; i < mask.total(); ++i) mask.data[i] = (rng.next() % 3 == 0) ? 0 : rng.byte();
    draw_segment(picture, mask, random_color(rng.below(80)));
    d.values(picture.data, picture.total() * 3);
  }
}

KAVRA_DIGEST_LIBRARY_AREA(seg_masks_warped) {
  digest::Random rng(0x3a5c);
  // Letterboxes and their inverses for a few picture sizes.
  for (const cv::Size size : {cv::Size(1280, 720), cv::Size(333, 999), cv::Size(640, 640), cv::Size(17, 5)}) {
    cv::Mat picture(size, CV_8UC3);
    for (size_t i = 0; i < picture.total() * 3; ++i) picture.data[i] = rng.byte();
    cv::Mat letterbox;
    cv::Mat inverse;
    Yolov11_Seg::preprocess_warpAffine(picture, letterbox, inverse, 64, 64);
    d.values(letterbox.data, letterbox.total() * 3);
    d.values(inverse.ptr<float>(0), 6);
    for (int k = 0; k < 20; ++k) {
      const int x = rng.below(80) - 8;
      const int y = rng.below(80) - 8;
      const int w = rng.below(60);
      const int h = rng.below(60);
      const cv::Rect box(x, y, w, h);
      add_rect(d, Yolov11_Seg::transformRect(box, inverse));
    }
    std::vector<cv::Mat> planes;
    for (int j = 0; j < 32; ++j) {
      cv::Mat p(16, 16, CV_32F);
      for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) p.at<float>(r, c) = rng.uniform(-1.0f, 1.0f);
      planes.push_back(p);
    }
    const cv::Mat mask = object_mask(planes, rng.floats(32, -2.0f, 2.0f), 16, cv::Rect(4, 6, 40, 50),
                                     cv::Size(64, 64), inverse, size);
    d.values(mask.ptr<uint8_t>(0), mask.total());
  }
}
