# kavra_yolov8_face's post-processing for a 640 x 640 model: head decoding, suppression, drawing.
if(TARGET kavra_yolov8_face_core)
  kavra_add_bench(face_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/face_bench.cpp LIBS kavra_yolov8_face_core)
endif()
