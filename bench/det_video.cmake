# kavra_yolov8_det per 1280 x 720 video frame against the bare inference of the same model, a
# YOLOv8n-sized model generated at build time (tests/models/bench_*.py) into bench/models.
if(TARGET kavra_yolov8_det_core)
  set(KAVRA_BENCH_MODELS_DIR ${CMAKE_BINARY_DIR}/bench/models)
  file(GLOB BENCH_MODEL_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/models/*.py)
  add_custom_command(
    OUTPUT ${KAVRA_BENCH_MODELS_DIR}/models.stamp
    COMMAND ${KAVRA_PYTHON} ${PROJECT_SOURCE_DIR}/tests/models/generate.py ${KAVRA_BENCH_MODELS_DIR} "bench_*.py"
    DEPENDS ${BENCH_MODEL_SOURCES} ${PROJECT_SOURCE_DIR}/scripts/kavra_pack.py
    COMMENT "Generating benchmark models in ${KAVRA_BENCH_MODELS_DIR}"
    VERBATIM)
  add_custom_target(bench_models DEPENDS ${KAVRA_BENCH_MODELS_DIR}/models.stamp)
  kavra_add_bench(det_video_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/det_video_bench.cpp
    LIBS kavra_yolov8_det_core onnxruntime::onnxruntime)
  target_include_directories(det_video_bench PRIVATE ${PROJECT_SOURCE_DIR}/runtime/src)
  add_dependencies(det_video_bench bench_models)
endif()
