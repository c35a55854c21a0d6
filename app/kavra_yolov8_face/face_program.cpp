// kavra_yolov8_face per picture: detect as on an RGB copy, draw every face on the BGR picture.
#include "face_program.hpp"

#include "face_draw.hpp"
#include "yolov8face.hpp"

namespace {

class Yolov8FaceStep : public PictureStep {
 public:
  explicit Yolov8FaceStep(const std::string& model) : _faces(model, 0.45f, 0.5f) {}

  size_t process(cv::Mat& picture) override {
    const std::vector<YOLOv8_face::Face_obj> faces = _faces.detect_bgr(picture);
    // Drawing prints nothing, so the count line the frame prints afterwards keeps its place.
    for (const auto& face : faces) drawPred(picture, face);
    return faces.size();
  }

 private:
  YOLOv8_face _faces;
};

}  // namespace

std::unique_ptr<PictureStep> make_yolov8_face_step(const ProgramOptions& options) {
  return std::make_unique<Yolov8FaceStep>(options.models.at(0));
}
