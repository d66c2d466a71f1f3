/*
 * Checks the date functions on dates packed from eight-digit text. FormatDate is run across
 * styles, languages and format letters, and then with separator and order taken from a settings
 * file. DayOfWeek and DaysBetween are checked against known days and spans. A three-year walk, one
 * of them across October 1582, checks that both functions step in agreement with each other.
 */
#include <gtest/gtest.h>

#include "core/packed_digits.h"
#include "format/formatting.h"
#include "tests/support/temp_folder.h"

namespace vur {
namespace {

// Packs "yyyymmdd" text into the stored date form that the functions take.
std::string Date(const char* yyyymmdd) {
  return PackDigits(yyyymmdd);
}

// Presets the separator and order that the formatting cases depend on.
Formatting Defaults() {
  Formatting fmt;
  fmt.DateSeparator = '/';
  fmt.DateOrder = "DMA";
  return fmt;
}

// Style 2 writes long month names in the language's wording. Style 1 writes a short month name and
// is padded to 11 characters. Style 0 is numeric and padded to 10. Style -1 always gives
// yyyy-mm-dd. The format letters pick which parts appear, but DateOrder fixes their order. An
// unknown language is written as Catalan, and a month outside 1 to 12 gets no name.
TEST(FormatDateTest, StylesAndLanguages) {
  struct Case {
    const char* date;
    int16_t style;
    const char* format;
    const char* language;
    std::string expected;
  } cases[] = {
      {"20240412", 2, "dma", "CAT", "12 d'abril del 2024"},
      {"20240105", 2, "dma", "CAT", "5 de gener del 2024"},
      {"20240805", 2, "dma", "CAT", "5 d'agost del 2024"},
      {"20241005", 2, "dma", "CAT", "5 d'octubre del 2024"},
      {"20240412", 2, "dma", "SPA", "12 de abril de 2024"},
      {"20240412", 2, "dma", "GLG", "12 de abril do 2024"},
      {"20240412", 2, "dma", "OCI", "12 d'abriu deth 2024"},
      {"20240112", 2, "dma", "OCI", "12 de g\x8Ar deth 2024"},
      {"20240312", 2, "DMA", "GLG", "12 de mar\x87o do 2024"},
      {"20240312", 2, "ma", "CAT", "mar\x87 del 2024"},
      {"20240412", 2, "dma", "ENG", "12 d'abril del 2024"},
      {"20240412", 2, "dma", "   ", "12 d'abril del 2024"},
      {"20240912", 2, "dma", "SPA", "12 de septiembre de 2024"},
      {"20241012", 1, "dma", "GLG", "12/out/2024"},
      {"20240212", 1, "dma", "OCI", "12/her/2024"},
      {"20240412", 0, "dma", "SPA", "12/4/2024 "},
      {"20240402", 0, "dma", "CAT", "2/4/2024  "},
      {"20241231", 0, "dma", "CAT", "31/12/2024"},
      {"20241231", 0, "am", "CAT", "12/2024"},  // the order is DateOrder's, not the format's
      {"20240402", -1, "", "CAT", "2024-04-02"},
      {"20240412", 2, "m", "CAT", "abril"},
      {"20240412", 2, "a", "CAT", "2024"},
      {"00000000", 2, "dma", "CAT", ""},
      {"00000000", 0, "dma", "CAT", "          "},
      {"00000000", -1, "dma", "CAT", "0000-00-00"},
      {"20240005", 2, "dma", "CAT", "5 de  del 2024"},  // no name outside 1 to 12
      {"20241305", 1, "dma", "CAT", "5//2024    "},
      {"20241305", 0, "dma", "CAT", "5/13/2024 "},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh Formatting, because characters once read are kept in it, as the next
    // test shows.
    Formatting fmt = Defaults();
    EXPECT_EQ(FormatDate(fmt, LanguageOf(c.language), Date(c.date), c.style, c.format), c.expected)
        << c.date << " " << c.style << " " << c.format << " " << c.language;
  }
}

TEST(FormatDateTest, OrderAndSeparatorFromTheSettings) {
  testing::TempFolder dir;
  struct Case {
    const char* file;
    const char* expected;  // 12 April 2024, style 0, "dma"
  } cases[] = {
      {"[Usuari]\r\nDatOrdre=AMD\r\n", "2024/4/12 "},
      {"[Usuari]\r\nDatCaracter=-.\r\nDatOrdre=MDA\r\n", "4-12-2024 "},
      {"[Usuari]\r\nDatOrdre=dma\r\n", "          "},  // lower case matches no letter
      {"[Usuari]\r\nDatCaracter=  \r\nDatOrdre=   \r\n", "12/4/2024 "},
      {"[Usuari]\r\nDatOrdre=DM\r\n", "12/4      "},
      {"", "12/4/2024 "},
  };
  for (const Case& c : cases) {
    dir.Write("Orvo.ini", c.file);
    Formatting fmt;
    fmt.RootFolder = dir.Suite();
    EXPECT_EQ(FormatDate(fmt, Language::kCatalan, Date("20240412"), 0, "dma"), c.expected)
        << c.file;
    dir.Write("Orvo.ini", "[Usuari]\r\nDatCaracter=#\r\nDatOrdre=ADM\r\n");
    EXPECT_EQ(FormatDate(fmt, Language::kCatalan, Date("20240412"), 0, "dma"), c.expected)
        << "kept";
  }
}

// The numbering runs from 1 for Monday: 1 January 2001 is a Monday and 12 April 2024 a Friday.
// Julian 4 October 1582 (4) is followed by Gregorian 15 October (5).
TEST(DayOfWeekTest, KnownDays) {
  struct Case {
    const char* date;
    int16_t day;
  } cases[] = {
      {"20010101", 1}, {"15821004", 4}, {"15821015", 5}, {"20240229", 4},
      {"00010101", 6}, {"20240412", 5}, {"19000101", 1}, {"20000101", 6},
  };
  for (const Case& c : cases) EXPECT_EQ(DayOfWeek(Date(c.date)), c.day) << c.date;
}

// The span is the same in either direction. In 1900 February has no 29th, 2000 has one, and so
// does 1400 under the Julian rule. From 4 to 15 October 1582 the count is 11.
TEST(DaysBetweenTest, KnownSpans) {
  struct Case {
    const char* from;
    const char* to;
    int32_t days;
  } cases[] = {
      {"20240101", "20241231", 365}, {"20000228", "20000301", 2},   {"19000228", "19000301", 1},
      {"15821004", "15821015", 11},  {"20240412", "20240412", 0},   {"19991231", "20000101", 1},
      {"14000228", "14000301", 2},   {"20000101", "20010101", 366}, {"19000101", "20000101", 36524},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DaysBetween(Date(c.from), Date(c.to)), c.days) << c.from << " " << c.to;
    EXPECT_EQ(DaysBetween(Date(c.to), Date(c.from)), c.days) << c.to << " " << c.from;
  }
}

// Walking day by day, the weekday steps by one, also across the reform,
// and the day count steps by one (the skipped days of October 1582 are
// dates that are not checked, so the walk jumps over them).
TEST(DaysBetweenTest, WeekdaysAndCountsAgreeDayByDay) {
  // Uses the Julian leap rule before 1582 and the Gregorian rule from 1582 on.
  auto monthDays = [](int y, int m) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = y < 1582 ? y % 4 == 0 : (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return kDays[m - 1] + (m == 2 && leap ? 1 : 0);
  };
  auto text = [](int y, int m, int d) {
    char buffer[40];  // room for any int, though dates use 8
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", y, m, d);
    return std::string(buffer);
  };
  // The start years cover year 1, the reform in 1582, 1900 (not a leap year) and 2024 (a leap
  // year).
  for (int start : {1, 1580, 1899, 2023}) {
    const std::string first = Date(text(start, 1, 1).c_str());
    int16_t weekday = DayOfWeek(first);
    int32_t count = 0;
    for (int y = start; y < start + 3; ++y)
      for (int m = 1; m <= 12; ++m)
        for (int d = 1; d <= monthDays(y, m); ++d) {
          // Skips 5 to 14 October 1582, dates that the walk does not check.
          if (y == 1582 && m == 10 && d > 4 && d < 15) continue;
          std::string date = Date(text(y, m, d).c_str());
          // The starting day itself is the reference, with weekday as read and count 0.
          if (date == first) continue;
          weekday = int16_t(weekday % 7 + 1);
          // Across the skipped dates the weekday still steps by one, while the day count steps by
          // 11, matching DaysBetween.
          count += (y == 1582 && m == 10 && d == 15) ? 11 : 1;
          ASSERT_EQ(DayOfWeek(date), weekday) << text(y, m, d);
          ASSERT_EQ(DaysBetween(first, date), count) << text(y, m, d);
        }
  }
}

// An empty date behaves as the zero date, and an empty format gives empty text. Bytes that are not
// packed digits still give text of the usual shape instead of failing.
TEST(DatesTest, ShortOrOddDatesDoNotBreak) {
  Formatting fmt = Defaults();
  EXPECT_EQ(FormatDate(fmt, Language::kCatalan, "", 0, "dma"), "          ");
  EXPECT_EQ(FormatDate(fmt, Language::kCatalan, "", -1, "dma"), "0000-00-00");
  EXPECT_EQ(DaysBetween("", ""), 0);
  EXPECT_EQ(FormatDate(fmt, Language::kCatalan, std::string(4, '\xff'), 2, "dma"),
            "27 de  del 2727");
  EXPECT_EQ(FormatDate(fmt, Language::kCatalan, Date("20240412"), 0, ""), "");
}

}  // namespace
}  // namespace vur
