/*
 * Converts between Windows-1252 bytes and Unicode. Bytes below 0x80 and from 0xA0 up are the code
 * point of the same value, and only 0x80..0x9F go through kHigh, where a zero entry means the byte
 * has no character. Decoding to UTF-8 turns such a byte into U+FFFD. Encoding stops at the first
 * character the code page lacks and reports it with its offset, never returning partial bytes.
 */
#include "apps/vurdata/windows_1252.h"

#include "platform/cp850.h"

namespace vur::vurdata {
namespace {

// 0x80..0x9F; 0 where the code page leaves the byte unused. The rest of the
// code page is Latin-1: the byte is the character.
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

std::optional<char32_t> Windows1252ToUnicode(uint8_t byte) {
  // Outside 0x80..0x9F the byte is its own code point: 0x41 gives U+0041 and 0xE9 gives U+00E9.
  // Only the 32 bytes in between consult kHigh.
  if (byte < 0x80 || byte >= 0xA0) return byte;
  if (kHigh[byte - 0x80] == 0) return std::nullopt;
  return kHigh[byte - 0x80];
}

std::optional<uint8_t> UnicodeToWindows1252(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<uint8_t>(c);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] != 0 && kHigh[i] == c) return static_cast<uint8_t>(0x80 + i);
  return std::nullopt;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 8);
  for (char c : bytes) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (b < 0x80)
      out += c;
    else
      AppendUtf8(out, Windows1252ToUnicode(b).value_or(0xFFFD));
  }
  return out;
}

Windows1252Text Utf8ToWindows1252(std::string_view utf8) {
  Windows1252Text text;
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const std::size_t start = at;
    const std::optional<char32_t> c = DecodeUtf8(utf8, at);
    // Input that is not UTF-8 yields no character and is reported as U+FFFD at the offset where
    // its sequence starts. `bytes` stays empty on any failure.
    const std::optional<uint8_t> byte = c ? UnicodeToWindows1252(*c) : std::nullopt;
    if (!byte) {
      text.missing = c.value_or(0xFFFD);
      text.missingAt = start;
      return text;
    }
    out += static_cast<char>(*byte);
  }
  text.bytes = std::move(out);
  return text;
}

}  // namespace vur::vurdata
