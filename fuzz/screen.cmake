vur_add_fuzzer(screen_wrap_text SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/screen_wrap_text.cpp DEPS vur_screen)
vur_add_fuzzer(screen_window_file SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/screen_window_file.cpp DEPS vur_screen)
