/*
 * Maps code page 850 bytes to Unicode through one table of the 128 high bytes, indexed by byte -
 * 128, and maps back by searching that same table, so both directions agree. UTF-8 is written by
 * AppendUtf8 and read by Utf8Decoder, a byte-at-a-time state machine. DecodeUtf8 runs a fresh
 * decoder over one character, and the whole-string converters loop over DecodeUtf8, differing only
 * in what they do with bytes that fail.
 */
#include "platform/cp850.h"

#include <array>

namespace vur {
namespace {

// Entry i is the Unicode character for byte 128 + i.
constexpr std::array<char32_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557,
    0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB,
    0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9,
    0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0};

// Entry i serves byte i for bytes 1–31; entry 0 is never read, because byte 0 always stays 0.
constexpr std::array<char32_t, 32> kControlGlyphs = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

}  // namespace

// Bytes 0–127 map to themselves unless `glyphs` asks for 1–31 or 127 to be shown.
char32_t Cp850ToUnicode(uint8_t byte, bool glyphs) {
  if (byte >= 128) return kHigh[byte - 128];
  if (glyphs && byte < 32 && byte != 0) return kControlGlyphs[byte];
  if (glyphs && byte == 127) return U'\u2302';
  return byte;
}

// Every ASCII value, control characters included, is its own byte; of the control glyphs only the
// two arrows lead back, so the others give nullopt. The high table is searched linearly and the
// first match wins.
std::optional<uint8_t> UnicodeToCp850(char32_t c) {
  if (c < 128) return uint8_t(c);
  if (c == U'\u25BA') return uint8_t(0x10);
  if (c == U'\u25C4') return uint8_t(0x11);
  for (std::size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == c) return uint8_t(128 + i);
  return std::nullopt;
}

// E.g. U+00E9: 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80 | (0xE9 & 0x3F) = 0xA9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

Utf8Decoder::Step Utf8Decoder::Take(uint8_t b) {
  // need_ counts the continuation bytes still due, and low_..high_ is the range the next one must
  // fall in.
  if (need_ > 0) {
    // The out-of-range byte ends the character and is itself reported as bad, not tried again as a
    // new lead byte.
    if (b < low_ || b > high_) {
      need_ = 0;
      return Step::kBad;
    }
    // Only the first continuation byte may have a narrowed range; later ones take any of
    // 0x80–0xBF.
    low_ = 0x80, high_ = 0xBF;
    // E.g. E2 96 BA: the lead leaves 2, then (2 << 6) | 0x16 = 0x96, then (0x96 << 6) | 0x3A =
    // 0x25BA.
    character_ = (character_ << 6) | (b & 0x3F);
    return --need_ == 0 ? Step::kCharacter : Step::kMore;
  }
  if (b < 0x80) {
    character_ = b;
    return Step::kCharacter;
  }
  low_ = 0x80, high_ = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need_ = 1;
    character_ = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need_ = 2;
    character_ = b & 0x0F;
    if (b == 0xE0) low_ = 0xA0;   // no overlong forms
    if (b == 0xED) high_ = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    need_ = 3;
    character_ = b & 0x07;
    if (b == 0xF0) low_ = 0x90;   // no overlong forms
    if (b == 0xF4) high_ = 0x8F;  // nothing past U+10FFFF
  } else {
    return Step::kBad;
  }
  return Step::kMore;
}

std::optional<char32_t> DecodeUtf8(std::string_view s, std::size_t& pos) {
  // A fresh decoder per call, so nothing carries over between characters.
  Utf8Decoder decoder;
  for (std::size_t at = pos; at < s.size(); ++at) {
    switch (decoder.Take(uint8_t(s[at]))) {
      case Utf8Decoder::Step::kMore:
        continue;
      case Utf8Decoder::Step::kCharacter:
        pos = at + 1;
        return decoder.Character();
      case Utf8Decoder::Step::kBad:
        break;
    }
    break;
  }
  // A bad byte and text that ends mid-character both leave the loop here; pos then moves one byte
  // past where it started, not past the bad byte, so the next call begins at the second byte of
  // the failed sequence.
  ++pos;
  return std::nullopt;
}

std::string Cp850ToUtf8(std::string_view bytes, bool glyphs) {
  std::string out;
  // Only a lower bound: each high byte takes two or three UTF-8 bytes.
  out.reserve(bytes.size());
  for (char b : bytes) AppendUtf8(out, Cp850ToUnicode(uint8_t(b), glyphs));
  return out;
}

// Empty input gives an empty string, not nullopt.
std::optional<std::string> Utf8ToCp850(std::string_view utf8, std::size_t* badOffset) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const std::size_t start = pos;
    auto c = DecodeUtf8(utf8, pos);
    std::optional<uint8_t> b;
    if (c) b = UnicodeToCp850(*c);
    // Stops at the first character that fails to decode or has no byte; badOffset gets that
    // character's first byte offset, and the partial output is discarded.
    if (!b) {
      if (badOffset) *badOffset = start;
      return std::nullopt;
    }
    out.push_back(char(*b));
  }
  return out;
}

std::string Utf8ToCp850Lossy(std::string_view utf8) {
  std::string out;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const std::size_t start = pos;
    auto c = DecodeUtf8(utf8, pos);
    // An invalid byte is copied unchanged; DecodeUtf8 has advanced pos by just that one byte. A
    // valid character without a byte is skipped by the test below.
    if (!c) {
      out.push_back(utf8[start]);
      continue;
    }
    if (auto b = UnicodeToCp850(*c)) out.push_back(char(*b));
  }
  return out;
}

}  // namespace vur
