#include "apps/vurprint/listing_index.h"

#include <array>

#include "core/text.h"
#include "screen/text_utils.h"

namespace vur {
namespace {

// The heading sits in the page's head: a listing's page heads are a few
// lines, and a line further down is a unit's, whatever it reads.
constexpr int32_t kHeadLines = 10;
// More digits than any code holds are not a code.
constexpr std::size_t kMostCodeDigits = 9;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// "<word> <digits> - <name>" from the first column; the code, or nothing.
std::optional<int32_t> HeadingCode(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] != ' ' && !IsDigit(text[at])) ++at;
  if (at == 0 || at >= text.size() || text[at] != ' ') return std::nullopt;
  ++at;
  const std::size_t digitsFrom = at;
  while (at < text.size() && IsDigit(text[at])) ++at;
  const std::size_t digits = at - digitsFrom;
  if (digits == 0 || digits > kMostCodeDigits) return std::nullopt;
  if (text.substr(at, 2) != " -") return std::nullopt;
  // The name follows after a blank; a nameless community ends at the dash.
  if (at + 2 < text.size() && text[at + 2] != ' ') return std::nullopt;
  int32_t code = 0;
  for (std::size_t i = digitsFrom; i < at; ++i) code = code * 10 + (text[i] - '0');
  return code;
}

const std::array<char, 256>& SearchFolding() {
  static const std::array<char, 256> kTable = [] {
    std::array<char, 256> table{};
    for (int b = 0; b < 256; ++b) {
      const char byte = char(b);
      const char plain = FoldText(std::string_view(&byte, 1), /*plainLetters=*/true)[0];
      // Only letters fold; the plain-letter mode blanks other signs, which
      // a search must still tell apart.
      table[std::size_t(b)] = plain >= 'A' && plain <= 'Z' ? plain : byte;
    }
    return table;
  }();
  return kTable;
}

}  // namespace

std::optional<CommunityHeading> PageCommunity(const PrintedPage& page) {
  for (const auto& [number, line] : page.lines) {
    if (number == 0) continue;
    if (number >= kHeadLines || (!line.text.empty() && line.text[0] == '-')) break;
    const std::string_view text = TrimTrailingBlanks(line.text);
    if (const std::optional<int32_t> code = HeadingCode(text))
      return CommunityHeading{number, *code, std::string(text)};
  }
  return std::nullopt;
}

std::vector<CommunityStart> CommunityStarts(const PrintJob& job) {
  std::vector<CommunityStart> starts;
  std::optional<CommunityHeading> previous;
  for (std::size_t p = 0; p < job.pages.size(); ++p) {
    std::optional<CommunityHeading> heading = PageCommunity(job.pages[p]);
    if (!heading) continue;
    // The same community goes on when its heading reads the same, wherever
    // on the page it stands.
    if (!previous || previous->code != heading->code || previous->text != heading->text)
      starts.push_back(CommunityStart{int32_t(p), *heading});
    previous = std::move(heading);
  }
  return starts;
}

std::string SearchForm(std::string_view cp850) {
  const std::array<char, 256>& folding = SearchFolding();
  std::string folded(cp850.size(), ' ');
  for (std::size_t i = 0; i < cp850.size(); ++i) folded[i] = folding[uint8_t(cp850[i])];
  return folded;
}

std::optional<ListingPlace> FindText(const PrintJob& job, std::string_view text,
                                     const ListingPlace& from) {
  const std::string wanted = SearchForm(text);
  if (TrimBlanks(wanted).empty()) return std::nullopt;
  const int32_t pages = int32_t(job.pages.size());
  // First from `from` to the end, then from the top up to `from`.
  for (const bool wrapped : {false, true}) {
    for (int32_t p = wrapped ? 0 : std::max<int32_t>(from.page, 0);
         p < pages && (!wrapped || p <= from.page); ++p) {
      for (const auto& [number, line] : job.pages[std::size_t(p)].lines) {
        const ListingPlace lineStart{p, number, 0};
        std::size_t column = 0;
        if (!wrapped && p == from.page) {
          if (number < from.line) continue;
          if (number == from.line) column = std::size_t(std::max<int32_t>(from.column, 0));
        }
        if (wrapped && lineStart > from) break;
        const std::size_t at = SearchForm(line.text).find(wanted, column);
        if (at == std::string::npos) continue;
        const ListingPlace found{p, number, int32_t(at)};
        if (wrapped && found >= from) break;
        return found;
      }
    }
  }
  return std::nullopt;
}

}  // namespace vur
