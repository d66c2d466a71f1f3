// Bytes shown as hex in a fuzz target's failure message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace vur::fuzzing {

inline std::string Hex(std::string_view bytes) {
  std::string out;
  for (char b : bytes) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", uint8_t(b));
    out += two;
  }
  return out;
}

}  // namespace vur::fuzzing
