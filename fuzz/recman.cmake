vur_add_fuzzer(recman_create_spec
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/recman_create_spec.cpp
  DEPS vur_recman)
vur_add_fuzzer(recman_model
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/recman_model.cpp
  DEPS vur_recman)
