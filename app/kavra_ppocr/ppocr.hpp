// PPOCR: the OCR pipeline of kavra_ppocr (DB text detection, CTC text recognition), its
// post-processing records, and the box ordering and rotated crops between the two models.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "kavra/network.hpp"
#include "preprocessor.hpp"

class PPOCR {
 public:
  /// Settings of the DB post-processing.
  struct ppocr_det_postprocess_params {
    float binarize_threshold = 0.3f;   // applied as binarize_threshold * 255 to the byte map
    float box_score_threshold = 0.6f;  // lowest box score kept
    bool dilate_mask = false;          // 2 x 2 dilation of the binary map
    std::string score_mode = " ";      // "slow": score rectangles by their outline polygon
    std::string box_shape = " ";       // "poly": the polygon path for every outline
    float unclip_ratio = 1.5f;
  };

  /// One text box in source-picture pixels. The corners are stored top-left, top-right,
  /// bottom-left, bottom-right (not an outline order: walk 0, 1, 3, 2 to go round).
  struct ppocr_det_box {
    int points[8];
    float score;
  };

  struct ppocr_det_result {
    ppocr_det_box boxes[1000];
    int count;  // boxes[0 .. count - 1] are valid
  };

  /// One decoded text line.
  struct ppocr_rec_result {
    char text[512];  // UTF-8, NUL-terminated, at most 511 bytes of text
    int32_t length;  // labels emitted
    float score;     // mean best score of the emitted steps
  };

  PPOCR(std::string det_model, std::string rec_model);

  /// Texts of one BGR picture in reading order, those scored at least 0.5.
  std::vector<std::string> infterence_ppocr_system(cv::Mat& picture);
  /// Detection step: fills det_result.
  bool infterence_det(cv::Mat& picture);
  /// Recognition step for one cut-out: fills rec_result.
  bool infterence_rec(cv::Mat& crop);
  /// The picture with the boxes of the last detection, beside the texts on a white canvas.
  cv::Mat visualizeOCR(cv::Mat& picture, const std::vector<std::string>& texts);

  /// DB probability map (height x width, row by row) to at most 1000 boxes in source pixels:
  /// map coordinates are divided by `scale`, then pad_left / pad_top are subtracted. Writes
  /// result->count and the first count boxes; the caller clears the record before.
  static void dbnet_postprocess(const float* prob_map, int width, int height,
                                ppocr_det_postprocess_params params, float scale, int pad_top, int pad_left,
                                ppocr_det_result* result);

  /// Greedy CTC decoding of time_steps x num_classes scores against the label dictionary.
  static void rec_postprocess(const float* probs, int num_classes, int time_steps, ppocr_rec_result* result);

  morvane::kavra::Network det_network;
  morvane::kavra::Network rec_network;
  morvane::kavra::Preprocessor det_preprocessor;
  morvane::kavra::Preprocessor rec_preprocessor;
  std::chrono::steady_clock::time_point start_time;
  ppocr_det_postprocess_params det_params;
  ppocr_det_result det_result;
  ppocr_rec_result rec_result;
};

/// Reading order: a's first corner higher, or level with b's and further left.
bool CompareBox(const std::array<int, 8>& a, const std::array<int, 8>& b);

/// Sorts boxes (corners top-left, top-right, bottom-right, bottom-left) top to bottom, and
/// left to right among boxes whose first corners lie within 9 rows of each other.
void SortBoxes(std::vector<std::array<int, 8>>* boxes);

/// Upright cut-out of one box (corners top-left, top-right, bottom-right, bottom-left), turned a
/// quarter counter-clockwise when at least 1.5 times taller than wide. Empty when the box's
/// region in the picture or its target size is empty.
cv::Mat GetRotateCropImage(const cv::Mat& picture, const std::array<int, 8>& box);

/// Extension of the last path component with its dot (std::filesystem rules).
std::string getFileExtension(const std::string& path);
/// The path with its extension replaced (std::filesystem rules).
std::string replaceFileExtension(const std::string& path, const std::string& extension);
/// Writes count floats as raw host-order bytes to path.
void saveFloatArrayToBinFile(const float* values, size_t count, const std::string& path);
