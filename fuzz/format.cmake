vur_add_fuzzer(format_number SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/format_number.cpp DEPS vur_format)
vur_add_fuzzer(format_date SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/format_date.cpp DEPS vur_format)
