// The YOLOv5 decoders (row-major records, and the raw pyramid heads of rank 4 and 5) and the
// selection over outputs of fuzzed shapes and settings.
#include "decoder_fuzz.hpp"

KAVRA_DECODER_FUZZ("yolov5", {"w_scale", "h_scale", "bb_normalized", "landmarks", "visibility",
                              "class_index_base", "anchors", "transposed"})
