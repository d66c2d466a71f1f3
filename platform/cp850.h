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

// UTF-8 read a byte at a time, for text that arrives in pieces (a file read
// by buffers): the one reading of UTF-8's rules (no overlong forms, no
// surrogates, nothing past U+10FFFF) that DecodeUtf8 uses too.
class Utf8Decoder {
 public:
  enum class Step : uint8_t { kMore, kCharacter, kBad };
  // kCharacter when b completes a character (then Character() holds it),
  // kMore inside one, kBad at a byte that cannot stand where it is (the
  // decoder then starts afresh at the next byte).
  Step Take(uint8_t b);
  char32_t Character() const { return character_; }
  // No character is half read.
  bool Complete() const { return need_ == 0; }

 private:
  int need_ = 0;
  uint8_t low_ = 0x80, high_ = 0xBF;
  char32_t character_ = 0;
};

}  // namespace vur
