vur_add_fuzzer(input_calculator_state
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/input_calculator_state.cpp
  DEPS vur_input)
vur_add_fuzzer(input_line_editor
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/input_line_editor.cpp
  DEPS vur_input)
