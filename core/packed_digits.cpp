/*
 * Packs and unpacks digit codes and turns a typed code into its packed key. CodeToKey splits the
 * code at its points, reduces each part to bare digits, fixes each part to its width and passes
 * the joined digits to PackDigits; UnpackDigits reverses the packing one byte at a time.
 */
#include "core/packed_digits.h"

#include <algorithm>

#include "core/text.h"

namespace vur {
namespace {

int DigitValue(char c) {
  return c >= '0' && c <= '9' ? c - '0' : 0;
}

// The decimal digits of the whole number a code part holds, without sign or
// leading zeros; "0" when it holds none. Kept as text so that no length of
// typed digits can overflow.
std::string PartDigits(std::string_view part) {
  part = TrimLeadingBlanks(part);
  std::size_t pos = 0;
  if (pos < part.size() && (part[pos] == '-' || part[pos] == '+')) ++pos;
  std::size_t start = pos;
  while (pos < part.size() && part[pos] >= '0' && part[pos] <= '9') ++pos;
  std::string_view digits = part.substr(start, pos - start);
  std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? "0" : std::string(digits.substr(first));
}

// The digits zero-filled in front and cut to their last `width` characters.
std::string LastDigits(const std::string& digits, std::size_t width) {
  if (digits.size() >= width) return digits.substr(digits.size() - width);
  return std::string(width - digits.size(), '0') + digits;
}

}  // namespace

std::string PackDigits(std::string_view digitText) {
  const std::size_t n = digitText.size();
  std::string normal(TrimBlanks(digitText));
  normal.insert(0, n - normal.size(), '0');
  std::replace(normal.begin(), normal.end(), ' ', '0');

  std::string packed((n + 1) / 2, '\0');
  for (std::size_t i = 0; i < packed.size(); ++i) {
    int d1 = DigitValue(normal[2 * i]);
    int d2 = 2 * i + 1 < n ? DigitValue(normal[2 * i + 1]) : 0;
    // With "1234" the bytes are 128 + 12 = 140 and 128 + 34 = 162; with "123" the second byte is
    // 128 + 30 = 158, its missing digit read as 0.
    packed[i] = char(128 + 10 * d1 + d2);
  }
  return packed;
}

std::string UnpackDigits(std::string_view packed) {
  std::string digits;
  digits.reserve(packed.size() * 2);
  for (char b : packed) {
    // The byte 140 gives 140 & 0x7F = 12, so "12"; the % 100 keeps any byte to two digits, even
    // one PackDigits did not make.
    int v = (static_cast<unsigned char>(b) & 0x7F) % 100;
    digits.push_back(char('0' + v / 10));
    digits.push_back(char('0' + v % 10));
  }
  return digits;
}

std::string CodeToKey(std::string_view typedCode) {
  const auto points = std::count(typedCode.begin(), typedCode.end(), '.');
  std::size_t width = 4;
  // Only the first part can take 6 digits, since width drops back to 4 after it. "123456" keeps
  // all six digits; "12.5" gives "0012" and "0005", 4 bytes; "12." loses its blank last part and
  // packs "0012" into 2 bytes.
  if ((typedCode.size() == 6 && points == 0) || (typedCode.size() == 11 && points < 2)) width = 6;

  std::string digitText;
  std::size_t start = 0;
  while (true) {
    std::size_t point = typedCode.find('.', start);
    bool last = point == std::string_view::npos;
    std::string_view part = typedCode.substr(start, last ? std::string_view::npos : point - start);
    if (last && TrimBlanks(part).empty()) break;
    digitText += LastDigits(PartDigits(part), width);
    if (last) break;
    width = 4;
    start = point + 1;
  }
  return PackDigits(digitText);
}

}  // namespace vur
