/*
 * Date arithmetic and display over packed dates of 4 bytes. ReadDate splits a date into year,
 * month and day. DaysBetween counts the days between two dates using month lengths and the
 * leap-year rule, and DayOfWeek builds on that count. FormatDate reads the separator and the order
 * of the parts from Orvo.ini the first time it needs them, keeps them in the Formatting it is
 * given, and writes the date with the month words of the chosen language.
 */
#include <string>
#include <tuple>

#include "core/packed_digits.h"
#include "core/settings.h"
#include "core/text.h"
#include "format/formatting.h"

namespace vur {
namespace {

struct DateParts {
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  // Compared year first, then month, then day, so b < a in DaysBetween and the reform-date test in
  // DayOfWeek follow calendar order.
  auto operator<=>(const DateParts&) const = default;
};

// The eight digits of a packed date; a short date reads as if zero-filled.
std::string DateDigits(std::string_view date) {
  std::string digits = UnpackDigits(date.substr(0, 4));
  digits.resize(8, '0');
  return digits;
}

DateParts ReadDate(std::string_view date) {
  std::string digits = DateDigits(date);
  return {std::stoi(digits.substr(0, 4)), std::stoi(digits.substr(4, 2)),
          std::stoi(digits.substr(6, 2))};
}

// The Julian rule before the reform year, the Gregorian one from it on.
bool IsLeapYear(int32_t year) {
  if (year < 1582) return year % 4 == 0;
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int32_t MonthLength(int32_t year, int32_t month) {
  // Gives 31 for months 1, 3, 5, 7, 8, 10 and 12 and 30 for the rest: month 8 gives (1 + 0) % 2 =
  // 1, month 9 gives (1 + 1) % 2 = 0. February's 30 then drops to 29 or 28.
  int32_t days = 30 + (1 + (month + 1) % 9) % 2;
  if (month == 2) days += IsLeapYear(year) ? -1 : -2;
  return days;
}

int32_t DaysBetween(DateParts a, DateParts b) {
  // The result is the distance whichever date comes first. From 2023-12-30 to 2024-01-02 no whole
  // year lies between; December adds 31, January adds nothing before the 2nd, and 31 + 2 - 30
  // gives 3.
  if (b < a) std::swap(a, b);
  int32_t days = 0;
  for (int32_t y = a.year + 1; y < b.year; ++y) days += IsLeapYear(y) ? 366 : 365;
  if (a.year < b.year) {
    for (int32_t m = a.month; m <= 12; ++m) days += MonthLength(a.year, m);
    for (int32_t m = 1; m < b.month; ++m) days += MonthLength(b.year, m);
  } else {
    for (int32_t m = a.month; m < b.month; ++m) days += MonthLength(a.year, m);
  }
  return days + b.day - a.day;
}

struct DateWords {
  const char* beforeConsonantMonth;
  const char* beforeVowelMonth;
  const char* beforeDayOrYear;
  std::string_view monthNames;  // twelve names of 10 bytes, blank-padded
};

// Code page 850 texts: 0x8A is "è", 0x87 is "ç".
constexpr DateWords kSpanish{" de ", " de ", " de ",
                             "enero     febrero   marzo     abril     mayo      junio     "
                             "julio     agosto    septiembreoctubre   noviembre diciembre "};
constexpr DateWords kGalician{" de ", " de ", " do ",
                              "janeiro   fevereiro mar\x87o     abril     maio      junho     "
                              "julho     agosto    setembro  outubro   novembro  dezembro  "};
constexpr DateWords kAranese{" de ", " d'", " deth ",
                             "g\x8Ar       hereu\x8Ar   mar\x87      abriu     mai       junh      "
                             "junhsega  agost     seteme    octobre   noveme    deseme    "};
constexpr DateWords kCatalan{" de ", " d'", " del ",
                             "gener     febrer    mar\x87      abril     maig      juny      "
                             "juliol    agost     setembre  octubre   novembre  desembre  "};

constexpr PerLanguage<DateWords> kWords{kCatalan, kSpanish, kGalician, kAranese};

// The month's full name without its padding; empty outside 1 to 12.
std::string FullMonthName(const DateWords& words, int32_t month) {
  if (month < 1 || month > 12) return {};
  return std::string(TrimTrailingBlanks(words.monthNames.substr(std::size_t(month - 1) * 10, 10)));
}

bool StartsWithVowel(std::string_view name) {
  if (name.empty()) return false;
  char c = UpperCase850(name[0]);
  return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U';
}

void LoadDateSettings(Formatting& fmt) {
  const std::string file = fmt.RootFolder + "Orvo.ini";
  // Each value is read from the file only while the Formatting lacks it, so later calls reuse the
  // first reading.
  if (fmt.DateSeparator == 0) {
    std::string value = ReadSetting(file, "Usuari", "DatCaracter");
    fmt.DateSeparator = (TrimBlanks(value).empty() || value[0] == 0) ? '/' : value[0];
  }
  if (fmt.DateOrder.empty()) {
    std::string value = ReadSetting(file, "Usuari", "DatOrdre");
    if (TrimBlanks(value).empty()) value = "DMA";
    value.resize(3, ' ');
    fmt.DateOrder = value.substr(0, 3);
  }
}

}  // namespace

int32_t DaysBetween(std::string_view date1, std::string_view date2) {
  return DaysBetween(ReadDate(date1), ReadDate(date2));
}

int16_t DayOfWeek(std::string_view date) {
  const DateParts parts = ReadDate(date);
  const int32_t Y = parts.year - 1;
  // n counts the days since 1 January of the same year. The whole-year terms give that day's
  // weekday as 0 to 6: for 2001, Y = 2000 gives 2485 % 7 = 0, so 1 January 2001 yields 1, a
  // Monday.
  const int32_t n = DaysBetween(parts, DateParts{parts.year, 1, 1});
  int32_t result;
  if (parts < DateParts{1582, 10, 5})
    result = ((Y + Y / 4) % 7 + 5 + n) % 7 + 1;
  else
    result = ((Y + Y / 4 - Y / 100 + Y / 400) % 7 + n) % 7 + 1;
  return int16_t(result);
}

std::string FormatDate(Formatting& fmt, Language language, std::string_view date, int16_t style,
                       std::string_view format) {
  LoadDateSettings(fmt);
  const DateWords& words = kWords[language];
  const std::string digits = DateDigits(date);
  const DateParts parts = ReadDate(date);

  if (style == -1)
    return digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2);

