// kavra_yolov8_det: object and pose detection with a YOLOv8 model on a camera, an image or a video.
#include "det_program.hpp"
#include "frame.hpp"

int main(int argc, char** argv) {
  return run_program(argc, argv, program_values(Program::yolov8_det), make_yolov8_det_step);
}
