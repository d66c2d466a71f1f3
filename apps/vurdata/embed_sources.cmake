# Turns the readable sources of the installation files into a C++ source
# that holds them, so the programs need no source tree at run time.
#   cmake -DROOT=<resources folder> -DOUTPUT=<file.cpp> -DNAMES=<a|b|...> -P embed_sources.cmake
string(REPLACE "|" ";" NAMES "${NAMES}")
set(body "")
set(table "")
set(i 0)
foreach(name IN LISTS NAMES)
  file(READ "${ROOT}/${name}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "const unsigned char kSource${i}[] = {${bytes}0};\n")
  string(APPEND table "      {\"${name}\", std::string_view(reinterpret_cast<const char*>(kSource${i}), sizeof kSource${i} - 1)},\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp"
"// Generated from resources/ by apps/vurdata/embed_sources.cmake; do not edit.\n"
"#include \"apps/vurdata/shipped_files.h\"\n\n"
"namespace vur {\nnamespace {\n${body}}  // namespace\n\n"
"std::vector<EmbeddedSource> EmbeddedSources() {\n  return {\n${table}  };\n}\n\n}  // namespace vur\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
