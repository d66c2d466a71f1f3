vur_add_fuzzer(popups_calc_state
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/popups_calc_state.cpp
  DEPS vur_input)
