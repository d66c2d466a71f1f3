// Byte-string helpers shared by the screen code: word wrapping with an
// alignment, upper-casing in code page 850, and zero-padded number fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vur {

// Breaks `text` into lines of `width` columns and gives the lines joined
// together. A positive indent indents the first line, a negative one
// every later line. Only the first letter of `mode` counts (any case):
//   E L I  left, padded with blanks     N  left, padded with "-"
//   D R    right                        C  centred
//   A B    justified (last line left as it is)
//   other  lines as they are, unpadded
// Bytes below 32 are printer codes: carried along but taking no room.
// A width below 1 leaves the text as it is.
std::string WrapText(std::string_view text, int16_t indent, int16_t width, std::string_view mode);

// The same wrapping, one entry per line.
std::vector<std::string> WrapLines(std::string_view text, int16_t indent, int16_t width,
                                   std::string_view mode);

// Upper-cases a code page 850 text keeping accents, or with `plainLetters`
// reduces every letter to a plain capital A to Z and every other byte of
// 64..237 to a blank (for first-letter searches).
std::string FoldText(std::string_view text, bool plainLetters = false);

// The value in decimal without its sign, zero-padded on the left to `width`
// characters and cut to its last `width` characters: 7 -> "07", 123 -> "23".
std::string ZeroPad(double value, int16_t width);

}  // namespace vur
