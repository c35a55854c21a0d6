# Checks that every quoted include of the runtime's sources names a header of the runtime
# itself: the runtime sits below every library of the tree and sees none of their headers.
# Run with -DROOT=<source tree>.
file(GLOB_RECURSE sources ${ROOT}/runtime/*.cpp ${ROOT}/runtime/*.hpp)
set(bad "")
foreach(source ${sources})
  file(STRINGS ${source} lines REGEX "^#include \"")
  get_filename_component(dir ${source} DIRECTORY)
  foreach(line ${lines})
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
    if(NOT EXISTS ${dir}/${header} AND NOT EXISTS ${ROOT}/runtime/include/${header} AND
       NOT EXISTS ${ROOT}/runtime/src/${header})
      list(APPEND bad "${source}: ${header}")
    endif()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "runtime sources include headers from outside the runtime:\n  ${text}")
endif()
