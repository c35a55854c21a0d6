// kavra_yolov11_seg per picture: detect on the BGR picture, which converts a copy and draws.
#include "seg_program.hpp"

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

std::unique_ptr<PictureStep> make_yolov11_seg_step(const ProgramOptions& options) {
  return std::make_unique<Yolov11SegStep>(options.models.at(0));
}
