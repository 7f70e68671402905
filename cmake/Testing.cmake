enable_testing()
include(GoogleTest)

# nurvo_add_test(name SOURCES a.cpp ... LIBS lib ... [LABELS unit|e2e ...])
# Builds one GoogleTest program beside the code and registers each of its tests with CTest.
# Tests labelled "e2e" start programs or servers; the rest are fast unit tests.
function(nurvo_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock nurvo_warnings)
  target_compile_definitions(${name} PRIVATE
    NURVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" NURVO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
endfunction()
