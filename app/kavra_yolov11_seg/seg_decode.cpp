// Decoding of the segmentation heads into candidates, and their overlap suppression.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

#include <opencv2/core/utility.hpp>

#include "kavra/saturate.hpp"
#include "nms_boxes.hpp"
#include "yolov11_seg.hpp"

using morvane::kavra::saturate_int32;

namespace {

constexpr int kBins = 16;
constexpr int kClass0 = 4 * kBins;
constexpr int kCoefficients = 32;

// Expected value of one side's 16-bin distance distribution, in grid units: the softmax of the
// bins, max-shifted, summed and weighted in bin order.
float distance(const float* bins, int64_t plane) {
  float mx = bins[0];
  for (int k = 1; k < kBins; ++k) mx = std::max(mx, bins[k * plane]);
  float e[kBins];
  float sum = 0.0f;
  for (int k = 0; k < kBins; ++k) {
    e[k] = std::exp(bins[k * plane] - mx);
    sum += e[k];
  }
  float d = 0.0f;
  for (int k = 0; k < kBins; ++k) d += static_cast<float>(k) * (e[k] / sum);
  return d;
}

}  // namespace

float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

void softmax(float* values, int n) {
  if (n < 1) return;
  float mx = values[0];
  for (int i = 1; i < n; ++i) mx = std::max(mx, values[i]);
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) {
    values[i] = std::exp(values[i] - mx);
    sum += values[i];
  }
  for (int i = 0; i < n; ++i) values[i] /= sum;
}

int intersection_area(const cv::Rect& a, const cv::Rect& b) {
  const NmsBox p = nms_box(a);
  const NmsBox q = nms_box(b);
  const int64_t ih = std::max<int64_t>(0, std::min(p.y + p.height, q.y + q.height) - std::max(p.y, q.y));
  const int64_t iw = std::max<int64_t>(0, std::min(p.x + p.width, q.x + q.width) - std::max(p.x, q.x));
  return nms_detail::clamp32(ih * iw);
}

float iou(cv::Rect a, const cv::Rect& b) { return nms_detail::overlap_ratio(nms_box(a), nms_box(b)); }

namespace {

// One head's layout and the candidates of each of its rows.
struct HeadRows {
  const float* values = nullptr;
  int G = 0;
  int classes = 0;
  int coefficient0 = 0;
  int64_t plane = 0;
  float st = 0.0f;
  struct Row {
    std::vector<cv::Rect> boxes;
    std::vector<float> scores;
    std::vector<int> class_ids;
    std::vector<std::vector<float>> coefficients;
  };
  std::vector<Row> rows;
};

}  // namespace

void Yolov11_Seg::yolov8_Seg_process(morvane::kavra::Tensor& head, int input_width,
                                     std::vector<cv::Rect>& boxes, std::vector<float>& scores,
                                     std::vector<int>& class_ids,
                                     std::vector<std::vector<float>>& coefficients) {
  std::vector<morvane::kavra::Tensor*> heads = {&head};
  decode_heads(heads, input_width, boxes, scores, class_ids, coefficients);
}

