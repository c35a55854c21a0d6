# kavra_ppocr's pipeline on one picture with the real PP-OCRv4 models, step by step.
if(TARGET kavra_ocr)
  kavra_add_bench(ppocr_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ppocr_bench.cpp LIBS kavra_ocr)
endif()
