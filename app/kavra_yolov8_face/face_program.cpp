// kavra_yolov8_face per picture: detect as on an RGB copy, draw every face on the BGR picture.
#include "face_program.hpp"

#include "face_draw.hpp"
#include "yolov8face.hpp"

namespace {

class Yolov8FaceStep : public PictureStep {
 public:
  explicit Yolov8FaceStep(const std::string& model) : _faces(model, 0.45f, 0.5f) {}

  size_t process(cv::Mat& picture) override { return drawn(picture, _faces.detect_bgr(picture)); }
  // The letterbox of the next video frame is made on the video helper, beside this frame's run.
  cv::Mat prepare_ahead(const cv::Mat& frame) const override { return _faces.letterbox_bgr(frame); }
  size_t process_prepared(cv::Mat& picture, const cv::Mat& prepared) override {
    return drawn(picture, _faces.detect_bgr(picture, prepared));
  }

 private:
  static size_t drawn(cv::Mat& picture, const std::vector<YOLOv8_face::Face_obj>& faces) {
    // Drawing prints nothing, so the count line the frame prints afterwards keeps its place.
    for (const auto& face : faces) drawPred(picture, face);
    return faces.size();
  }

  YOLOv8_face _faces;
};

}  // namespace

std::unique_ptr<PictureStep> make_yolov8_face_step(const ProgramOptions& options) {
  return std::make_unique<Yolov8FaceStep>(options.models.at(0));
}
