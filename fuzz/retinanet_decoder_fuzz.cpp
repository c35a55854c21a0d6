// The retinanet_boxes decoder and the selection over outputs of fuzzed shapes and settings.
#include "decoder_fuzz.hpp"

KAVRA_DECODER_FUZZ("retinanet_boxes", {"w_scale", "h_scale", "anchors", "landmarks", "class_index_base"})
