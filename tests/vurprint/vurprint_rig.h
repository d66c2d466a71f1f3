// Shared pieces of the print program's tests: spools built from their
// records, and the scratch folder each test takes.
#pragma once

#include <initializer_list>
#include <string>

#include "tests/support/temp_folder.h"

namespace vur::testing {

// Records joined into a spool, each ended by CR LF.
inline std::string SpoolBytes(std::initializer_list<std::string> records) {
  std::string bytes;
  for (const std::string& r : records) bytes += r + "\r\n";
  return bytes;
}

}  // namespace vur::testing
