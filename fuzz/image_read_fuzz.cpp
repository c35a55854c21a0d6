// Encoded image reading: the support library's decoders from memory and from a file, and the
// programs' own picture reading (OpenCV's decoder, as the program frame reads an image).
#include <opencv2/imgcodecs.hpp>

#include "fuzz_input.hpp"
#include "image_utils.hpp"

using namespace morvane::kavra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = kavra_fuzz::quiet_logs();
  (void)quiet;
  int w = -1, h = -1, c = -1;
  ImageType type = ImageType::rgb;
  const bool probed = image_info(data, size, &w, &h, &c);
  const std::vector<uint8_t> pixels = image_read(data, size, &w, &h, &type);
  if (!pixels.empty()) {
    KAVRA_FUZZ_CHECK(probed);
    KAVRA_FUZZ_CHECK(static_cast<uint64_t>(w) * static_cast<uint64_t>(h) <= kMaxImagePixels);
    const int channels = image_type_channels(type) != 0 ? image_type_channels(type) : 2;
    KAVRA_FUZZ_CHECK(pixels.size() ==
                     static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(channels));
  } else {
    KAVRA_FUZZ_CHECK(type == ImageType::invalid);
  }

  // The same bytes as a file.
  const std::string file = kavra_fuzz::scratch_dir() + "/picture";
  kavra_fuzz::write_file(file, data, size);
  ImageType file_type = ImageType::rgb;
  const std::vector<uint8_t> from_file = image_file_read(file, &w, &h, &file_type);
  KAVRA_FUZZ_CHECK(from_file == pixels);
  KAVRA_FUZZ_CHECK(file_type == type);

  // The programs read pictures with OpenCV, held to the same pixel limit (the frame sets it).
  try {
    const cv::Mat picture = cv::imdecode(
        cv::Mat(1, static_cast<int>(size), CV_8UC1, const_cast<uint8_t*>(data)), cv::IMREAD_COLOR);
    if (!picture.empty()) KAVRA_FUZZ_CHECK(picture.channels() == 3);
  } catch (const cv::Exception&) {
    // OpenCV reports a refused picture as an exception; the frame treats it as no picture.
  }
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // What the program frame sets before it reads a picture.
  ::setenv("OPENCV_IO_MAX_IMAGE_PIXELS", "134217728", 0);
  return 0;
}
