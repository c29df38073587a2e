# kestrel_cc_test(NAME name SOURCES a.cc ... [DEPS lib ...])
# Declares one GoogleTest binary and registers each of its cases with CTest.
include(GoogleTest)

# The host's GoogleTest; a cross build, which finds none for its target,
# builds one from the sources Debian's libgtest-dev installs.
set(KESTREL_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest sources, built when no GoogleTest for the target is installed")
find_package(GTest QUIET)
if(NOT GTest_FOUND)
  if(NOT EXISTS ${KESTREL_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest not found, neither installed for this target nor as sources "
                        "in KESTREL_GTEST_SOURCE_DIR (${KESTREL_GTEST_SOURCE_DIR}; Debian: libgtest-dev)")
  endif()
  message(STATUS "GoogleTest built from ${KESTREL_GTEST_SOURCE_DIR}")
  # Built with its own warnings, not ours.
  get_directory_property(kestrel_saved_options COMPILE_OPTIONS)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${KESTREL_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${kestrel_saved_options}")
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
endif()

function(kestrel_cc_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 900)
endfunction()
