vur_add_fuzzer(vurprint_spool SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/vurprint_spool.cpp DEPS vur_vurprint)
