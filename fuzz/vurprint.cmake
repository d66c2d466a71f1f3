vur_add_fuzzer(vurprint_spool SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/vurprint_spool.cpp DEPS vur_vurprint)
# The PDF target reads the pages back through zlib, the PDF library's own.
if(VUR_FUZZ)
  find_package(ZLIB REQUIRED)
  vur_add_fuzzer(vurprint_output
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/vurprint_output.cpp
    DEPS vur_vurprint ZLIB::ZLIB)
endif()
