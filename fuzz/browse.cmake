vur_add_fuzzer(browse_line_file
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/browse_line_file.cpp
  DEPS vur_report vur_browse)
