# The banded resize on 1, 4 and 8 threads against one call of our stb compile and of Debian's libstb.
kavra_add_bench(resize_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/resize_bench.cpp LIBS kavra_support PkgConfig::STB)
