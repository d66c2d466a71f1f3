vur_add_fuzzer(platform_input_decoder
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/platform_input_decoder.cpp
  DEPS vur_platform)
