// kavra_hand_keypoints per picture: inference draws the hand on the BGR picture itself.
#include "hand_program.hpp"

#include "hand_keypoints.hpp"
#include "model_file.hpp"

namespace {

class HandKeypointsStep : public PictureStep {
 public:
  HandKeypointsStep(morvane::kavra::Preprocessor& preprocessor, morvane::kavra::Network& network)
      : _preprocessor(&preprocessor), _network(&network) {}

  // The program prints nothing per picture and has no "nothing found" case.
  size_t process(cv::Mat& picture) override {
    inference(_preprocessor, _network, picture);
    return 0;
  }

 private:
  morvane::kavra::Preprocessor* _preprocessor;
  morvane::kavra::Network* _network;
};

}  // namespace

std::unique_ptr<PictureStep> make_hand_keypoints_step(morvane::kavra::Preprocessor& preprocessor,
                                                      morvane::kavra::Network& network,
                                                      const ProgramOptions& options) {
  load_model_file(network, options.models.at(0), "model file is error!!!");
  return std::make_unique<HandKeypointsStep>(preprocessor, network);
}
