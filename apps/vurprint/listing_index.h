// Finding one's way in a laid-out listing: the community each page heads
// with, the pages where a community starts, and the places where a text is
// printed. All of it is read from the pages as printed, never from the data
// files, so any spool with the report's page heads is understood.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/vurprint/page_layout.h"

namespace vur {

// The line that names a page's community, as printed: "FINCA 002 - C. de
// Balmes, 112".
struct CommunityHeading {
  int32_t line = 0;  // its line on the page, 0-based
  int32_t code = 0;  // the community's code, as its digits read
  std::string text;  // the line without its trailing blanks (code page 850)
  bool operator==(const CommunityHeading&) const = default;
};

// A page's community heading: below the page's first line (the firm and the
// page number) and above its column rule (a line starting with "-"), within
// the page's first lines, the first line that reads, from its first column,
// a word, a blank, the code's digits, " - " and the name. A page without such
// a line has none.
std::optional<CommunityHeading> PageCommunity(const PrintedPage& page);

// A page on which a community starts: its heading differs from the one of
// the page before (pages without a heading belong to the community before).
struct CommunityStart {
  int32_t page = 0;  // 0-based
  CommunityHeading heading;
  bool operator==(const CommunityStart&) const = default;
};
std::vector<CommunityStart> CommunityStarts(const PrintJob& job);

// A printed cell: its page, its line on the page and its column, all 0-based.
struct ListingPlace {
  int32_t page = 0;
  int32_t line = 0;
  int32_t column = 0;
  auto operator<=>(const ListingPlace&) const = default;
};

// A text as the search compares it: every letter a capital without its
// accent, as the suite folds letters for its searches ("Muñoz" and "MUNOZ"
// read alike); every other byte as it is. One byte for one byte, so a column
// of the folded text is the same column of the text.
std::string SearchForm(std::string_view cp850);

// The first place, at `from` or after it, where `text` is printed (letters
// compared in their search form); past the last page the search goes on from
// the first page up to `from`. Nothing when the text is printed nowhere, or
// when it holds nothing but blanks.
std::optional<ListingPlace> FindText(const PrintJob& job, std::string_view text,
                                     const ListingPlace& from);

}  // namespace vur
