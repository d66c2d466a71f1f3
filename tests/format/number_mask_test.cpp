#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "format/formatting.h"
#include "tests/support/temp_folder.h"

namespace vur {
namespace {

// The default characters, preset so that no settings file is read.
Formatting Defaults() {
  Formatting fmt;
  fmt.DecimalChar = '\'';
  fmt.ThousandsChar = '.';
  return fmt;
}

// "·" in the expectations stands for a blank.
std::string Blanks(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\xc2\xb7") == 0) {
      out.push_back(' ');
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

TEST(FormatNumberTest, MaskTable) {
  const std::string calc = "Z,ZZZ,ZZZ,ZZZ,ZZZ,ZZ9";
  struct Case {
    std::string mask;
    double value;
    std::string expected;
  } cases[] = {
      {"ZZ9.9999", 0, "··0'0000"},
      {"ZZ9.9999", 0.5, "··0'5000"},
      {"ZZ9.9999", 12.5, "·12'5000"},
      {"ZZ9.9999", 100, "100'0000"},
      {"ZZ9.9999", -1.5, "·-1'5000"},
      {"ZZ9.9999", 1234.5, "1234'500"},  // overflow: the plain number cut to the width
      {"ZZ9.9999", 0.00004, "··0'0000"},
      {"ZZ9.9999", 0.00005, "··0'0000"},  // a tie goes to the even neighbour
      {"ZZ9.9", 0.25, "··0'2"},
      {"ZZ9.9", 0.75, "··0'8"},
      {calc, 0, std::string(20, ' ') + "0"},
      {calc, 1234567, std::string(12, ' ') + "1.234.567"},
      {calc, -1234567, std::string(11, ' ') + "-1.234.567"},
      {calc, 2.5, std::string(20, ' ') + "2"},
      {calc, 3.5, std::string(20, ' ') + "4"},
      {calc, 1234567890123456.0, "1.234.567.890.123.456"},
      {"ZZZ9", 42, "··42"},
      {"ZZZ9", 12345, "!!!!"},
      {"ZZZ", 0, "···"},
      {"ZZZ", 10, "·10"},
      {"zzz", 10, "·10"},
      {"ZZ9.ZZ", 5, "··5···"},  // suppressed trailing zeros take the point with them
      {"ZZ9.ZZ", 5.5, "··5'5·"},
      {"ZZ9.ZZ", 0.05, "··0'05"},
      {"ZZ9.ZZ", 0, "··0···"},
      {"ZZ9", -5, "·-5"},
      {"999", -5, "0-5"},  // the minus takes the first free position left of the digits
      {"-ZZ9", -5, "-··5"},
      {"ZZ9-", -5, "··5-"},
      {"ZZ9-", 5, "··5·"},
      {"+ZZ9", 5, "+··5"},
      {"+ZZ9", -5, "-··5"},
      {"*,**9", 234, "**234"},
      {"*,**9", 1234, "1.234"},
      {"9,999", 234, "0.234"},
      {"Z,ZZ9", 234, "··234"},
      {"Z9", -12, "!!"},     // no room for the sign
      {"ZZ9", -0.4, "·-0"},  // negative even when it rounds to zero
      {"ZZ9.99-", -1.5, "··1'50-"},
      {"Pag ZZ9", 7, "Pag ··7"},
      {"(ZZ9)", 12, "(·12)"},
      {"", 5, ""},
      {"ZZ9.99", -123.456, "-123'4"},  // overflow: sign first, then cut to the width
      {"9999", -12345, "!!!!"},
      {"ZZZZ", -12345, "!!!!"},
  };
  for (const Case& c : cases) {
    Formatting fmt = Defaults();
    std::string got = FormatNumber(fmt, c.mask, c.value);
    EXPECT_EQ(got, Blanks(c.expected)) << c.mask << " " << c.value;
    EXPECT_EQ(got.size(), c.mask.size()) << c.mask << " " << c.value;
  }
}

TEST(FormatNumberTest, ValuesNoMaskCanHold) {
  Formatting fmt = Defaults();
  EXPECT_EQ(FormatNumber(fmt, "ZZ9.99", std::numeric_limits<double>::infinity()), "!!!!!!");
  EXPECT_EQ(FormatNumber(fmt, "ZZ9.99", std::nan("")), "!!!!!!");
  EXPECT_EQ(FormatNumber(fmt, "ZZ9", 1e300), "!!!");
  std::string wide(400, '9');
  EXPECT_EQ(FormatNumber(fmt, wide, 1e300).size(), 400u);
}

TEST(FormatNumberTest, CharactersComeFromTheSettingsOnFirstUse) {
  testing::TempFolder dir;
  struct Case {
    const char* file;
    const char* expected;
  } cases[] = {
      {"[Usuari]\r\nDecCaracter=,\r\nMilCaracter= \r\n", "·12,5000|1.234"},
      {"[Usuari]\r\nDecCaracter=.\r\nMilCaracter=,\r\n", "·12.5000|1,234"},
      {"", "·12'5000|1.234"},
  };
  for (const Case& c : cases) {
    dir.Write("Orvo.ini", c.file);
    Formatting fmt;
    fmt.RootFolder = dir.Suite();
    std::string got = FormatNumber(fmt, "ZZ9.9999", 12.5) + "|" + FormatNumber(fmt, "9,999", 1234);
    EXPECT_EQ(got, Blanks(c.expected)) << c.file;
    // Kept for the run: a later change of the file is not seen.
    dir.Write("Orvo.ini", "[Usuari]\r\nDecCaracter=#\r\nMilCaracter=#\r\n");
    EXPECT_EQ(FormatNumber(fmt, "ZZ9.9999", 12.5) + "|" + FormatNumber(fmt, "9,999", 1234), got);
  }
}

}  // namespace
}  // namespace vur