void Yolov11_Seg::decode_heads(std::vector<morvane::kavra::Tensor*>& heads, int input_width,
                               std::vector<cv::Rect>& boxes, std::vector<float>& scores,
                               std::vector<int>& class_ids, std::vector<std::vector<float>>& coefficients) {
  std::vector<HeadRows> layouts;
  for (morvane::kavra::Tensor* head : heads) {
    // Head [1, C, G, G], channel-major: channel c of grid row r, column q at c * G * G + r * G + q.
    // Channels 0..63 the left, top, right and bottom distances in 16 bins each, then K = C - 96
    // class logits, then the 32 mask coefficients (always the last 32 channels).
    const morvane::kavra::Shape& shape = head->shape();
    if (shape.size() != 4 || shape[0] != 1 || shape[2] != shape[3] || shape[2] <= 0 ||
        shape[1] < kClass0 + kCoefficients) {
      std::cerr << "Error: segmentation head " << shape
                << " skipped: [1, C, G, G] with C >= " << kClass0 + kCoefficients << " needed" << std::endl;
      continue;
    }
    HeadRows h;
    h.values = head->as_float();
    h.G = shape[2];
    h.classes = shape[1] - kClass0 - kCoefficients;
    h.coefficient0 = shape[1] - kCoefficients;
    h.plane = static_cast<int64_t>(h.G) * h.G;
    h.st = static_cast<float>(input_width / h.G);
    h.rows.resize(static_cast<size_t>(h.G));
    layouts.push_back(std::move(h));
  }

  // Most cells are background. A cell whose every logit lies a margin below the threshold's
  // logit cannot pass whatever the rounding of the logistic function (the margin changes e^-x by
  // 1%, its error is below one unit in the last place), so the class search runs in full only
  // on the other cells. The row maxima are taken plane by plane, along contiguous rows.
  const bool usable_threshold = conf_threshold > 0.0f && conf_threshold < 1.0f;
  const double conf = conf_threshold;
  const float reject_at = usable_threshold ? static_cast<float>(std::log(conf / (1.0 - conf)) - 0.01) : 0.0f;
  const float threshold = conf_threshold;
  auto decode_row = [&](HeadRows& h, int r, std::vector<float>& row_max) {
    const bool prefilter = usable_threshold && h.classes > 0;
    const int G = h.G;
    const int64_t plane = h.plane;
    const float* values = h.values;
    HeadRows::Row& out = h.rows[static_cast<size_t>(r)];
    if (prefilter) {
      row_max.assign(static_cast<size_t>(G), -std::numeric_limits<float>::infinity());
      for (int k = 0; k < h.classes; ++k) {
        const float* row = values + (kClass0 + k) * plane + static_cast<int64_t>(r) * G;
        for (int q = 0; q < G; ++q) row_max[q] = row[q] > row_max[q] ? row[q] : row_max[q];
      }
    }
    for (int q = 0; q < G; ++q) {
      if (prefilter && !(row_max[q] > reject_at)) continue;
      const float* cell = values + static_cast<int64_t>(r) * G + q;
      float best = -1.0f;
      int id = -1;
      for (int k = 0; k < h.classes; ++k) {
        const float p = sigmoid(cell[(kClass0 + k) * plane]);
        if (p > best) {
          best = p;
          id = k;
        }
      }
      if (!(threshold < best)) continue;

      const float left = distance(cell, plane);
      const float top = distance(cell + kBins * plane, plane);
      const float right = distance(cell + 2 * kBins * plane, plane);
      const float bottom = distance(cell + 3 * kBins * plane, plane);
      std::vector<float> coefficient(kCoefficients);
      for (int j = 0; j < kCoefficients; ++j) coefficient[j] = cell[(h.coefficient0 + j) * plane];

      const float col = static_cast<float>(q);
      const float row = static_cast<float>(r);
      const float x1 = ((0.5f - left) + col) * h.st;
      const float y1 = ((0.5f - top) + row) * h.st;
      // Width and height round once: the far edge's product minus the near edge, fused.
      const float width = std::fma((right + 0.5f) + col, h.st, -x1);
      const float height = std::fma((bottom + 0.5f) + row, h.st, -y1);
      out.boxes.emplace_back(std::max(0, saturate_int32(x1)), std::max(0, saturate_int32(y1)),
                             std::max(0, saturate_int32(width)), std::max(0, saturate_int32(height)));
      out.scores.push_back(best);
      out.class_ids.push_back(id);
      out.coefficients.push_back(std::move(coefficient));
    }
  };

  // Every row of every head is one task, all in one parallel pass; the rows' lists are joined in
  // head and row order, so the candidates keep the order of a single pass over the heads.
  std::vector<std::pair<size_t, int>> tasks;
  for (size_t i = 0; i < layouts.size(); ++i)
    for (int r = 0; r < layouts[i].G; ++r) tasks.emplace_back(i, r);
  cv::parallel_for_(cv::Range(0, static_cast<int>(tasks.size())), [&](const cv::Range& range) {
    std::vector<float> row_max;
    for (int t = range.start; t < range.end; ++t)
      decode_row(layouts[tasks[static_cast<size_t>(t)].first], tasks[static_cast<size_t>(t)].second, row_max);
  });
  for (HeadRows& h : layouts) {
    for (HeadRows::Row& row : h.rows) {
      boxes.insert(boxes.end(), row.boxes.begin(), row.boxes.end());
      scores.insert(scores.end(), row.scores.begin(), row.scores.end());
      class_ids.insert(class_ids.end(), row.class_ids.begin(), row.class_ids.end());
      for (std::vector<float>& c : row.coefficients) coefficients.push_back(std::move(c));
    }
  }
}

void Yolov11_Seg::NMSBoxes(std::vector<cv::Rect>& boxes, std::vector<float>& scores,
                           std::vector<int>& kept) const {
  nms_boxes(boxes, scores, nms_threshold, kept);
}
