// The YOLOv5 decoder and the selection over row-major outputs of fuzzed shapes and settings.
#include "decoder_fuzz.hpp"

KAVRA_DECODER_FUZZ("yolov5", {"w_scale", "h_scale", "bb_normalized", "landmarks", "visibility",
                              "class_index_base", "anchors"})
