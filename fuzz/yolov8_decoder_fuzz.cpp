// The YOLOv8 decoder and the selection over channel-major outputs of fuzzed shapes and settings.
#include "decoder_fuzz.hpp"

KAVRA_DECODER_FUZZ("yolov8",
                   {"w_scale", "h_scale", "bb_normalized", "landmarks", "visibility", "class_index_base"})
