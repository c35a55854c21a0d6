// The tflite_detection_boxes decoder and the selection over outputs of fuzzed shapes and settings.
#include "decoder_fuzz.hpp"

KAVRA_DECODER_FUZZ("tflite_detection_boxes",
                   {"x_scale", "y_scale", "w_scale", "h_scale", "anchors", "landmarks", "class_index_base"})
