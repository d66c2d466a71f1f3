// Reading the spool the module writes: one record a line (code page 850, CR LF)
// - DEVICE<text>           where the listing goes, always the first line
// - PAGE<n>                a new page of n lines
// - *<control>             a printer control ("@e" emphasis on, "q" off)
// - JUS<code>              justification of the following texts
// - <column>,<text>,<lf>   a text at a column, then lf line feeds
// Numbers are a sign or blank, digits and a blank (" 66 ", "-3 ").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vur {

enum class SpoolRecordKind : uint8_t { kDevice, kPage, kControl, kJustify, kText };

struct SpoolRecord {
  SpoolRecordKind kind = SpoolRecordKind::kText;
  int32_t line = 0;    // 1-based line of the spool file, for messages
  std::string text;    // device, control, justification code or the text itself
  int16_t column = 0;  // text records
  int16_t number = 0;  // page length, or the line feeds of a text record
  bool operator==(const SpoolRecord&) const = default;
};

struct SpoolReadResult {
  std::vector<SpoolRecord> records;
  // On a malformed record: its line (1-based) and its bytes; records is empty.
  int32_t errorLine = 0;
  std::string errorRecord;
  bool ok() const { return errorLine == 0; }
};

// The number of a record: blanks around, an optional sign, at least one digit,
// within the 16-bit range. Anything else is not a number.
std::optional<int16_t> ParseSpoolNumber(std::string_view text);

// Splits the spool into records. The first line must be the device record; a
// line that is no record of the kinds above stops the reading with its line.
// Blank lines are skipped.
SpoolReadResult ReadSpool(std::string_view bytes);

}  // namespace vur
