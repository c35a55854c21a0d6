# Detection post-processing: class search, YOLO decoders and Detector::process.
kavra_add_bench(postprocess_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/postprocess_bench.cpp
  LIBS kavra_postprocess)
