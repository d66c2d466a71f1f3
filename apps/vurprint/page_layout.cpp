/*
 * Lays spool records out into pages of lines as a printer would, carrying state across records:
 * page length, whether a page is open, the current line, emphasis and alignment. Text records open
 * pages lazily and write cells through Place, which keeps each line's emphasis string the same
 * length as its text. Width and Height then scan the finished pages for the largest line and page,
 * never below the listing's defaults.
 */
#include "apps/vurprint/page_layout.h"

#include <algorithm>

#include "core/text.h"

namespace vur {
namespace {

enum class Alignment : uint8_t { kAsPlaced, kRight, kCentre };

// Only the first non-blank letter counts: D, d, R or r right-aligns, C or c centres, and blank or
// anything else leaves the text where it was put.
Alignment AlignmentFor(std::string_view code) {
  const std::string_view trimmed = TrimBlanks(code);
  if (trimmed.empty()) return Alignment::kAsPlaced;
  switch (trimmed[0]) {
    case 'D':
    case 'd':
    case 'R':
    case 'r':
      return Alignment::kRight;
    case 'C':
    case 'c':
      return Alignment::kCentre;
    default:
      return Alignment::kAsPlaced;
  }
}

// The text as it lands on paper: aligned within its own width, control bytes
// as blanks (they would move the print head, not print).
std::string PrintableText(std::string_view text, Alignment alignment) {
  std::string cells(text);
  for (char& c : cells)
    if (uint8_t(c) < 32 || uint8_t(c) == 127) c = ' ';
  if (alignment == Alignment::kAsPlaced) return cells;
  const std::string trimmed(TrimBlanks(cells));
  // The result keeps the original width. For "  AB " the room is 3: right gives "   AB", and
  // centre puts 1 blank before and 2 after.
  const std::size_t room = cells.size() - trimmed.size();
  const std::size_t before = alignment == Alignment::kRight ? room : room / 2;
  return std::string(before, ' ') + trimmed + std::string(room - before, ' ');
}

void Place(PrintedLine& line, int32_t column, const std::string& text, bool emphasis) {
  // Columns are 1-based and any column below 1 counts as 1; for column 10 and a 5-byte text the
  // cells 9 to 13 are written, growing the line to 14.
  const std::size_t from = std::size_t(std::max<int32_t>(column, 1) - 1);
  // Both strings grow together so that every text cell has an emphasis flag.
  if (line.text.size() < from + text.size()) {
    line.text.resize(from + text.size(), ' ');
    line.emphasis.resize(from + text.size(), '\0');
  }
  line.text.replace(from, text.size(), text);
  line.emphasis.replace(from, text.size(), text.size(), emphasis ? '\1' : '\0');
}

}  // namespace

const PrintedLine& PrintedPage::Line(int32_t number) const {
  // A missing line yields a reference to one shared empty line, which stays valid after the call.
  static const PrintedLine kBlank;
  const auto it = lines.find(number);
  return it == lines.end() ? kBlank : it->second;
}

int32_t PrintJob::Width() const {
  std::size_t widest = kListingColumns;
  for (const PrintedPage& page : pages)
    for (const auto& [number, line] : page.lines) widest = std::max(widest, line.text.size());
  return int32_t(widest);
}

int32_t PrintJob::Height() const {
  int32_t tallest = kDefaultPageLength;
  for (const PrintedPage& page : pages) tallest = std::max(tallest, page.UsedLines());
  return tallest;
}

PrintJob LayOutSpool(const std::vector<SpoolRecord>& records) {
  PrintJob job;
  int16_t pageLength = kDefaultPageLength;
  bool pageOpen = false;
  int32_t line = 0;
  bool emphasis = false;
  Alignment alignment = Alignment::kAsPlaced;
  for (const SpoolRecord& record : records) {
    switch (record.kind) {
      case SpoolRecordKind::kDevice:
        job.device = record.text;
        break;
      case SpoolRecordKind::kPage:
        pageLength = record.number > 0 ? record.number : kDefaultPageLength;
        pageOpen = false;
        line = 0;
        break;
      case SpoolRecordKind::kControl:
        if (record.text == "@e") emphasis = true;
        if (record.text == "q") emphasis = false;
        break;
      case SpoolRecordKind::kJustify:
        alignment = AlignmentFor(record.text);
        break;
      case SpoolRecordKind::kText: {
        // The short-circuit keeps back() from being read when no page is open, as after a page
        // record or before the first text.
        if (!pageOpen || line >= job.pages.back().length) {
          job.pages.push_back(PrintedPage{pageLength, {}});
          pageOpen = true;
          line = 0;
        }
        Place(job.pages.back().lines[line], record.column, PrintableText(record.text, alignment),
              emphasis);
        if (record.number != 0) {
          line = std::max<int32_t>(0, line + record.number);
          alignment = Alignment::kAsPlaced;
        }
        break;
      }
    }
  }
  return job;
}

}  // namespace vur
