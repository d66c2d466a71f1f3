vur_add_fuzzer(recman_create_layout
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/recman_create_layout.cpp
  DEPS vur_recman_internal)
vur_add_fuzzer(recman_model
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/recman_model.cpp
  DEPS vur_recman_internal)
vur_add_fuzzer(recman_damaged_file
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/recman_damaged_file.cpp
  DEPS vur_recman_internal)
