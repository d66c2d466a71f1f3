vur_add_fuzzer(recman_create_spec
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/recman_create_spec.cpp
  DEPS vur_recman)