  const std::string wanted = UpperCase850(format);
  const std::string year = digits.substr(0, 4);
  const std::string month = std::to_string(parts.month);
  const std::string day = std::to_string(parts.day);
  std::string text;
  // Month and day are written without leading zeros, so the joined text equals "00" only when both
  // are 0, and such a date leaves the text blank.
  if (month + day > "00") {
    bool written = false;
    for (char letter : fmt.DateOrder) {
      if (letter != 'D' && letter != 'M' && letter != 'A') continue;
      if (wanted.find(letter) == std::string::npos) continue;
      std::string part;
      const char* word = words.beforeDayOrYear;
      if (letter == 'D') {
        part = day;
      } else if (letter == 'A') {
        part = year;
      } else if (style >= 2) {
        part = FullMonthName(words, parts.month);
        word = StartsWithVowel(part) ? words.beforeVowelMonth : words.beforeConsonantMonth;
      } else if (style == 1) {
        part = FullMonthName(words, parts.month).substr(0, 3);
      } else {
        part = month;
      }
      // Long styles put the language's word before each part after the first, picked by that part.
      // In Catalan, with order DMA, the date 2024-04-15 gives "15 d'abril del 2024".
      if (written) {
        if (style >= 2)
          text += word;
        else
          text.push_back(fmt.DateSeparator);
      }
      text += part;
      written = true;
    }
  }
  if (style >= 2) return text;

  // The width allows one character between parts plus the longest text of each part: 2 for the
  // day, 4 for the year and style + 2 for the month. Format "DMA" in style 0 gives 2 + 2 + 4 + 2 =
  // 10, so "15/4/2024" gets one trailing blank; a longer text is cut.
  int width = int(format.size()) - 1;
  if (wanted.find('M') != std::string::npos) width += style + 2;
  if (wanted.find('A') != std::string::npos) width += 4;
  if (wanted.find('D') != std::string::npos) width += 2;
  text.resize(std::size_t(std::max(width, 0)), ' ');
  return text;
}

}  // namespace vur
