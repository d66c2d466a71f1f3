/*
 * A calendar pop-up that shows one quarter of a year and moves a marked day with the arrow keys,
 * PgUp/PgDn, Home and End. It returns the chosen date formatted, or an empty text on Esc.
 * CalendarPopup checks the console size, opens a popup frame with the calendar's exit keys and a
 * window, then runs a Calendar whose Choose loop draws through DrawCalendarQuarter. That function
 * fills a CalendarYear with the days of each month and the weekday of days 1 to 31 of every month.
 * ShowDay and the moves read those tables back, so a Draw must come before the first ShowDay.
 * Dates pass to and from packed digit keys through CalendarDateKey and CalendarStartDate.
 */
#include "input/calendar.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iterator>

#include "core/packed_digits.h"
#include "input/exit_keys.h"
#include "input/key_input.h"
#include "input/popup_frame.h"
#include "screen/text_utils.h"
#include "screen/window_stack.h"

namespace vur {
namespace {

std::string TwoPlaces(int16_t day) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%2d", int(day));
  return buffer;
}

class Calendar {
 public:
  Calendar(Input& in, Formatting& fmt, const Session& session, CalendarDate start)
      : in_(in), screen_(in.screen), fmt_(fmt), language_(session.Language), d_(start) {}

  // Runs the keys until a choice; true when a date was chosen.
  bool Choose() {
    // Draw fills shown_, which ShowDay reads for the cursor cell.
    Draw();
    for (;;) {
      // While a key is awaited, the day is written in the "+u" attribute. It is rewritten in "-"
      // before it moves, so only the current day keeps the mark.
      SetAttribute(screen_, "+u");
      ShowDay();
      const KeyCode key = WaitKey(in_);
      SetAttribute(screen_, "-");
      ShowDay();
      switch (key) {
        case key::kRight:
          MoveDay(1);
          break;
        case key::kLeft:
          MoveDay(-1);
          break;
        case key::kDown:
          MoveDay(7);
          break;
        case key::kUp:
          MoveDay(-7);
          break;
        case key::kPgDn:
          MoveQuarter(3);
          break;
        case key::kPgUp:
          MoveQuarter(-3);
          break;
        // The day needs no clamp, because January and December both have 31 days. The quarter is
        // redrawn only when it is not already on show.
        case key::kHome:
          d_.month = 1;
          if (shown_.firstMonth != 1) Draw();
          break;
        case key::kEnd:
          d_.month = 12;
          if (shown_.lastMonth != 12) Draw();
          break;
        case 'F':
        case 'f':
        case key::kAltF:
          return true;
        case key::kEsc:
          return false;
        default:
          break;
      }
    }
  }

  const CalendarDate& Date() const { return d_; }

 private:
  void Draw() { DrawCalendarQuarter(screen_, fmt_, language_, shown_, d_.year, d_.month); }

  void ShowDay() {
    // cell is the grid index, matching DrawCalendarQuarter's day = cell - first + 2. If day 1
    // falls on weekday 3, then day 10 is cell 11, on row top+2 at column 13.
    const int16_t cell = int16_t(shown_.WeekdayOf[1][std::size_t(d_.month)] + d_.day - 2);
    // Each month of the quarter takes 7 rows: its name, then six weeks, starting at row 2.
    const int16_t top = int16_t((d_.month - shown_.firstMonth) * 7 + 2);
    PlaceCursor(screen_, int16_t(top + 1 + cell / 7), int16_t(cell % 7 * 3 + 1));
    WriteText(screen_, TwoPlaces(d_.day));
  }

  // A move that would leave the years a date can hold is not made.
  void Commit(const CalendarDate& next, bool redraw) {
    // CalendarDate and the year bounds come from the header; the year check alone guards the
    // range.
    if (next.year < kCalendarFirstYear || next.year > kCalendarLastYear) return;
    d_ = next;
    if (redraw) Draw();
  }

