# Detection decoders of anchor-based heads: YOLOv5 pyramid, boxes-and-scores, TFLite output.
kavra_add_bench(anchor_decoders_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/anchor_decoders_bench.cpp
  LIBS kavra_postprocess)
