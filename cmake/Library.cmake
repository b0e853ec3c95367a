# qx_library(NAME DIRS DIR... [DEPS ...] [EXCLUDE FILE...]): a static library
# made of every .cpp under the given folders (recursively) but the excluded
# files, with the project root on the include path.
function(qx_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS;EXCLUDE" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
    foreach(file IN LISTS found)
      cmake_path(ABSOLUTE_PATH file NORMALIZE)
      list(APPEND sources ${file})
    endforeach()
  endforeach()
  foreach(file IN LISTS ARG_EXCLUDE)
    cmake_path(ABSOLUTE_PATH file NORMALIZE)
    list(REMOVE_ITEM sources ${file})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# The environment of every test, set as CTest test properties so that `ctest`
# run by hand in a build folder runs the tests as ./test does: the sanitizers'
# options, LeakSanitizer's suppressions of the libraries' process-lifetime
# allocations (tests/lsan.supp), and every loopback peer reached without a proxy.
set(QX_TEST_ENVIRONMENT
  "QX_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "no_proxy=localhost,127.0.0.1,.localhost"
  "NO_PROXY=localhost,127.0.0.1,.localhost")

# qx_test(NAME DIR [DEPS ...]): one GoogleTest program made of every .cpp in
# DIR, registered with CTest, each of its tests with QX_TEST_ENVIRONMENT.
function(qx_test name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    QX_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QX_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  # gtest_discover_tests splits a list-valued property into separate arguments,
  # so a script of ours, which CTest runs after it has added the tests found in
  # the program (listed in ${name}_TESTS), sets their environment.
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake")
  file(CONFIGURE OUTPUT "${script}" @ONLY CONTENT [[
foreach(test IN LISTS @name@_TESTS)
  set_tests_properties("${test}" PROPERTIES ENVIRONMENT "@QX_TEST_ENVIRONMENT@")
endforeach()
]])
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
