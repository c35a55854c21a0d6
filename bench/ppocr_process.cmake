# kavra_ppocr's pipeline on one picture per process against bare ONNX Runtime runs of the same
# tensors with default session options.
if(TARGET kavra_ocr)
  kavra_add_bench(ppocr_process_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ppocr_process_bench.cpp
    LIBS kavra_ocr onnxruntime::onnxruntime)
endif()
