// Numbers through picture masks and dates as texts, by the user's settings
// (decimal and thousands characters, date separator and order) and the
// session's language.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/language.h"

namespace vur {

// The user's formatting characters, read from RootFolder + "Orvo.ini",
// section "Usuari", the first time a formatter finds one still unset (NUL /
// empty), and kept for the rest of the run. Tests may preset them.
struct Formatting {
  std::string RootFolder;  // the suite root (VURROOT), with its trailing separator
  char DecimalChar = 0;    // "DecCaracter", default "'"
  char ThousandsChar = 0;  // "MilCaracter", default "."
  char DateSeparator = 0;  // "DatCaracter", default "/"
  std::string DateOrder;   // "DatOrdre", 3 letters of D, M, A; default "DMA"
};

// The value through a picture mask, exactly as long as the mask: "9", "Z"/"z"
// and "*" are digit positions showing "0", a blank or "*" left of the number;
// "." and "," show the decimal and thousands characters (or the fill of the
// position to their right); "-" and "+" are sign positions; anything else is
// copied. Rounding is to the mask's decimals, ties to even. A number the
// mask cannot hold comes out plain, right-aligned and cut to the width, or as
// "!" throughout when even its whole part does not fit.
std::string FormatNumber(Formatting& fmt, std::string_view mask, double value);

// Dates below are packed digits (4 bytes: year, month, day). They are not
// checked; dates before 1582-10-05 are Julian, the later ones Gregorian.

// 1 = Monday ... 7 = Sunday.
int16_t DayOfWeek(std::string_view date);

// Days from the earlier of the two dates to the later one; 0 when equal.
// The ten days dropped by the calendar reform are counted.
int32_t DaysBetween(std::string_view date1, std::string_view date2);

// The date as text. style -1: ISO form "YYYY-MM-DD" (settings and format
// ignored); 0: numbers joined by the date separator; 1: as 0 with the month's
// three-letter name; 2 or more: full month name joined by the language's
// words ("12 d'abril del 2024"). format holds the letters "d", "m", "a" (any
// case) of the parts to write; their order comes from DateOrder. Styles 0
// and 1 are cut or blank-padded to a fixed width. An all-zero date gives an
// empty text (blanks for styles 0 and 1).
std::string FormatDate(Formatting& fmt, Language language, std::string_view date, int16_t style,
                       std::string_view format);

}  // namespace vur
