# kavra_yolov11_seg: one picture's post-processing (decoding, suppression, masks, drawing) for a
# 640 x 640 model of 80 classes with 20 objects, against the inference of a model of
# YOLOv11n-seg's cost, generated at build time.
if(TARGET kavra_yolov11_seg_core)
  set(SEG_BENCH_MODEL ${CMAKE_CURRENT_BINARY_DIR}/seg_bench.kavra)
  add_custom_command(OUTPUT ${SEG_BENCH_MODEL}
    COMMAND ${KAVRA_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/seg_bench_model.py ${SEG_BENCH_MODEL}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/seg_bench_model.py ${CMAKE_SOURCE_DIR}/scripts/kavra_pack.py
    COMMENT "Generating the segmentation benchmark model" VERBATIM)
  add_custom_target(seg_bench_model DEPENDS ${SEG_BENCH_MODEL})
  kavra_add_bench(seg_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/seg_bench.cpp LIBS kavra_yolov11_seg_core)
  add_dependencies(seg_bench seg_bench_model)
endif()
