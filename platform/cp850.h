// Code page 850, the suite's byte encoding, and its conversion to and from
// Unicode at the edges (terminal, CSV, PDF, host file names).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vur {

// The Unicode character a byte shows as. With `glyphs`, the bytes below 32
// give the classic OEM glyphs (0x10 ►, 0x11 ◄, ...), as a console shows them;
// without, they stay control characters.
char32_t Cp850ToUnicode(uint8_t byte, bool glyphs = false);
// The byte for a Unicode character, if code page 850 has one. The two arrow
// glyphs U+25BA and U+25C4 give 0x10 and 0x11.
std::optional<uint8_t> UnicodeToCp850(char32_t c);

std::string Cp850ToUtf8(std::string_view bytes, bool glyphs = false);
// Converts UTF-8 text. Returns nullopt when the text is not valid UTF-8 or
// holds a character with no code page 850 byte; `badOffset` then receives the
// byte offset of the first such character.
std::optional<std::string> Utf8ToCp850(std::string_view utf8, std::size_t* badOffset = nullptr);
// Lossy form: characters without a byte are dropped, invalid bytes kept as is.
std::string Utf8ToCp850Lossy(std::string_view utf8);

// Appends the UTF-8 form of a character.
void AppendUtf8(std::string& out, char32_t c);
// Decodes one UTF-8 character at `pos`, advancing it; nullopt on a bad sequence
// (pos then moves past one byte).
std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t& pos);

}  // namespace vur
