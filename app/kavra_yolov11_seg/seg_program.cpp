// kavra_yolov11_seg per picture: detect on the BGR picture, which converts a copy and draws.
#include "seg_program.hpp"

#include <malloc.h>

#include "yolov11_seg.hpp"

namespace {

class Yolov11SegStep : public PictureStep {
 public:
  explicit Yolov11SegStep(const std::string& model) : _seg(model, 0.25f, 0.5f) {}

  size_t process(cv::Mat& picture) override { return _seg.detect(picture).size(); }

 private:
  Yolov11_Seg _seg;
};

}  // namespace

void keep_mask_memory() {
  // Every picture allocates one picture-sized mask per object (0.9 MB at 1280 x 720) and frees them
  // with the next picture; returned to the system each time, they cost a page fault per 4 KB.
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
}

std::unique_ptr<PictureStep> make_yolov11_seg_step(const ProgramOptions& options) {
  keep_mask_memory();
  return std::make_unique<Yolov11SegStep>(options.models.at(0));
}
