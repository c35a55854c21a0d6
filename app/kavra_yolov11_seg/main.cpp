// kavra_yolov11_seg: instance segmentation with a YOLOv11 model on a camera, an image or a video.
#include "frame.hpp"
#include "seg_program.hpp"

int main(int argc, char** argv) {
  return run_program(argc, argv, program_values(Program::yolov11_seg), make_yolov11_seg_step);
}
