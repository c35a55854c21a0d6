# kavra_yolov8_det's drawing of hundreds of objects, against OpenCV's calls and the decoding.
if(TARGET kavra_yolov8_det_core)
  kavra_add_bench(draw_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/draw_bench.cpp LIBS kavra_yolov8_det_core)
endif()
