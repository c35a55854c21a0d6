// kavra_hand_keypoints: 21 hand keypoints and their bones on a camera, an image or a video. main
// keeps the network and the preprocessor itself; the network is released when main returns.
#include "frame.hpp"
#include "hand_program.hpp"

int main(int argc, char** argv) {
  morvane::kavra::Network network;
  morvane::kavra::Preprocessor preprocessor{};
  return run_program(argc, argv, program_values(Program::hand_keypoints), [&](const ProgramOptions& options) {
    return make_hand_keypoints_step(preprocessor, network, options);
  });
}
