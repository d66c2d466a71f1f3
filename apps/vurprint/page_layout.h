// The pages of a listing, laid out from the spool records as a printer would
// put them on paper: a grid of lines of code page 850 cells, some emphasised.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "apps/vurprint/spool_reader.h"

namespace vur {

inline constexpr int16_t kDefaultPageLength = 66;
inline constexpr int16_t kListingColumns = 135;

// One printed line: its cells, and per cell 1 when emphasised (bold), else 0.
struct PrintedLine {
  std::string text;
  std::string emphasis;
  bool operator==(const PrintedLine&) const = default;
};

struct PrintedPage {
  int16_t length = kDefaultPageLength;
  // Only the lines something was printed on, by their 0-based line number.
  std::map<int32_t, PrintedLine> lines;
  // Lines from the top down to the last one printed on.
  int32_t UsedLines() const { return lines.empty() ? 0 : lines.rbegin()->first + 1; }
  // The line's cells, or an empty line when nothing was printed on it.
  const PrintedLine& Line(int32_t number) const;
};

struct PrintJob {
  std::string device;  // the device record's text, as written
  std::vector<PrintedPage> pages;
  // The widest line of all pages, at least the listing's 135 columns.
  int32_t Width() const;
  // The most lines any page uses, at least the 66 of a page.
  int32_t Height() const;
};

// Lays the records out:
// - a page record ends the current page; the next text starts a new one with
//   the given length (a length below 1 means the default 66 lines);
// - a text record puts its text at its column on the current line, over what
//   is there, then moves down by its line feeds (a negative count moves up,
//   never above the page's first line); a text due on or below the page's
//   last line starts a new page of the same length, at its top;
// - "JUSD" and "JUSC" align the trimmed text of the following text records
//   within their own width (right, centred), up to the record that feeds a
//   line; any other justification leaves the texts as placed;
// - the controls "@e" and "q" switch emphasis on and off; others are ignored.
// Control bytes in a text become blanks.
PrintJob LayOutSpool(const std::vector<SpoolRecord>& records);

}  // namespace vur
