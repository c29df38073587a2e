# kestrel_fuzz_properties: the fuzz properties and seeds as a library, shared
# by the fuzz targets and the replay test of tests/reliability.
add_library(kestrel_fuzz_properties STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fuzz_properties.cc
  ${CMAKE_CURRENT_LIST_DIR}/fuzz_seeds.cc)
target_include_directories(kestrel_fuzz_properties PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(kestrel_fuzz_properties PUBLIC kestrel_sequence kestrel_float_mode)
