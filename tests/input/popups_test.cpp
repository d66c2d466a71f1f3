// What both pop-ups owe their caller: the screen, exit-key table, attribute
// and cursor given back on either way out, and the result typed as keys
// through the hot keys of key input.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "core/packed_digits.h"
#include "input/exit_keys.h"
#include "input/key_input.h"
#include "popups_rig.h"
#include "screen/window_stack.h"

namespace vur {
namespace {

using test::PopupRig;

// Everything a pop-up must restore: all 25x80 cells, cursor, current attribute and its stack, the
// exit-key table and the current window.
struct Snapshot {
  std::vector<Cell> cells;
  int16_t cursorRow, cursorColumn, cursorSize;
  int16_t attribute;
  std::string attributeStack;
  ExitKeyTable keys;
  WindowRecord window;

  static Snapshot Of(const PopupRig& rig) {
    Snapshot s{{},
               rig.console.CursorRow(),
               rig.console.CursorColumn(),
               rig.console.CursorSize(),
               rig.screen.CurrentAttribute,
               rig.screen.AttributeStack,
               rig.in.keys,
               rig.screen.CurrentWindow};
    // Fixed at 25x80, matching the default PopupRig size this snapshot is used with.
    for (int16_t r = 1; r <= 25; ++r)
      for (int16_t c = 1; c <= 80; ++c) s.cells.push_back(rig.console.ReadCell(r, c));
    return s;
  }
};

void ExpectSame(const Snapshot& a, const Snapshot& b, const std::string& label) {
  EXPECT_TRUE(a.cells == b.cells) << label;
  EXPECT_EQ(a.cursorRow, b.cursorRow) << label;
  EXPECT_EQ(a.cursorColumn, b.cursorColumn) << label;
  EXPECT_EQ(a.cursorSize, b.cursorSize) << label;
  EXPECT_EQ(a.attribute, b.attribute) << label;
  EXPECT_EQ(a.attributeStack, b.attributeStack) << label;
  EXPECT_EQ(a.keys.keys, b.keys.keys) << label;
  // saved is compared as well as keys, so a pop-up that leaves the caller's table marked as saved
  // fails.
  EXPECT_EQ(a.keys.saved, b.keys.saved) << label;
  EXPECT_EQ(a.window, b.window) << label;
}

struct Popup {
  const char* name;
  std::function<std::string(PopupRig&)> run;
  // The keys run through the whole pop-up before the way out is sent, so restoring has something
  // to undo.
  std::vector<KeyCode> keys;  // some moves before the way out
  std::string chosen;         // what F gives after them
};

std::vector<Popup> Popups() {
  return {
      {"calculator",
       [](PopupRig& r) { return r.Calculator(); },
       {'1', '2', '+', '3', '=', key::kLeft, 'C', 'C', '8'},
       "800"},
      {"calendar",
       [](PopupRig& r) { return r.Calendar(); },
       {key::kRight, key::kPgDn, key::kEnd, key::kDown},
       "8/12/2025 "},
  };
}

TEST(Popups, GiveBackScreenKeysAttributeAndCursorOnBothWaysOut) {
  for (const Popup& p : Popups()) {
    // 'F' takes the result and 27 (Esc) leaves with an empty string; both ways out must restore
    // the same state.
    for (KeyCode out : {KeyCode('F'), KeyCode(27)}) {
      PopupRig rig;
      rig.session.WorkingDate = PackDigits("20240930");
      // The caller is a form with its own window, exit keys and colour.
      PushWindow(rig.screen, 3, 5, 12, 40);
      using enum EditKeyCommand;
      // Gives the caller a non-empty exit-key table, so a pop-up that forgets to restore it is
      // caught.
      SetEditKeys(rig.in.keys, {kSave, kEmpty, kAdd}, {key::kEnter, key::kEsc, key::kUp});
      SetAttribute(rig.screen, "+u");
      rig.console.SetCursor(7, 9);
      rig.console.SetCursorSize(50);
      const Snapshot before = Snapshot::Of(rig);

      int16_t sizeInside = -1;
      std::optional<ExitKeyList> insideKeys;
      // Queued before the moves, so it captures the cursor size and exit keys once the pop-up has
      // opened.
      rig.Then([&] {
        sizeInside = rig.console.CursorSize();
        insideKeys = rig.in.keys.keys;
      });
      rig.Keys(p.keys);
      rig.Keys({out});
      const std::string label = std::string(p.name) + (out == 27 ? " Esc" : " F");
      EXPECT_EQ(p.run(rig), out == 27 ? "" : p.chosen) << label;
      ExpectSame(before, Snapshot::Of(rig), label);
      EXPECT_EQ(sizeInside, 0) << label;
      // The calculator wants no exit keys; the calendar lists its ten.
      ASSERT_TRUE(insideKeys) << label;
      // Inside, the calendar lists ten exit keys and the calculator none, checked against the
      // name.
      EXPECT_EQ(insideKeys->size(), std::string(p.name) == "calendar" ? 10u : 0u) << label;
      EXPECT_FALSE(rig.console.Starved()) << label;
    }
  }
}

// Both open on the usual 80 x 24 terminal and on bigger ones, on the bottom
// rows: the calculator's panel ends on the last row, the calendar one row
// above it (on the first 24 rows of a 24- or 25-row screen).
TEST(Popups, OpenOnTheBottomRowsOfAnyConsoleFromEightyByTwentyFour) {
  struct Case {
    int16_t rows, columns;
  } cases[] = {{24, 80}, {25, 80}, {40, 120}, {60, 200}};
  for (const Case& c : cases) {
    const std::string size = std::to_string(c.columns) + "x" + std::to_string(c.rows);
    {
      PopupRig rig(c.rows, c.columns);
      std::string bottom, entry, frameAbove, above;
      rig.Type("2+3=");
      rig.Then([&] {
        bottom = rig.Text(c.rows, 1, 26);
        entry = rig.Text(int16_t(c.rows - 1), 1, 26);
        // Six rows above the bottom are the frame top and five rows of panel. The row above that
        // must still show the background dots.
        frameAbove = rig.Text(int16_t(c.rows - 6), 1, 26);  // above the tape's three lines
        above = rig.Text(int16_t(c.rows - 7), 1, 26);
      });
      rig.Type("F");
      EXPECT_EQ(rig.Calculator(), "500") << size;
      EXPECT_EQ(bottom, test::kBL + std::string(24, test::kH) + test::kBR) << size;
      EXPECT_EQ(entry.substr(22), "5  " + std::string(1, test::kV)) << size;
      EXPECT_EQ(frameAbove, test::kTL + std::string(24, test::kH) + test::kTR) << size;
      EXPECT_EQ(above.substr(1), std::string(25, '.')) << size;  // the screen as it was
      EXPECT_EQ(rig.console.Beeps(), 0) << size;
    }
    {
      PopupRig rig(c.rows, c.columns);
      rig.session.WorkingDate = PackDigits("20240412");
      // The calendar spans 24 rows. On consoles taller than 25 it starts at rows-24, for example
      // 16 on 40 rows, so it ends at row 39, one above the last. On 24 or 25 rows it starts at row
      // 1.
      const int16_t top = c.rows > 25 ? int16_t(c.rows - 24) : int16_t(1);
      std::string frameTop, frameBottom;
      rig.Then([&] {
        frameTop = rig.Text(top, 59, 1);
        frameBottom = rig.Text(int16_t(top + 23), 80, 1);
      });
      rig.Keys({key::kRight, 'F'});
      EXPECT_EQ(rig.Calendar(), "13/4/2024 ") << size;
      EXPECT_EQ(frameTop, std::string(1, test::kTL)) << size;
      EXPECT_EQ(frameBottom, std::string(1, test::kBR)) << size;
    }
  }
}

TEST(Popups, TooSmallAConsoleOpensNothingAndBeeps) {
  for (const Popup& p : Popups()) {
    // Each size is smaller than 80x24 in one dimension.
    for (const auto& [rows, columns] : {std::pair<int16_t, int16_t>{20, 60}, {23, 80}, {24, 79}}) {
      const std::string label =
          std::string(p.name) + " " + std::to_string(columns) + "x" + std::to_string(rows);
      PopupRig rig;
      // A console of its own, while the rig supplies the session, platform and formatting.
      MemoryConsole small(rows, columns);
      Screen screen{small, rig.session};
      Input in{screen, rig.platform};
      small.PushText("2+3=F");
      const std::string got = std::string(p.name) == "calendar"
                                  ? CalendarPopup(in, rig.fmt, rig.session)
                                  : CalculatorPopup(in, rig.fmt, rig.session);
      EXPECT_EQ(got, "") << label;
      // All five queued keys are still pending, so the pop-up returned before reading anything.
      EXPECT_EQ(small.Pending(), 5u) << label;  // no key was read
      EXPECT_EQ(small.Beeps(), 1) << label;
      EXPECT_FALSE(in.keys.saved) << label;
    }
  }
}

// The program wires the pop-ups into key input; their text comes back as
// keystrokes after the hot key itself.
TEST(Popups, HotKeysTypeTheResultIntoTheCaller) {
  struct Case {
    const char* name;
    KeyCode hotKey;
    std::vector<KeyCode> inside;
    std::string typed;
  } cases[] = {
      {"calculator", key::kAltX, {'2', '+', '3', '=', 'F'}, "500"},
      {"calculator again inside", key::kAltX, {'2', key::kAltX, '+', '3', '=', key::kAltF}, "500"},
      {"calendar", key::kAltC, {key::kRight, 'f'}, "13/4/2024 "},
      {"calendar again inside", key::kAltC, {key::kAltC, key::kLeft, 'F'}, "11/4/2024 "},
      {"calendar left with Esc", key::kAltC, {key::kRight, 27}, ""},
  };
  for (const Case& c : cases) {
    PopupRig rig;
    rig.session.WorkingDate = PackDigits("20240412");
    int calculators = 0, calendars = 0;
    rig.in.calculatorPopup = [&] {
      ++calculators;
      return CalculatorPopup(rig.in, rig.fmt, rig.session);
    };
    rig.in.calendarPopup = [&] {
      ++calendars;
      return CalendarPopup(rig.in, rig.fmt, rig.session);
    };
    rig.Keys({c.hotKey});
    rig.Keys(c.inside);
    rig.Type("z");

    // The hot key itself arrives first, and the pop-up's result follows as typed keys.
    EXPECT_EQ(WaitKey(rig.in), c.hotKey) << c.name;
    std::string typed;
    // Reads until the trailing z, so typed holds exactly what the pop-up returned.
    for (;;) {
      const KeyCode key = WaitKey(rig.in);
      if (key == 'z') break;
      typed.push_back(char(key));
    }
    EXPECT_EQ(typed, c.typed) << c.name;
    // A hot key pressed inside an open pop-up opens no second one, and both open counters are back
    // to 0 afterwards.
    EXPECT_EQ(calculators + calendars, 1) << c.name;
    EXPECT_EQ(rig.in.CalculatorOpen, 0) << c.name;
    EXPECT_EQ(rig.in.CalendarOpen, 0) << c.name;
    EXPECT_FALSE(rig.console.Starved()) << c.name;
  }
}

}  // namespace
}  // namespace vur
