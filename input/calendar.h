// The calendar (Alt+C): one quarter of a year in a framed window at the right
// edge of the screen, a highlighted day moved with the cursor keys, and the
// chosen date handed back as text (day, month and year by the user's date
// settings) for key input to type into the field being edited.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/session.h"
#include "format/formatting.h"
#include "input/input.h"

namespace vur {

// The calendar window, frame included: 24 rows, from row 1 of a 25-row (or
// 24-row) screen and one row above the bottom of a taller one.
inline constexpr int16_t kCalendarRows = 24, kCalendarLeft = 59, kCalendarRight = 80;
// The keys the calendar listens to.
inline constexpr KeyCode kCalendarKeys[] = {key::kRight, key::kLeft, key::kDown, key::kUp,
                                            key::kPgDn,  key::kPgUp, key::kHome, key::kEnd,
                                            key::kAltF,  key::kEsc};
// Years the calendar moves within: a packed date holds four year digits.
inline constexpr int16_t kCalendarFirstYear = 1, kCalendarLastYear = 9999;

struct CalendarDate {
  int16_t year = 0;
  int16_t month = 0;
  int16_t day = 0;
  bool operator==(const CalendarDate&) const = default;
};

// The year on show: month lengths and the weekday (1 Monday .. 7 Sunday) of
// every day 1..31 of every month 1..12, and the quarter drawn.
struct CalendarYear {
  std::array<int16_t, 13> DaysInMonth{};
  std::array<std::array<int16_t, 13>, 32> WeekdayOf{};  // [day][month]
  int16_t firstMonth = 0;
  int16_t lastMonth = 0;
};

// Days in the month of the calendar's (Gregorian) year.
int16_t CalendarMonthDays(int16_t year, int16_t month);

// The packed date (4 bytes) of year, month and day.
std::string CalendarDateKey(const CalendarDate& date);

// Where the calendar starts: the working date when it names a year and a
// month (its day brought within the month), otherwise `today`.
CalendarDate CalendarStartDate(std::string_view workingDate, const CalendarDate& today);

// Today's date by the system clock, in local time.
CalendarDate TodayByClock();

// The weekday header of the session's language, Monday first.
std::string_view CalendarWeekdayHeader(Language language);

// Draws the quarter holding `month` in the current window (the year in the
// top border, the weekday header, three month names and grids) and fills
// `shown` for the year.
void DrawCalendarQuarter(Screen& screen, Formatting& fmt, Language language, CalendarYear& shown,
                         int16_t year, int16_t month);

// The pop-up: starts on the working date and returns the chosen date
// (FormatDate style 0, "dma") on F, f or Alt+F, or an empty text on Esc. The
// screen, exit-key table, attribute and cursor come back as they were. A
// console smaller than 24 x 80 opens nothing and beeps.
std::string CalendarPopup(Input& in, Formatting& fmt, const Session& session);

}  // namespace vur
