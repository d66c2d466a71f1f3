// Typed codes and digit texts of any content: the packed forms keep their
// lengths and every packed byte is a digit pair.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/packed_digits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  const std::string packed = vur::PackDigits(text);
  if (packed.size() != (text.size() + 1) / 2) std::abort();
  for (char b : packed)
    if (uint8_t(b) < 128 || uint8_t(b) > 227) std::abort();
  if (vur::PackDigits(vur::UnpackDigits(packed)) != packed) std::abort();

  const std::string unpacked = vur::UnpackDigits(text);
  if (unpacked.size() != text.size() * 2) std::abort();
  if (unpacked.find_first_not_of("0123456789") != std::string::npos) std::abort();

  const std::string key = vur::CodeToKey(text);
  for (char b : key)
    if (uint8_t(b) < 128 || uint8_t(b) > 227) std::abort();
  return 0;
}
