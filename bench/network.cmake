# Network::predict against a bare ONNX Runtime session on the 640 x 640 PP-OCRv4 detection model.
if(TARGET kavranb)
  kavra_add_bench(network_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/network_bench.cpp
    LIBS kavranb onnxruntime::onnxruntime opencv_core opencv_imgproc)
endif()
