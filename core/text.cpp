#include "core/text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/cp850.h"

namespace vur {
namespace {

// Capitals of the code page's small letters, indexed by byte - 128; 0 where
// the byte has no capital in the code page (ß, ÿ, µ, ı and the non-letters).
constexpr std::array<uint8_t, 128> kHighCapitals = [] {
  std::array<uint8_t, 128> t{};
  auto set = [&t](uint8_t small, uint8_t capital) { t[small - 128] = capital; };
  set(0x81, 0x9A);  // ü Ü
  set(0x82, 0x90);  // é É
  set(0x83, 0xB6);  // â Â
  set(0x84, 0x8E);  // ä Ä
  set(0x85, 0xB7);  // à À
  set(0x86, 0x8F);  // å Å
  set(0x87, 0x80);  // ç Ç
  set(0x88, 0xD2);  // ê Ê
  set(0x89, 0xD3);  // ë Ë
  set(0x8A, 0xD4);  // è È
  set(0x8B, 0xD8);  // ï Ï
  set(0x8C, 0xD7);  // î Î
  set(0x8D, 0xDE);  // ì Ì
  set(0x91, 0x92);  // æ Æ
  set(0x93, 0xE2);  // ô Ô
  set(0x94, 0x99);  // ö Ö
  set(0x95, 0xE3);  // ò Ò
  set(0x96, 0xEA);  // û Û
  set(0x97, 0xEB);  // ù Ù
  set(0x9B, 0x9D);  // ø Ø
  set(0xA0, 0xB5);  // á Á
  set(0xA1, 0xD6);  // í Í
  set(0xA2, 0xE0);  // ó Ó
  set(0xA3, 0xE9);  // ú Ú
  set(0xA4, 0xA5);  // ñ Ñ
  set(0xC6, 0xC7);  // ã Ã
  set(0xD0, 0xD1);  // ð Ð
  set(0xE4, 0xE5);  // õ Õ
  set(0xE7, 0xE8);  // þ Þ
  set(0xEC, 0xED);  // ý Ý
  return t;
}();

template <typename Int>
Int RoundToRange(double value) {
  if (std::isnan(value)) return 0;
  double r = std::nearbyint(value);
  if (r <= double(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  if (r >= double(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  return Int(r);
}

}  // namespace

char UpperCase850(char c) {
  auto b = static_cast<uint8_t>(c);
  if (b >= 'a' && b <= 'z') return char(b - 32);
  if (b >= 128 && kHighCapitals[b - 128] != 0) return char(kHighCapitals[b - 128]);
  return c;
}

std::string UpperCase850(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperCase850(c);
  return out;
}

char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string_view TrimBlanksAndTabs(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string_view TrimLeadingBlanks(std::string_view text) {
  std::size_t start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

std::string_view TrimTrailingBlanks(std::string_view text) {
  std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string_view TrimBlanks(std::string_view text) {
  return TrimTrailingBlanks(TrimLeadingBlanks(text));
}

double NumericValue(std::string_view text) {
  text = TrimLeadingBlanks(text);
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
  std::size_t start = pos;
  bool digits = false, point = false;
  for (; pos < text.size(); ++pos) {
    char c = text[pos];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return 0.0;
  // from_chars wants a digit before the point and ignores the locale.
  std::string number = text[start] == '.' ? "0" : "";
  number.append(text.substr(start, pos - start));
  double value = 0.0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  (void)end;
  if (error == std::errc::result_out_of_range) {
    // Too large when the whole part has a significant digit, else too small.
    std::string_view whole = std::string_view(number).substr(0, number.find('.'));
    bool large = whole.find_first_not_of('0') != std::string_view::npos;
    value = large ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -value : value;
}

int16_t RoundToInt16(double value) {
  return RoundToRange<int16_t>(value);
}
int32_t RoundToInt32(double value) {
  return RoundToRange<int32_t>(value);
}

bool IsUtf8Text(std::string_view bytes) {
  bool beyondAscii = false;
  for (std::size_t at = 0; at < bytes.size();) {
    if (uint8_t(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    beyondAscii = true;
    if (!DecodeUtf8(bytes, at)) return false;
  }
  return beyondAscii;
}

std::string Utf8TextToCp850(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t at = 0;
  while (at < utf8.size()) {
    const std::optional<char32_t> c = DecodeUtf8(utf8, at);
    const std::optional<uint8_t> byte = c ? UnicodeToCp850(*c) : std::nullopt;
    out += byte ? char(*byte) : '?';
  }
  return out;
}

std::string TextFileAsCp850(std::string bytes) {
  if (!IsUtf8Text(bytes)) return bytes;
  std::string_view text = bytes;
  if (text.substr(0, 3) == "\xef\xbb\xbf") text.remove_prefix(3);  // a byte order mark
  return Utf8TextToCp850(text);
}

}  // namespace vur
