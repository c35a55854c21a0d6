# Cross build for AArch64 Linux with Debian's aarch64-linux-gnu-g++ against the arm64 sysroot and
# ONNX Runtime that scripts/setup-aarch64 prepares; tests run under qemu-aarch64.
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# KAVRA_CACHE (environment) is the same cache folder that scripts/setup-aarch64 used.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

if(DEFINED ENV{KAVRA_CACHE})
  set(_kavra_cache "$ENV{KAVRA_CACHE}")
else()
  set(_kavra_cache "$ENV{HOME}/.cache/kavra")
endif()
set(KAVRA_SYSROOT "${_kavra_cache}/sysroot-arm64" CACHE PATH "arm64 Debian sysroot")
if(NOT EXISTS "${KAVRA_SYSROOT}/usr/include/aarch64-linux-gnu")
  message(FATAL_ERROR "No arm64 sysroot in ${KAVRA_SYSROOT}: run scripts/setup-aarch64")
endif()

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_SYSROOT "${KAVRA_SYSROOT}")
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(ONNXRUNTIME_ROOT "${_kavra_cache}/onnxruntime-arm64" CACHE PATH "ONNX Runtime prefix")

# Libraries, headers and packages come from the sysroot and the ONNX Runtime prefix only; programs
# (the model generator's python) from the host.
set(CMAKE_FIND_ROOT_PATH "${KAVRA_SYSROOT}" "${ONNXRUNTIME_ROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ENV{PKG_CONFIG_SYSROOT_DIR} "${KAVRA_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR} "${KAVRA_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${KAVRA_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The sysroot's libraries link against each other through the sysroot's own paths.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${KAVRA_SYSROOT}/usr/lib/aarch64-linux-gnu -Wl,-rpath-link,${KAVRA_SYSROOT}/lib/aarch64-linux-gnu")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${CMAKE_EXE_LINKER_FLAGS_INIT}")

# -L must be this sysroot, never the cross compiler's /usr/aarch64-linux-gnu: with its other C
# library build, OpenCV's threaded functions spin for ever. The sysroot also holds the aarch64
# proc/cpuinfo that qemu shows the programs. Two settings for the programs: Qt's plugin folder in
# full (Qt tests that folder's existence in a way that -L does not redirect, and the display window
# then aborts), and GStreamer's plugin scan in process (its scanner is an arm64 program that it
# would start by name, which fails here, with a warning on standard error).
find_program(KAVRA_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${KAVRA_QEMU_AARCH64};-L;${KAVRA_SYSROOT}"
  "-E;QT_PLUGIN_PATH=${KAVRA_SYSROOT}/usr/lib/aarch64-linux-gnu/qt5/plugins;-E;GST_REGISTRY_FORK=no")
