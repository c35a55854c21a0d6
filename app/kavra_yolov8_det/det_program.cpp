// kavra_yolov8_det per picture: detect as on an RGB copy, draw every object on the BGR picture.
#include "det_program.hpp"

#include "draw.hpp"
#include "yolov8detector.hpp"

namespace {

class Yolov8DetStep : public PictureStep {
 public:
  explicit Yolov8DetStep(const std::string& model) : _detector(model, 0.4f, 0.5f) {}

  size_t process(cv::Mat& picture) override { return drawn(picture, _detector.detect_bgr(picture)); }
  // The letterbox of the next video frame is made on the video helper, beside this frame's run.
  cv::Mat prepare_ahead(const cv::Mat& frame) const override { return _detector.letterbox_bgr(frame); }
  size_t process_prepared(cv::Mat& picture, const cv::Mat& prepared) override {
    return drawn(picture, _detector.detect_bgr(picture, prepared));
  }

 private:
  static size_t drawn(cv::Mat& picture, const std::vector<YOLOv8_Detector::OBJ>& objects) {
    for (const auto& object : objects) drawPred(picture, object);
    return objects.size();
  }

  YOLOv8_Detector _detector;
};

}  // namespace

std::unique_ptr<PictureStep> make_yolov8_det_step(const ProgramOptions& options) {
  return std::make_unique<Yolov8DetStep>(options.models.at(0));
}
