vur_add_fuzzer(forms_load_form
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/forms_load_form.cpp
  DEPS vur_forms)
vur_add_fuzzer(forms_help
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/forms_help.cpp
  DEPS vur_forms)
