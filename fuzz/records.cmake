vur_add_fuzzer(records_key_collation
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/records_key_collation.cpp
  DEPS vur_records vur_recman)
vur_add_fuzzer(records_dictionary
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/records_dictionary.cpp
  DEPS vur_records vur_recman)
