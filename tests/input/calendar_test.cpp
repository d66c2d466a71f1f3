/*
 * Checks the calendar pop-up through PopupRig. Each case sets the session's WorkingDate to a
 * packed yyyymmdd date, queues keys and probes, then reads both the calendar's returned text and
 * what the probes saw. The window shows a framed quarter of three months, seven rows each under a
 * weekday header, with the year in the top border and the current day highlighted. A probe queued
 * with Then after some keys sees the window as those keys left it. The result is a date padded to
 * ten characters, or empty after Esc.
 */
#include "input/calendar.h"

#include <gtest/gtest.h>

#include "core/packed_digits.h"
#include "popups_rig.h"

namespace vur {
namespace {

using test::PopupRig;

// Lets cases write WorkingDate as plain yyyymmdd digits.
std::string Packed(const char* digits) {
  return PackDigits(digits);
}

// The inner row of the calendar window (screen columns 60..79).
std::string Inner(const PopupRig& rig, int16_t screenRow) {
  return rig.Text(screenRow, 60, 20);
}

// Screen row of a quarter's month title (k = 0, 1, 2): window row k * 7 + 2.
int16_t TitleRow(int k) {
  // Screen row 1 is the top border and row 2 the weekday header, so the first title is on screen
  // row 3. Each month then takes seven rows. For k = 2 the result is 17, where SETEMBRE is drawn
  // in the September quarter.
  return int16_t(k * 7 + 3);
}

// Left and Right move a day and Up and Down a week. PgUp and PgDn move three months, with the day
// cut to the new month's length. Home and End go to January and December of the same year.
// Example: Down on 28 February 2023 gives 28 + 7 = 35, past the 28 days of that February, so 7
// March.
TEST(Calendar, KeysMoveTheDayAcrossMonthsQuartersAndYears) {
  struct Case {
    const char* name;
    const char* start;  // yyyymmdd
    std::vector<KeyCode> keys;
    const char* result;
    const char* year;        // in the top border while the last key's effect shows
    const char* firstTitle;  // title of the quarter's first month
  } cases[] = {
      {"Right on 31 December", "20241231", {key::kRight}, "1/1/2025  ", " 2025 ", "GENER"},
      {"Left on 1 January", "20240101", {key::kLeft}, "31/12/2023", " 2023 ", "OCTUBRE"},
      {"Up on 3 March 2024", "20240303", {key::kUp}, "25/2/2024 ", " 2024 ", "GENER"},
      {"Down on 28 February 2023", "20230228", {key::kDown}, "7/3/2023  ", " 2023 ", "GENER"},
      {"Up on 3 January", "20240103", {key::kUp}, "27/12/2023", " 2023 ", "OCTUBRE"},
      {"Right on 31 March", "20240331", {key::kRight}, "1/4/2024  ", " 2024 ", "ABRIL"},
      {"Left on 1 April", "20240401", {key::kLeft}, "31/3/2024 ", " 2024 ", "GENER"},
      {"PgDn from 30 November 2028", "20281130", {key::kPgDn}, "28/2/2029 ", " 2029 ", "GENER"},
      {"PgDn from 30 November 2027", "20271130", {key::kPgDn}, "29/2/2028 ", " 2028 ", "GENER"},
      {"PgUp from 31 May 2024", "20240531", {key::kPgUp}, "29/2/2024 ", " 2024 ", "GENER"},
      {"PgUp from January", "20240115", {key::kPgUp}, "15/10/2023", " 2023 ", "OCTUBRE"},
      // The quarter moves that land on December and January stay in their year.
      {"PgDn from September", "20240915", {key::kPgDn}, "15/12/2024", " 2024 ", "OCTUBRE"},
      {"PgUp from April", "20240415", {key::kPgUp}, "15/1/2024 ", " 2024 ", "GENER"},
      {"Home from 31 August", "20240831", {key::kHome}, "31/1/2024 ", " 2024 ", "GENER"},
      {"End from 15 February", "20240215", {key::kEnd}, "15/12/2024", " 2024 ", "OCTUBRE"},
      {"a walk of a week and back",
       "20240215",
       {key::kDown, key::kUp},
       "15/2/2024 ",
       " 2024 ",
       "GENER"},
      {"Enter and other keys are ignored",
       "20240215",
       {key::kEnter, 'x', key::kF1, key::kDelete},
       "15/2/2024 ",
       " 2024 ",
       "GENER"},
      {"before year 1 nothing moves",
       "00010101",
       {key::kLeft, key::kPgUp},
       "1/1/0001  ",
       "    1 ",
       "GENER"},
      {"after year 9999 nothing moves",
       "99991231",
       {key::kRight, key::kPgDn},
       "31/12/9999",
       " 9999 ",
       "OCTUBRE"},
  };
  for (const Case& c : cases) {
    PopupRig rig;
    // A fresh rig per case, so nothing from one case reaches the next.
    rig.session.WorkingDate = Packed(c.start);
    rig.Keys(c.keys);
    std::string year, title;
    // Queued after the keys, this probe sees the last key's effect: the year from border columns
    // 67..72 and the first month's title.
    rig.Then([&] {
      year = rig.Text(1, 67, 6);
      title = Inner(rig, TitleRow(0));
    });
    // F chooses the current day and ends the pop-up, giving the result checked below.
    rig.Type("F");
    EXPECT_EQ(rig.Calendar(), c.result) << c.name;
    EXPECT_EQ(year, c.year) << c.name;
    // Searched anywhere in the row because titles are centred and differ in length.
    EXPECT_NE(title.find(c.firstTitle), std::string::npos) << c.name << ": " << title;
    EXPECT_FALSE(rig.console.Starved()) << c.name;
  }
}

// F, f and Alt+F choose the day, and 27 closes with an empty result. The click queued first must
// change nothing, so the date stays 12 April 2024.
TEST(Calendar, ChoosingKeysAndEsc) {
  struct Case {
    KeyCode key;
    const char* result;
  } cases[] = {{'F', "12/4/2024 "}, {'f', "12/4/2024 "}, {key::kAltF, "12/4/2024 "}, {27, ""}};
  for (const Case& c : cases) {
    PopupRig rig;
    rig.session.WorkingDate = Packed("20240412");
    // A click is folded into a key code the calendar does not know.
    rig.console.Push(InputEvent::Release(1, 5, 70));
    rig.Keys({c.key});
    EXPECT_EQ(rig.Calendar(), c.result) << c.key;
    EXPECT_FALSE(rig.console.Starved()) << c.key;
  }
}

TEST(Calendar, DrawsAQuarterWithAMonthStartingOnSunday) {
  // 1 September 2024 is a Sunday: the 1st sits in the last cell of the first week.
  PopupRig rig;
  rig.session.WorkingDate = Packed("20240915");
  std::vector<std::string> rows;
  uint8_t highlighted = 0, plain = 0, title = 0;
  rig.Then([&] {
    // Whole window with both borders: columns 59..80, 22 cells per row.
    for (int16_t r = 1; r <= 24; ++r) rows.push_back(rig.Text(r, 59, 22));
    highlighted = rig.Attribute(20, 78);  // 15, the highlighted day
    plain = rig.Attribute(20, 75);        // 14
    title = rig.Attribute(17, 66);
  });
  rig.Type("F");
  EXPECT_EQ(rig.Calendar(), "15/9/2024 ");

  const std::string V(1, test::kV);
  ASSERT_EQ(rows.size(), 24u);
  // The 6-cell year sits between 7 border cells on each side of the 20 inner cells.
  EXPECT_EQ(rows[0],
            test::kTL + std::string(7, test::kH) + " 2024 " + std::string(7, test::kH) + test::kTR);
  // Weeks run Monday to Sunday, so a month starting on Sunday puts its 1 in the last of seven
  // three-cell columns.
  EXPECT_EQ(rows[1], V + "DL DT DC DJ DV DS DG" + V);
  EXPECT_EQ(rows[2], V + "       JULIOL       " + V);
  EXPECT_EQ(rows[3], V + " 1  2  3  4  5  6  7" + V);  // July starts on a Monday
  EXPECT_EQ(rows[7], V + "29 30 31            " + V);
  // July uses five week rows and its sixth stays blank. Each month thus takes seven rows, and the
  // 22 inner rows are the header plus 3 × 7.
  EXPECT_EQ(rows[8], V + "                    " + V);
  EXPECT_EQ(rows[9], V + "       AGOST        " + V);
  EXPECT_EQ(rows[10], V + "          1  2  3  4" + V);  // August starts on a Thursday
  EXPECT_EQ(rows[15], V + "                    " + V);
  EXPECT_EQ(rows[16], V + "      SETEMBRE      " + V);
  EXPECT_EQ(rows[17], V + "                   1" + V);
  EXPECT_EQ(rows[18], V + " 2  3  4  5  6  7  8" + V);
  EXPECT_EQ(rows[19], V + " 9 10 11 12 13 14 15" + V);
  EXPECT_EQ(rows[20], V + "16 17 18 19 20 21 22" + V);
  EXPECT_EQ(rows[21], V + "23 24 25 26 27 28 29" + V);
  EXPECT_EQ(rows[22], V + "30                  " + V);
  EXPECT_EQ(rows[23], test::kBL + std::string(20, test::kH) + test::kBR);
  // Only the chosen day takes the input colour; other days use the high attribute and titles the
  // normal one.
  EXPECT_EQ(highlighted, test::kInputColour);
  EXPECT_EQ(plain, test::kHigh);
  EXPECT_EQ(title, test::kNormal);
}

// Each language sets its own header and month names, and a blank code gets the Catalan ones. OCI
// differs from Catalan only in the Friday abbreviation.
TEST(Calendar, WeekdayHeaderAndMonthNamesFollowTheLanguage) {
  struct Case {
    const char* language;
    const char* header;
    const char* march;
  } cases[] = {
      {"CAT", "DL DT DC DJ DV DS DG", "MAR\x80"},  // the accent kept: MARÇ
      {"SPA", " L  M  X  J  V  S  D", "MARZO"},   {"GLG", " L  M  X  J  V  S  D", "MAR\x80O"},
      {"OCI", "DL DT DC DJ DD DS DG", "MAR\x80"}, {"   ", "DL DT DC DJ DV DS DG", "MAR\x80"},
  };
  for (const Case& c : cases) {
    PopupRig rig;
    rig.session.SetLanguage(c.language);
    rig.session.WorkingDate = Packed("20240310");
    std::string header, march;
    rig.Then([&] {
      header = Inner(rig, 2);
      // 10 March puts March third in its quarter, k = 2, screen row 17.
      march = Inner(rig, TitleRow(2));
    });
    rig.Keys({27});
    EXPECT_EQ(rig.Calendar(), "") << c.language;
    EXPECT_EQ(header, c.header) << c.language;
    EXPECT_NE(march.find(c.march), std::string::npos) << c.language << ": " << march;
  }
}

// A mark in the header row survives only if no redraw happens. Home from February stays in
// January's quarter, but from August it changes quarter. End from November stays in December's
// quarter, but from February it changes.
TEST(Calendar, HomeAndEndRedrawOnlyWhenTheQuarterChanges) {
  struct Case {
    const char* start;
    KeyCode key;
    bool redrawn;
  } cases[] = {
      {"20240215", key::kHome, false},
      {"20240831", key::kHome, true},
      {"20241115", key::kEnd, false},
      {"20240215", key::kEnd, true},
  };
  for (const Case& c : cases) {
    PopupRig rig;
    rig.session.WorkingDate = Packed(c.start);
    // A mark in the header row: only a redraw writes over it.
    rig.Then([&] {
      rig.console.SetCursor(2, 60);
      rig.console.Write("@");
    });
    rig.Keys({c.key});
    std::string mark;
    // Read when the calendar next waits after Home or End, before Esc closes it.
    rig.Then([&] { mark = rig.Text(2, 60, 1); });
    rig.Keys({27});
    // Runs the queued keys; only the probes' readings matter here.
    rig.Calendar();
    EXPECT_EQ(mark == "@", !c.redrawn) << c.start << " " << c.key;
  }
}

// 15 September 2024 ends a week row, so Right moves the highlight to the first cell of the next
// row.
TEST(Calendar, HighlightFollowsTheDayAndLeavesNoTrace) {
  PopupRig rig;
  rig.session.WorkingDate = Packed("20240915");
  uint8_t old15 = 0, new16 = 0;
  rig.Keys({key::kRight});
  rig.Then([&] {
    old15 = rig.Attribute(20, 78);  // 15, window row 19, column 19
    new16 = rig.Attribute(21, 60);  // 16, first cell of the next week
  });
  rig.Keys({27});
  rig.Calendar();
  // The old day returns to the plain attribute, leaving no highlight behind.
  EXPECT_EQ(old15, test::kHigh);
  EXPECT_EQ(new16, test::kInputColour);
}

// Today is passed in, so fallback cases need no clock. A day past the month's end is cut to the
// last day, and day 0 becomes 1. A month outside 1..12, year 0 or too short a text gives today.
TEST(Calendar, StartDateFromTheWorkingDate) {
  const CalendarDate today{2030, 6, 15};
  struct Case {
    const char* name;
    std::string working;
    CalendarDate want;
  } cases[] = {
      {"a real date", Packed("20240412"), {2024, 4, 12}},
      {"day beyond the month", Packed("20230231"), {2023, 2, 28}},
      {"day 0", Packed("20240400"), {2024, 4, 1}},
      {"empty", "", today},
      {"short", Packed("2024"), today},
      {"month 13", Packed("20241301"), today},
      {"month 0", Packed("20240001"), today},
      {"year 0", Packed("00000101"), today},
      {"all zero", std::string(4, '\x80'), today},
  };
  for (const Case& c : cases) EXPECT_EQ(CalendarStartDate(c.working, today), c.want) << c.name;
}

TEST(Calendar, EmptyWorkingDateStartsToday) {
  PopupRig rig;
  rig.session.WorkingDate.clear();
  // Read on both sides of the calendar run; either date is accepted below.
  const CalendarDate today = TodayByClock();
  rig.Type("F");
  const std::string got = rig.Calendar();
  const CalendarDate after = TodayByClock();
  Formatting fmt = rig.fmt;
  // Midnight may pass between the two readings of the clock.
  EXPECT_TRUE(got == FormatDate(fmt, Language::kCatalan, CalendarDateKey(today), 0, "dma") ||
              got == FormatDate(fmt, Language::kCatalan, CalendarDateKey(after), 0, "dma"))
      << got;
}

// Order AMD with '-' gives year-month-day without leading zeros, padded to ten: "2024-4-12 ".
TEST(Calendar, DateFollowsTheUserDateSettings) {
  PopupRig rig;
  rig.fmt.DateSeparator = '-';
  rig.fmt.DateOrder = "AMD";
  rig.session.WorkingDate = Packed("20240412");
  rig.Type("F");
  EXPECT_EQ(rig.Calendar(), "2024-4-12 ");
}

}  // namespace
}  // namespace vur
