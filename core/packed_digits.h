// Packed digit codes: two decimal digits per byte as 128 + value, the form of
// property codes (2 bytes), unit codes (4 bytes) and dates (4 bytes, year
// month day) in keys, records and memory. Packed strings of equal length
// sort byte by byte in the numeric order of their digits.
#pragma once

#include <string>
#include <string_view>

namespace vur {

// Packs a digit text into (length + 1) / 2 bytes. The text is first trimmed
// of blanks and filled with "0" in front back to its length; inner blanks,
// other non-digits and the missing digit of an odd length count as 0.
std::string PackDigits(std::string_view digitText);

// Two digits for each byte: the byte without its top bit, its last two
// decimal digits with a leading zero.
std::string UnpackDigits(std::string_view packed);

// The packed key of a code as the operator types it: numbers separated by
// "." ("12" a property, "12.5" a property and unit). Each part is written
// in 4 digits (the first in 6 for some lengths), keeping its last digits;
// a blank last part is left out.
std::string CodeToKey(std::string_view typedCode);

}  // namespace vur
