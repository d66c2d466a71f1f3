// Small byte-string helpers of the core layer: code page 850 upper-casing,
// blank trimming and the suite's way of reading a number from a text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vur {

// The code page 850 capital of one byte: a-z and the accented small letters
// that have a capital in the code page; every other byte is returned as is.
char UpperCase850(char c);
// The text with every byte upper-cased by UpperCase850.
std::string UpperCase850(std::string_view text);

// ASCII letters only (a-z and A-Z), for codes, keys and names that are
// compared without regard to case; other bytes are kept.
char AsciiUpper(char c);
std::string AsciiUpper(std::string_view text);
std::string AsciiLower(std::string_view text);

// A value typed into a settings file or a spreadsheet cell without the blanks
// and tabs around it.
std::string_view TrimBlanksAndTabs(std::string_view text);

// The text without its leading / trailing / both blanks (the space only;
// tabs are ordinary characters to the suite).
std::string_view TrimLeadingBlanks(std::string_view text);
std::string_view TrimTrailingBlanks(std::string_view text);
std::string_view TrimBlanks(std::string_view text);

// Text files edited on Linux are UTF-8, the suite's own are code page 850;
// one file is never both in practice. A text holding a byte above 127 that is
// valid UTF-8 throughout is taken as UTF-8.
bool IsUtf8Text(std::string_view bytes);
// UTF-8 text as code page 850; a character the code page lacks becomes "?".
std::string Utf8TextToCp850(std::string_view utf8);
// A text file's bytes as the suite reads them: converted when IsUtf8Text
// (a byte order mark at the start dropped), kept as they are (code page 850)
// otherwise.
std::string TextFileAsCp850(std::string bytes);

// The number a text starts with: blanks before it skipped, an optional sign,
// digits with at most one decimal point. Reading stops at the first other
// character; a text with no digits there gives 0.
double NumericValue(std::string_view text);

// A value rounded to the nearest integer (ties to even) and held within the
// 16-bit / 32-bit range; a value that is not a number gives 0.
int16_t RoundToInt16(double value);
int32_t RoundToInt32(double value);

}  // namespace vur
