// Windows-1252, the code page a spreadsheet on an office's desktop saves
// "CSV" in when it is not asked for UTF-8: Latin-1 with typographic marks,
// the euro sign and a few letters at 0x80..0x9F (five of those bytes are
// unused). Only CSV files are written or read in it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vur::vurdata {

// The character a byte stands for; nullopt for the five unused bytes.
std::optional<char32_t> Windows1252ToUnicode(uint8_t byte);
// The byte of a character, if the code page has one.
std::optional<uint8_t> UnicodeToWindows1252(char32_t c);

// Windows-1252 bytes as UTF-8; an unused byte becomes U+FFFD.
std::string Windows1252ToUtf8(std::string_view bytes);

// UTF-8 text as Windows-1252 bytes, or the first character the code page
// lacks (or, in text that is not UTF-8, U+FFFD) at its byte offset.
struct Windows1252Text {
  std::optional<std::string> bytes;
  char32_t missing = 0;
  std::size_t missingAt = 0;
};
Windows1252Text Utf8ToWindows1252(std::string_view utf8);

}  // namespace vur::vurdata
