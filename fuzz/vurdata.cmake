vur_add_fuzzer(vurdata_csv_import
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/vurdata_csv_import.cpp
  DEPS vur_vurdata)
