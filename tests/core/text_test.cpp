/*
 * Checks the text helpers: capitals for code page 850, trimming of blanks, reading a leading
 * number from text, and rounding a double into 16-bit and 32-bit integers with limits.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/cp850.h"

namespace vur {
namespace {

// Every byte's capital agrees with the Unicode capital of its character,
// wherever the code page has that capital; other bytes stay as they are.
TEST(UpperCase850Test, AgreesWithUnicodeCapitalsForEveryByte) {
  for (int b = 0; b < 256; ++b) {
    char32_t u = Cp850ToUnicode(uint8_t(b));
    char32_t capital = u;
    // For each byte, the expected capital comes from the Unicode round trip. Lowercase ASCII and
    // U+00E0 to U+00FE (except U+00F7) move down by 32. When the code page has no byte for that
    // capital, the byte itself is expected. For example, 0x61 maps to 0x41.
    if ((u >= U'a' && u <= U'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7)) capital = u - 32;
    auto expected = UnicodeToCp850(capital);
    char want = expected ? char(*expected) : char(b);
    EXPECT_EQ(UpperCase850(char(b)), want) << "byte " << b;
  }
  EXPECT_EQ(UpperCase850(std::string_view("Configuraci\xa2 ma\x87"
                                          "a \xa4 1;")),
            "CONFIGURACI\xe0 MA\x80"
            "A \xa5 1;");
}

// Only spaces count as blanks: a tab at either end stays.
TEST(TextTest, TrimsBlanksOnly) {
  EXPECT_EQ(TrimBlanks("  a b  "), "a b");
  EXPECT_EQ(TrimBlanks("\ta\t"), "\ta\t");
  EXPECT_EQ(TrimBlanks("   "), "");
  EXPECT_EQ(TrimLeadingBlanks("  a "), "a ");
  EXPECT_EQ(TrimTrailingBlanks("  a "), "  a");
}

// As the cases show, NumericValue skips leading spaces but not tabs. It takes a sign only when a
// digit or point follows at once, then reads up to the first character that cannot continue the
// number. Text with no number, such as "-" or ".", gives 0.
TEST(TextTest, NumericValueAndRounding) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"", 0},       {"abc", 0},  {"3", 3},      {"  42", 42},   {"-7", -7},
      {"+2.5", 2.5}, {".5", 0.5}, {"12abc", 12}, {"1.2.3", 1.2}, {"1 2", 1},
      {"- 5", 0},    {"\t5", 0},  {"007", 7},    {"-", 0},       {".", 0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(NumericValue(c.text), c.value) << c.text;
  EXPECT_TRUE(std::isinf(NumericValue(std::string(400, '9'))));
  EXPECT_EQ(NumericValue("0." + std::string(400, '0') + "1"), 0.0);

  // Halves go to the even neighbour (2.5 to 2, 3.5 to 4). Values out of range clamp to the type's
  // limits, and NaN gives 0.
  EXPECT_EQ(RoundToInt16(2.5), 2);
  EXPECT_EQ(RoundToInt16(3.5), 4);
  EXPECT_EQ(RoundToInt16(-2.6), -3);
  EXPECT_EQ(RoundToInt16(1e9), 32767);
  EXPECT_EQ(RoundToInt16(-1e9), -32768);
  EXPECT_EQ(RoundToInt16(std::nan("")), 0);
  EXPECT_EQ(RoundToInt32(1e12), 2147483647);
}

}  // namespace
}  // namespace vur
