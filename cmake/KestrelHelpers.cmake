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

# kestrel_cc_test(NAME name SOURCES a.cc ... [DEPS lib ...] [LABELS label ...])
# Declares one GoogleTest binary and registers each of its cases with CTest,
# labelled with its folder's name (tests/<layer>/: arithmetic, model, coder,
# format, golden, programs, reliability, equivalence, library) and LABELS. The cases of
# a suite whose name ends in LongTest (the corpus-wide and megabyte runs)
# carry the label `long` too: the tier that the quick presets leave out
# (-LE long) and scripts/long_checks.sh runs in every build.
function(kestrel_cc_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  cmake_path(GET CMAKE_CURRENT_SOURCE_DIR FILENAME layer)
  if(TARGET kestrel_tests_${layer})
    add_dependencies(kestrel_tests_${layer} ${T_NAME})
  endif()
  set(long_cases "*LongTest.*:*LongTest/*")
  gtest_discover_tests(${T_NAME} TEST_FILTER "-${long_cases}" TEST_LIST ${T_NAME}_quick
                       DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 900)
  gtest_discover_tests(${T_NAME} TEST_FILTER "${long_cases}" TEST_LIST ${T_NAME}_long
                       DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 1800)
  # Labels are set by a file of our own, read after the discovered lists:
  # gtest_discover_tests splits a list-valued property into words.
  set(labels ${layer} ${T_LABELS})
  set(label_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
  file(WRITE ${label_file}
       "if(${T_NAME}_quick)\n"
       "  set_tests_properties(\${${T_NAME}_quick} PROPERTIES LABELS \"${labels}\")\n"
       "endif()\n"
       "if(${T_NAME}_long)\n"
       "  set_tests_properties(\${${T_NAME}_long} PROPERTIES LABELS \"${labels};long\")\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
endfunction()
