// Byte order of the record manager's buffers: positions, lengths, counts and
// binary key segments are little-endian whatever the machine. Every layer
// that reads or writes such a field (the engine, the data layer, the tools
// and their tests) does it through these, so the order is stated once.
#pragma once

#include <cstdint>

namespace vur {

inline uint16_t ReadLe16(const void* at) {
  const auto* b = static_cast<const uint8_t*>(at);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

inline uint32_t ReadLe32(const void* at) {
  const auto* b = static_cast<const uint8_t*>(at);
  return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}

inline void WriteLe16(void* at, uint16_t value) {
  auto* b = static_cast<uint8_t*>(at);
  b[0] = static_cast<uint8_t>(value);
  b[1] = static_cast<uint8_t>(value >> 8);
}

inline void WriteLe32(void* at, uint32_t value) {
  auto* b = static_cast<uint8_t*>(at);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace vur
