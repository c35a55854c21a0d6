// The tflite_detection decoder and the selection over outputs of fuzzed shapes and settings.
#include "decoder_fuzz.hpp"

KAVRA_DECODER_FUZZ("tflite_detection", {"w_scale", "h_scale", "landmarks", "class_index_base"})
