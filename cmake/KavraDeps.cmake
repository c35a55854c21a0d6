# Third-party dependencies: Debian packages, and ONNX Runtime from scripts/setup's prefix.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenCV 4 REQUIRED COMPONENTS core imgproc imgcodecs videoio highgui freetype)
find_package(nlohmann_json 3 REQUIRED)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
pkg_check_modules(POLYCLIPPING REQUIRED IMPORTED_TARGET polyclipping)

find_package(GTest)
find_package(benchmark QUIET)
if(benchmark_FOUND)
  set(KAVRA_BUILD_BENCH_DEFAULT ON)
else()
  set(KAVRA_BUILD_BENCH_DEFAULT OFF)
endif()
option(KAVRA_BUILD_BENCH "Build the Google Benchmark programs in bench/" ${KAVRA_BUILD_BENCH_DEFAULT})

# ONNX Runtime: ONNXRUNTIME_ROOT (include/, lib/) first, then a system installation.
set(ONNXRUNTIME_ROOT "${CMAKE_SOURCE_DIR}/third_party/onnxruntime" CACHE PATH "ONNX Runtime prefix")
if(EXISTS "${ONNXRUNTIME_ROOT}/include/onnxruntime_cxx_api.h")
  find_library(ONNXRUNTIME_LIBRARY NAMES onnxruntime PATHS "${ONNXRUNTIME_ROOT}/lib" NO_DEFAULT_PATH REQUIRED)
  add_library(onnxruntime::onnxruntime SHARED IMPORTED)
  set_target_properties(onnxruntime::onnxruntime PROPERTIES
    IMPORTED_LOCATION "${ONNXRUNTIME_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${ONNXRUNTIME_ROOT}/include")
  set(KAVRA_ORT_LIBDIR "${ONNXRUNTIME_ROOT}/lib")
else()
  pkg_check_modules(ONNXRUNTIME REQUIRED IMPORTED_TARGET libonnxruntime)
  add_library(onnxruntime::onnxruntime ALIAS PkgConfig::ONNXRUNTIME)
  set(KAVRA_ORT_LIBDIR "${ONNXRUNTIME_LIBDIR}")
endif()
# Binaries find the exact ONNX Runtime they were linked against.
set(CMAKE_BUILD_RPATH "${KAVRA_ORT_LIBDIR}")
set(CMAKE_INSTALL_RPATH "${KAVRA_ORT_LIBDIR}")

# Debian's python3-onnx is seen by /usr/bin/python3, not by a python3 first on PATH.
find_program(KAVRA_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT KAVRA_PYTHON)
  find_program(KAVRA_PYTHON NAMES python3 REQUIRED)
endif()
