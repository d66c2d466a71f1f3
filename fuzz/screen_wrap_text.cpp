// Wrapping any text with any indent, width and mode ends, and the padded
// modes give whole lines.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "screen/text_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const int16_t indent = int16_t(uint16_t(data[0] | data[1] << 8));
  const int16_t width = int16_t(uint16_t(data[2] | data[3] << 8));
  const std::string mode(1, char(data[4]));
  // Each line of a wide indent is as wide as the indent: keep the text short
  // so that one input stays within memory.
  const std::string original(reinterpret_cast<const char*>(data + 5),
                             size - 5 > 512 ? 512 : size - 5);
  const std::string text = vur::WrapText(original, indent, width, mode);

  bool plain = true;  // no printer codes, no indent
  for (char c : original)
    if (uint8_t(c) < 32) plain = false;
  if (plain && indent == 0 && width > 0 && (mode == "I" || mode == "N" || mode == "R")) {
    if (text.size() % std::size_t(width) != 0) std::abort();
  }
  if (width < 1 && text != original) std::abort();
  return 0;
}