  void MoveDay(int16_t delta) {
    CalendarDate n = d_;
    n.day = int16_t(n.day + delta);
    bool redraw = false;
    // A step back past day 1 goes into the previous month, and the screen redraws only when that
    // month leaves the quarter on show. From 3 January, Up gives day -4 in month 0, which becomes
    // 27 December of the year before.
    if (n.day < 1) {
      --n.month;
      if (n.month < shown_.firstMonth) {
        if (n.month < 1) {
          n.month = int16_t(n.month + 12);
          --n.year;
        }
        redraw = true;
      }
      n.day = int16_t(CalendarMonthDays(n.year, n.month) + n.day);
    } else if (n.day > CalendarMonthDays(n.year, n.month)) {
      n.day = int16_t(n.day - CalendarMonthDays(n.year, n.month));
      ++n.month;
      if (n.month > shown_.lastMonth) {
        if (n.month > 12) {
          n.month = int16_t(n.month - 12);
          ++n.year;
        }
        redraw = true;
      }
    }
    Commit(n, redraw);
  }

  // PgDn and PgUp move three months and always redraw. The day is cut to the new month's length,
  // so 31 January becomes 30 April.
  void MoveQuarter(int16_t months) {
    CalendarDate n = d_;
    n.month = int16_t(n.month + months);
    if (n.month > 12) {
      n.month = int16_t(n.month - 12);
      ++n.year;
    } else if (n.month < 1) {
      n.month = int16_t(n.month + 12);
      --n.year;
    }
    n.day = std::min(n.day, CalendarMonthDays(n.year, n.month));
    Commit(n, true);
  }

  Input& in_;
  Screen& screen_;
  Formatting& fmt_;
  Language language_;
  CalendarDate d_;
  CalendarYear shown_;
};

}  // namespace

// Gregorian leap years: 2000 has 29 days in February, 1900 has 28.
int16_t CalendarMonthDays(int16_t year, int16_t month) {
  switch (month) {
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    case 2:
      return (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 29 : 28;
    default:
      return 31;
  }
}

// The modulo keeps each part to its width, so the text stays eight digits "YYYYMMDD" before
// packing.
std::string CalendarDateKey(const CalendarDate& date) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d%02d%02d", int(date.year) % 10000,
                int(date.month) % 100, int(date.day) % 100);
  return PackDigits(digits);
}

// The first four bytes of the working date unpack to eight digits. A year before
// kCalendarFirstYear, a month outside 1..12 or a text shorter than four bytes gives today instead.
// A day out of range is moved into the month.
CalendarDate CalendarStartDate(std::string_view workingDate, const CalendarDate& today) {
  if (workingDate.size() < 4) return today;
  const std::string digits = UnpackDigits(workingDate.substr(0, 4));
  CalendarDate d{int16_t(std::stoi(digits.substr(0, 4))), int16_t(std::stoi(digits.substr(4, 2))),
                 int16_t(std::stoi(digits.substr(6, 2)))};
  if (d.year < kCalendarFirstYear || d.month < 1 || d.month > 12) return today;
  d.day = std::clamp<int16_t>(d.day, 1, CalendarMonthDays(d.year, d.month));
  return d;
}

CalendarDate TodayByClock() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // If the clock cannot be read as local time, the date is 1 January 2000.
  if (localtime_r(&now, &local) == nullptr) return {2000, 1, 1};
  return {int16_t(local.tm_year + 1900), int16_t(local.tm_mon + 1), int16_t(local.tm_mday)};
}

std::string_view CalendarWeekdayHeader(Language language) {
  // Each header holds seven two-letter columns three characters apart, matching the day cells at
  // cell % 7 * 3 + 1.
  constexpr PerLanguage<std::string_view> kHeader{"DL DT DC DJ DV DS DG", " L  M  X  J  V  S  D",
                                                  " L  M  X  J  V  S  D", "DL DT DC DJ DD DS DG"};
  return kHeader[language];
}

