#include "screen/text_utils.h"

#include <array>
#include <charconv>
#include <cmath>

namespace vur {
namespace {

// The text seen through 1-based positions; a position past either end reads
// as -1, which is below blank and not a blank.
class Bytes {
 public:
  explicit Bytes(std::string_view text) : text_(text) {}
  long Length() const { return long(text_.size()); }
  int At(long pos) const {
    return pos >= 1 && pos <= Length() ? int(uint8_t(text_[std::size_t(pos - 1)])) : -1;
  }
  bool IsControl(long pos) const { return At(pos) >= 0 && At(pos) < 32; }
  bool IsAboveBlank(long pos) const { return At(pos) > 32; }
  bool IsBelowBlank(long pos) const { return At(pos) < 32; }
  bool IsBlank(long pos) const { return At(pos) == 32; }
  std::string Slice(long pos, long count) const {
    if (pos > Length() || count <= 0) return {};
    return std::string(text_.substr(std::size_t(pos - 1), std::size_t(count)));
  }

 private:
  std::string_view text_;
};

// Widens the line to `target` bytes by doubling blanks one at a time: the
// first round starts at column |indent| + 3, later rounds at |indent| + 1,
// and each round gives every run of blanks it meets one more blank. Worked
// out per run so that wide lines cost no more than their length.
void Justify(std::string& line, long target, long absIndent) {
  struct Run {
    std::size_t start;
    std::size_t end;  // 1-based, inclusive
    long extra = 0;
  };
  std::vector<Run> runs;
  for (std::size_t p = 1; p <= line.size(); ++p) {
    if (line[p - 1] != ' ') continue;
    std::size_t e = p;
    while (e < line.size() && line[e] == ' ') ++e;
    runs.push_back(Run{p, e});
    p = e;
  }
  auto reaches = [](const Run& r, long from) { return long(r.end) >= from; };
  long missing = target - long(line.size());
  bool firstRound = true;
  while (missing > 0) {
    const long from = firstRound ? absIndent + 3 : absIndent + 1;
    bool any = false;
    for (Run& r : runs) {
      if (missing == 0) break;
      if (!reaches(r, from)) continue;
      ++r.extra;
      --missing;
      any = true;
    }
    if (!any && !firstRound) break;  // no blank to double: cannot happen once checked
    firstRound = false;
  }
  std::string out;
  out.reserve(std::size_t(target > 0 ? target : 0));
  std::size_t next = 0;  // 0-based index of the next byte of `line` to copy
  for (const Run& r : runs) {
    out.append(line, next, r.end - next);
    out.append(std::size_t(r.extra), ' ');
    next = r.end;
  }
  out.append(line, next, std::string::npos);
  line = std::move(out);
}

bool HoldsBlankFrom(const std::string& line, long from) {
  for (long p = from < 1 ? 1 : from; p <= long(line.size()); ++p)
    if (line[std::size_t(p - 1)] == ' ') return true;
  return false;
}

char ModeLetter(std::string_view mode) {
  if (mode.empty()) return 0;
  const char c = mode.front();
  return c >= 'a' && c <= 'z' ? char(c - 32) : c;
}

void Align(std::string& line, long target, char letter, bool textFollows, long absIndent) {
  const long missing = target - long(line.size());
  switch (letter) {
    case 'E':
    case 'L':
    case 'I':
      if (missing > 0) line.append(std::size_t(missing), ' ');
      break;
    case 'N':
      if (missing > 0) line.append(std::size_t(missing), '-');
      break;
    case 'D':
    case 'R':
      if (missing > 0) line.insert(0, std::size_t(missing), ' ');
      break;
    case 'C':
      if (missing > 0) {
        line.insert(0, std::size_t(missing / 2), ' ');
        line.append(std::size_t((missing + 1) / 2), ' ');
      }
      break;
    case 'A':
    case 'B':
      if (textFollows && missing > 0 && HoldsBlankFrom(line, absIndent + 1))
        Justify(line, target, absIndent);
      break;
    default:
      break;
  }
}

// Indexed by byte - 64 for the bytes 64 to 237.
constexpr std::array<uint8_t, 174> kUpperCaseTable = {
    64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  80,  81,
    82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,  96,  65,  66,  67,
    68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  80,  81,  82,  83,  84,  85,
    86,  87,  88,  89,  90,  123, 124, 125, 126, 127, 128, 154, 144, 182, 142, 183, 143, 128,
    210, 211, 212, 216, 215, 222, 142, 143, 144, 146, 146, 226, 153, 227, 234, 235, 152, 153,
    154, 155, 156, 157, 158, 159, 181, 214, 224, 233, 165, 165, 166, 167, 168, 169, 170, 171,
    172, 173, 174, 175, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189,
    190, 191, 192, 193, 194, 195, 196, 197, 199, 199, 200, 201, 202, 203, 204, 205, 206, 207,
    209, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219, 220, 221, 222, 223, 224, 225,
    226, 227, 229, 229, 230, 231, 232, 233, 234, 235, 237, 237,
};

constexpr std::string_view kPlainLetterTable =
    " ABCDEFGHIJKLMNOPQRSTUVWXYZ      ABCDEFGHIJKLMNOPQRSTUVWXYZ     "
    "CUEAAAACEEEIIIAAEAAOOOUUYOUO O  AIOUNNAO             AAA              AA"
    "        DDEEEEIII     I OSOOOO TTUUUYY";
static_assert(kPlainLetterTable.size() == 174);

}  // namespace

std::vector<std::string> WrapLines(std::string_view text, int16_t indent, int16_t width,
                                   std::string_view mode) {
  std::vector<std::string> lines;
  if (width < 1) {
    // No columns to lay the text out in: it stays as it is.
    if (!text.empty()) lines.emplace_back(text);
    return lines;
  }
  const Bytes t(text);
  const char letter = ModeLetter(mode);
  const long absIndent = indent < 0 ? -long(indent) : long(indent);
  long lineIndent = indent > 0 ? indent : 0;
  long pos = 1;
  while (pos <= t.Length()) {
    // An indent as wide as the line still leaves one column, so every line
    // takes at least one byte and the text always moves on.
    long room = width - lineIndent;
    if (room < 1) room = 1;
    long i = 0;
    while (i < room && pos + i <= t.Length()) {
      if (t.IsControl(pos + i)) ++room;
      ++i;
    }
    if (i > 0 && t.IsAboveBlank(pos + i - 1)) {
      while (t.IsControl(pos + i)) {
        ++room;
        ++i;
      }
    }
    const long roomTaken = room;
    long k = room;
    if (t.IsAboveBlank(pos + k)) {
      // Back to the blank before the word that would be cut; a printer code
      // left out of the line gives back the room it was counted for.
      while (t.IsAboveBlank(pos + k) && k > 0) {
        --k;
        if (t.IsControl(pos + k)) --room;
      }
    }
    if (t.IsBelowBlank(pos + k) && k > 0) {
      while (k > 0 && t.IsBlank(pos + k - 1)) --k;
    }
    if (k < 1) {
      // One word longer than the line: cut it at the width.
      k = roomTaken;
      room = roomTaken;
    }
    std::string line(std::size_t(lineIndent), ' ');
    line += t.Slice(pos, k);
    long next = pos + k;
    while (t.IsBlank(next)) ++next;
    Align(line, lineIndent + room, letter, next <= t.Length(), absIndent);
    lines.push_back(std::move(line));
    pos = next;
    lineIndent = indent < 0 ? -long(indent) : 0;
  }
  return lines;
}

std::string WrapText(std::string_view text, int16_t indent, int16_t width, std::string_view mode) {
  if (width < 1) return std::string(text);
  std::string result;
  for (const std::string& line : WrapLines(text, indent, width, mode)) result += line;
  return result;
}

std::string FoldText(std::string_view text, bool plainLetters) {
  std::string out(text);
  for (char& c : out) {
    const uint8_t b = uint8_t(c);
    if (b < 64 || b > 237) continue;
    c = plainLetters ? kPlainLetterTable[b - 64u] : char(kUpperCaseTable[b - 64u]);
  }
  return out;
}

std::string ZeroPad(double value, int16_t width) {
  if (width <= 0) return {};
  char digits[400];
  std::string_view written;
  if (std::isfinite(value)) {
    // Shortest form that reads back as the same value, never with an exponent.
    const auto r =
        std::to_chars(digits, digits + sizeof digits, std::fabs(value), std::chars_format::fixed);
    written = std::string_view(digits, std::size_t(r.ptr - digits));
  } else {
    written = std::isnan(value) ? "nan" : "inf";
  }
  std::string field(std::size_t(width), '0');
  field += written;
  return field.substr(field.size() - std::size_t(width));
}

}  // namespace vur
