# kavra_yolov11_seg: one picture's post-processing (decoding, suppression, masks, drawing) for a
# 640 x 640 model of 80 classes with 20 objects, against the inference of a YOLO11n-seg-sized
# model generated at build time (tests/models/bench_yolo11n_seg.py, the target bench_models).
if(TARGET kavra_yolov11_seg_core AND TARGET bench_models)
  kavra_add_bench(seg_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/seg_bench.cpp LIBS kavra_yolov11_seg_core)
  add_dependencies(seg_bench bench_models)
endif()