void DrawCalendarQuarter(Screen& screen, Formatting& fmt, Language language, CalendarYear& shown,
                         int16_t year, int16_t month) {
  const int16_t width = int16_t(WindowLastColumn(screen) - WindowFirstColumn(screen) + 1);

  SetAttribute(screen, "n");
  char yearText[16];
  std::snprintf(yearText, sizeof yearText, " %4d ", int(year));
  // The five-character year text is centred on row 0 of the window.
  PlaceCursor(screen, 0, int16_t((width - 1 - 5) / 2 + 1));
  WriteText(screen, yearText);

  PlaceCursor(screen, 1, 1);
  WriteText(screen, CalendarWeekdayHeader(language));

  for (int16_t m = 1; m <= 12; ++m) {
    shown.DaysInMonth[std::size_t(m)] = CalendarMonthDays(year, m);
    for (int16_t d = 1; d <= 31; ++d)
      shown.WeekdayOf[std::size_t(d)][std::size_t(m)] = DayOfWeek(CalendarDateKey({year, m, d}));
  }

  // The quarter holding the month: month 8 gives (7 / 3) * 3 + 1 = 7, and lastMonth 9.
  shown.firstMonth = int16_t((month - 1) / 3 * 3 + 1);
  shown.lastMonth = int16_t(shown.firstMonth + 2);
  for (int16_t k = 0; k < 3; ++k) {
    const int16_t m = int16_t(shown.firstMonth + k);
    const int16_t top = int16_t(k * 7 + 2);

    SetAttribute(screen, "n");
    PlaceCursor(screen, top, 1);
    // The row is blanked first, so a shorter month name leaves nothing of the last one.
    WriteText(screen, std::string(std::size_t(std::max<int16_t>(width, 0)), ' '));
    const std::string name =
        FoldText(FormatDate(fmt, language, CalendarDateKey({year, m, 1}), 2, "m"));
    PlaceCursor(screen, top, int16_t((width - int16_t(name.size())) / 2 + 1));
    WriteText(screen, name);

    SetAttribute(screen, "h");
    const int16_t first = shown.WeekdayOf[1][std::size_t(m)];
    const int16_t days = shown.DaysInMonth[std::size_t(m)];
    // 42 cells are six weeks of seven days. Cells outside 1..days are blanked, which also clears
    // days left from the quarter drawn before.
    for (int16_t cell = 0; cell < 42; ++cell) {
      const int16_t day = int16_t(cell - first + 2);
      PlaceCursor(screen, int16_t(top + 1 + cell / 7), int16_t(cell % 7 * 3 + 1));
      WriteText(screen, day >= 1 && day <= days ? TwoPlaces(day) : "  ");
    }
  }
}

std::string CalendarPopup(Input& in, Formatting& fmt, const Session& session) {
  Screen& screen = in.screen;
  const int16_t rows = ScreenRows(screen);
  // A console too small for the window beeps and gives the empty text, as Esc would.
  if (rows < kCalendarRows || ScreenColumns(screen) < kCalendarRight) {
    screen.console.Beep();
    return {};
  }
  // The window's last row is rows - 1, unless the top is held at row 1.
  const int16_t top = std::max<int16_t>(1, int16_t(rows - kCalendarRows));

  const PopupFrame frame =
      OpenPopupFrame(in, ExitKeyList(std::begin(kCalendarKeys), std::end(kCalendarKeys)));
  PushWindow(screen, top, kCalendarLeft, int16_t(top + kCalendarRows - 1), kCalendarRight);
  DrawFrame(screen, 1);

  Calendar calendar(in, fmt, session, CalendarStartDate(session.WorkingDate, TodayByClock()));
  const std::string result =
      calendar.Choose()
          ? FormatDate(fmt, session.Language, CalendarDateKey(calendar.Date()), 0, "dma")
          : std::string();

  // The window is popped before the frame closes, the reverse of the order they were opened in.
  PopWindow(screen);
  ClosePopupFrame(in, frame);
  return result;
}

}  // namespace vur
