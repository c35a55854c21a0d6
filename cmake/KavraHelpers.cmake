# kavra_add_test(NAME SOURCES a.cpp ... LIBS lib ... [ENV K=V])
# One GoogleTest program, registered with CTest test by test.
include(GoogleTest)
function(kavra_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # Tests that start programs prefix them with KAVRA_EMULATOR (empty natively; qemu when
  # cross-compiled), since an AArch64 binary never runs by its name alone on the build host.
  string(JOIN " " emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
  target_compile_definitions(${name} PRIVATE
    KAVRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KAVRA_BINARY_DIR="${CMAKE_BINARY_DIR}"
    KAVRA_EMULATOR="${emulator}")
  # Every test carries its program's name as a label, so one program's tests can be run alone.
  # (Property values here must be single items: gtest_discover_tests flattens lists.)
  set(props LABELS ${name})
  list(LENGTH T_ENV env_count)
  if(env_count GREATER 1)
    message(FATAL_ERROR "kavra_add_test(${name}): one ENV entry at most")
  endif()
  if(T_ENV)
    list(APPEND props ENVIRONMENT "${T_ENV}")
  endif()
  # Test names are the rows' own names (every parameterised suite has a name generator), without
  # gtest's printed parameter values, which can hold addresses that change from run to run.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES
    PROPERTIES ${props} TIMEOUT 600)
endfunction()

# kavra_add_program(NAME SOURCES a.cpp ... LIBS lib ...)
function(kavra_add_program name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
endfunction()

# kavra_add_bench(NAME SOURCES a.cpp ... LIBS lib ...)
function(kavra_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE
    KAVRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KAVRA_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()
