# Preprocessor: assignment of a camera frame into nhwc and nchw input tensors, against the bare resize.
kavra_add_bench(preprocessor_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/preprocessor_bench.cpp
  LIBS kavra_support PkgConfig::STB)
