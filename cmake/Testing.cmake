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
  # End-to-end tests start programs and check how quickly they react to signals: they run alone, so that
  # the rest of the suite running in parallel cannot stretch their deadlines.
  set(serial FALSE)
  if("e2e" IN_LIST ARG_LABELS)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT} RUN_SERIAL ${serial})
endfunction()

# nurvo_add_folder_library(name [LIBS lib ...] [PRIVATE_LIBS lib ...] [EXCLUDE file.cpp ...])
# The folder's *.cpp files (main.cpp and EXCLUDE left out) make the static library `name`;
# tests/*.cpp make `name_tests` (label unit) and tests/e2e/*.cpp make `name_e2e_tests` (label e2e).
# Test-only helpers go in tests/support/*.cpp and are compiled into both test programs.
function(nurvo_add_folder_library name)
  cmake_parse_arguments(ARG "" "" "LIBS;PRIVATE_LIBS;TEST_LIBS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources "${CMAKE_CURRENT_SOURCE_DIR}/${ex}")
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS} nurvo_warnings Threads::Threads PRIVATE ${ARG_PRIVATE_LIBS})
  else()
    # A folder whose code has not arrived yet still gives its dependents a target to link.
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_LIBS} nurvo_warnings Threads::Threads)
  endif()

  file(GLOB support CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp")
  file(GLOB unit_tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(unit_tests)
    nurvo_add_test(${name}_tests SOURCES ${unit_tests} ${support} LIBS ${name} ${ARG_TEST_LIBS} LABELS unit)
  endif()
  file(GLOB e2e_tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/*.cpp")
  if(e2e_tests)
    nurvo_add_test(${name}_e2e_tests SOURCES ${e2e_tests} ${support} LIBS ${name} ${ARG_TEST_LIBS} LABELS e2e)
  endif()
endfunction()

# nurvo_add_bench(name SOURCES a.cpp ... LIBS lib ...): a benchmark program, built but never run by the tests.
function(nurvo_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} nurvo_warnings)
  target_compile_definitions(${name} PRIVATE
    NURVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" NURVO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
endfunction()
