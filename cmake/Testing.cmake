enable_testing()
include(GoogleTest)

# nurvo_add_test(name SOURCES a.cpp ... LIBS lib ... [LABELS unit|e2e ...])
# Builds one GoogleTest program beside the code and registers each of its tests with CTest.
# Tests labelled "e2e" start programs or servers; the rest are fast unit tests.
function(nurvo_add_test name)
  nurvo_schedule_e2e_check()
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

# nurvo_add_e2e_test(name COMMAND program args ... [TIMEOUT seconds] [SKIP_RETURN_CODE code])
# An end-to-end test that is a program or script of its own rather than a GoogleTest case: labelled "e2e" and
# run alone, for the reason above. Every end-to-end test added outside nurvo_add_test goes through here.
function(nurvo_add_e2e_test name)
  nurvo_schedule_e2e_check()
  cmake_parse_arguments(ARG "" "TIMEOUT;SKIP_RETURN_CODE" "COMMAND" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${ARG_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS e2e RUN_SERIAL TRUE TIMEOUT ${ARG_TIMEOUT})
  if(DEFINED ARG_SKIP_RETURN_CODE)
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE ${ARG_SKIP_RETURN_CODE})
  endif()
endfunction()

# Fails the configuration when a test labelled "e2e" would run beside others (one added with a bare add_test).
# Test properties can only be read in their own folder, so every helper here schedules the check for the end
# of the folder that calls it.
function(nurvo_check_e2e_tests_run_alone_here)
  get_property(tests DIRECTORY PROPERTY TESTS)
  set(offenders "")
  foreach(test IN LISTS tests)
    get_test_property(${test} LABELS labels)
    get_test_property(${test} RUN_SERIAL serial)
    if("e2e" IN_LIST labels AND NOT serial)
      list(APPEND offenders "${test}")
    endif()
  endforeach()
  if(offenders)
    message(FATAL_ERROR "End-to-end tests must run alone (add them with nurvo_add_e2e_test): ${offenders}")
  endif()
endfunction()

function(nurvo_schedule_e2e_check)
  get_property(scheduled DIRECTORY PROPERTY NURVO_E2E_CHECK_SCHEDULED)
  if(NOT scheduled)
    set_property(DIRECTORY PROPERTY NURVO_E2E_CHECK_SCHEDULED TRUE)
    cmake_language(DEFER CALL nurvo_check_e2e_tests_run_alone_here)
  endif()
endfunction()

# nurvo_add_folder_library(name [LIBS lib ...] [PRIVATE_LIBS lib ...] [EXCLUDE file.cpp ...])
# The folder's *.cpp files (main.cpp and EXCLUDE left out) make the static library `name`;
# tests/*.cpp make `name_tests` (label unit) and tests/e2e/*.cpp make `name_e2e_tests` (label e2e).
# Test-only helpers go in tests/support/*.cpp and are compiled into both test programs.
function(nurvo_add_folder_library name)
  nurvo_schedule_e2e_check()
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
