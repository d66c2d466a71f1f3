vur_add_fuzzer(core_read_setting SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/core_read_setting.cpp DEPS vur_core)
vur_add_fuzzer(core_code_to_key SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/core_code_to_key.cpp DEPS vur_core)
vur_add_fuzzer(core_catalogue SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/core_catalogue.cpp DEPS vur_core)
vur_add_fuzzer(core_session_loader
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/core_session_loader.cpp
  DEPS vur_core)
