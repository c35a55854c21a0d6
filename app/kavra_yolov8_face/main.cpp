// kavra_yolov8_face: face detection with five landmarks on a camera, an image or a video.
#include "face_program.hpp"
#include "frame.hpp"

int main(int argc, char** argv) {
  return run_program(argc, argv, program_values(Program::yolov8_face), make_yolov8_face_step);
}
