/*
 * Tests the calculator popup in layers. CalculatorKey is pure arithmetic on a CalculatorState.
 * PopupRig draws the panel on a 25-row screen. F hands back a result, and the VURCALC.TMP state
 * file keeps the calculation between openings. Rig tests type keys and use Then to capture screen
 * text after the keys so far, and they end with F or Esc before Calculator() returns the result.
 * The saved state is then read back with LoadCalculatorState or compared as file text. Reading
 * falls back to start values one field at a time, so damaged files still open.
 */
#include "input/calculator_state_file.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "popups_rig.h"

namespace vur {
namespace {

using test::PopupRig;

// The entry line of a panel at column 1 showing `shown` right-aligned.
std::string EntryRow(const std::string& shown) {
  // 22 right-aligned cells, two blanks and both frame bars make the panel's 26-cell width.
  return test::kV + std::string(22 - shown.size(), ' ') + shown + "  " + test::kV;
}

// Same 26 cells, with the tape line's operation in the last inner cell.
std::string TapeRow(const std::string& shown, char op) {
  return test::kV + std::string(22 - shown.size(), ' ') + shown + " " + op + test::kV;
}

// 24 horizontal bars between the two corners, matching the 26-cell rows.
std::string Box(char left, char right) {
  return left + std::string(24, test::kH) + right;
}

// The arithmetic alone: keys in, state out, no screen and no file.
CalculatorStep RunKeys(CalculatorState state, const std::vector<KeyCode>& keys) {
  // Each step's state moves into the next call, so only the last key's exit is returned.
  CalculatorStep step{std::move(state)};
  for (KeyCode k : keys) step = CalculatorKey(std::move(step.state), k);
  return step;
}

// Every character becomes its own key code.
std::vector<KeyCode> Typed(std::string_view text) {
  return std::vector<KeyCode>(text.begin(), text.end());
}

// firstTapeLine is the position of the oldest shown tape line, and the newest sits at 22. "2+3="
// adds three lines, so the first is 20, and 23 means an empty tape. The result is the value in
// hundredths: 5 gives "500" and 220 gives "22000". Division by zero leaves no result line and an
// empty result. In "third clear" the tape counts as empty, yet its last slot still holds "2 +".
TEST(CalculatorArithmetic, KeysGiveStateTapeAndExit) {
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
    std::vector<TapeLine> newestTape;  // the last lines of the tape, oldest first
    int16_t firstTapeLine;
    std::string result;
    CalculatorExit exit;
  } cases[] = {
      {"sum",
       Typed("2+3="),
       {{2, false, 0, '+'}, {3, false, 0, '='}, {5, false, 0, ' '}},
       20,
       "500",
       CalculatorExit::kStay},
      {"percent of a sum",
       Typed("200+10%="),
       {{200, false, 0, '+'}, {10, false, 0, '%'}, {20, false, 0, '='}, {220, false, 0, ' '}},
       19,
       "22000",
       CalculatorExit::kStay},
      {"rounding to cents",
       Typed("2.3451R"),
       {{2.35, true, 2, 'R'}},
       22,
       "235",
       CalculatorExit::kStay},
      {"division by zero",
       Typed("1/0="),
       {{1, false, 0, '/'}, {0, false, 0, '='}},
       21,
       "",
       CalculatorExit::kStay},
      {"third clear empties the tape",
       Typed("2+5CCC"),
       {{2, false, 0, '+'}},
       23,
       "0",
       CalculatorExit::kStay},
      {"F takes the result", Typed("7F"), {}, 23, "700", CalculatorExit::kTakeResult},
      {"Alt+F takes it too", {'7', key::kAltF}, {}, 23, "700", CalculatorExit::kTakeResult},
      {"Esc leaves", {'7', key::kEsc}, {}, 23, "700", CalculatorExit::kLeave},
  };
  for (const Case& c : cases) {
    const CalculatorStep step = RunKeys({}, c.keys);
    const CalculatorState& s = step.state;
    EXPECT_EQ(s.firstTapeLine, c.firstTapeLine) << c.name;
    // Compares only as many of the tape's last lines as the case lists.
    const std::vector<TapeLine> newest(s.tape.end() - std::ptrdiff_t(c.newestTape.size()),
                                       s.tape.end());
    EXPECT_EQ(newest, c.newestTape) << c.name;
    EXPECT_EQ(CalculatorResult(s), c.result) << c.name;
    EXPECT_EQ(step.exit, c.exit) << c.name;
  }
}

// The column wraps between 1 and kCalculatorLastColumn in both directions. Ctrl+Left from the last
// column lands one column to the left.
TEST(CalculatorArithmetic, PanelColumnWrapsWithinEightyColumns) {
  CalculatorState start;
  EXPECT_EQ(CalculatorKey(start, key::kLeft).state.panelColumn, kCalculatorLastColumn);
  start.panelColumn = kCalculatorLastColumn;
  EXPECT_EQ(CalculatorKey(start, key::kRight).state.panelColumn, 1);
  EXPECT_EQ(CalculatorKey(start, key::kCtrlLeft).state.panelColumn, kCalculatorLastColumn - 1);
}

// Each case types into a fresh rig and captures entry row 24 before F. The entry uses "'" as the
// decimal point and "." to group thousands. The result is the value in hundredths without a point,
// for example 1/3 shows 0'333333333333333 and hands back 33.3333333333333. Backspace removes the
// last typed character, the point included: "12.3\b" still shows "12'".
TEST(Calculator, KeyScriptsGiveTheEntryLineAndTheResult) {
  struct Case {
    const char* keys;
    const char* entry;   // the value on the entry line before F
    const char* result;  // what F hands back
  } cases[] = {
      {"2+3=", "5", "500"},
      {"200+10%", "20", "2000"},  // still typing: the entry is the value on show
      {"200+10%=", "220", "22000"},
      {"1/3=", "0'333333333333333", "33.3333333333333"},
      {"10/4=", "2'5", "250"},
      {"2.3449R", "2'34", "234"},
      {"2.3451R", "2'35", "235"},
      {"1/8=r", "0'12", "12"},  // a half cent goes to the even neighbour
      {"3/8=R", "0'38", "38"},
      {"0.125", "0'125", "12.5"},
      {"7", "7", "700"},
      {"12.5", "12'5", "1250"},
      {"0.0001", "0'0001", "0.01"},
      {"1234567*1000=", "1.234.567.000", "123456700000"},
      {"0.1+0.2=", "0'3", "30"},
      {"5-8=", "-                    3", "300"},  // the sign is not carried
      {"5T3", "-                   53", "5300"},
      {"12.34\b", "12'3", "1230"},
      {"12.3\b", "12'", "1200"},
      {"12.3\b\b", "12", "1200"},
      {"12.3\b\b\b\b", "0", "0"},
      {"2+3\r", "5", "500"},
      {"2+3=\r=", "5", "500"},  // Enter and = with nothing typed are ignored
      {"6*7=/2=", "21", "2100"},
      {"2+3.456R=", "5'46", "546"},  // R rounds the operand, not the pending sum
      {"2+3.456+R", "5'46", "546"},
      {"2.5+5C", "2'5", "250"},  // the entry goes, the total stays as it was
      {"2+5C4=", "6", "600"},
      {"2+5CC", "0", "0"},
      {"2+5CC3=", "3", "300"},
      {"xyz?!", "0", "0"},
  };
  for (const Case& c : cases) {
    PopupRig rig;
    rig.Type(c.keys);
    std::string entry;
    rig.Then([&] { entry = rig.Text(24, 1, 26); });
    rig.Type("F");
    EXPECT_EQ(rig.Calculator(), c.result) << c.keys;
    EXPECT_EQ(entry, EntryRow(c.entry)) << c.keys;
    EXPECT_FALSE(rig.console.Starved()) << c.keys;
  }
}

// The rig's screen holds each row's letter at column 1 (row 18 is 'R') and dots after it.
// Capturing 27 cells therefore shows the screen's own '.' right after the panel. With three tape
// lines, the panel runs from row 19 to row 25: frame, tape, tee, entry, frame.
TEST(Calculator, TapeAndFrame) {
  PopupRig rig;
  rig.Type("2+3=");
  std::vector<std::string> rows;
  rig.Then([&] {
    for (int16_t r = 1; r <= 25; ++r) rows.push_back(rig.Text(r, 1, 27));
  });
  rig.Type("2.3449R");
  std::vector<std::string> after;
  // After "2.3449R" there are four tape lines, so the top frame rises one row to 18 and the R line
  // sits at row 22.
  rig.Then([&] {
    for (int16_t r = 18; r <= 23; ++r) after.push_back(rig.Text(r, 1, 26));
  });
  rig.Keys({27});
  EXPECT_EQ(rig.Calculator(), "");

  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[17], "R" + std::string(26, '.'));  // above the panel: the screen as it was
  EXPECT_EQ(rows[18], Box(test::kTL, test::kTR) + ".");
  EXPECT_EQ(rows[19], TapeRow("2", '+') + ".");
  EXPECT_EQ(rows[20], TapeRow("3", '=') + ".");
  EXPECT_EQ(rows[21], TapeRow("5", ' ') + ".");
  EXPECT_EQ(rows[22], Box(test::kTeeL, test::kTeeR) + ".");
  EXPECT_EQ(rows[23], EntryRow("5") + ".");
  EXPECT_EQ(rows[24], Box(test::kBL, test::kBR) + ".");

  EXPECT_EQ(after[0], Box(test::kTL, test::kTR));
  EXPECT_EQ(after[1], TapeRow("2", '+'));
  EXPECT_EQ(after[4], TapeRow("2'34", 'R'));
  EXPECT_EQ(after[5], Box(test::kTeeL, test::kTeeR));
}

// Twelve "n+" give 12 lines, "1=" gives 2 more, and ten "5R" reach 24. The tape keeps the newest
// 22 and shows 21 of them, rows 2 to 22, under the top frame on row 1.
TEST(Calculator, TapeKeepsTheLast22LinesAndShows21) {
  PopupRig rig;
  for (int i = 1; i <= 12; ++i) rig.Type(std::to_string(i) + "+");  // 12 lines
  rig.Type("1=");                                                   // 2 more: 14
  for (int i = 0; i < 10; ++i) rig.Type("5R");                      // 24 in all
  std::string top, second, newest;
  rig.Then([&] {
    top = rig.Text(1, 1, 26);
    second = rig.Text(2, 1, 26);
    newest = rig.Text(22, 1, 26);
  });
  rig.Keys({27});
  rig.Calculator();
  EXPECT_EQ(top, Box(test::kTL, test::kTR));
  // Lines 1 and 2 of 24 are gone, line 3 is kept unseen: the 4th shows first.
  EXPECT_EQ(second, TapeRow("4", '+'));
  EXPECT_EQ(newest, TapeRow("5'00", 'R'));
  const CalculatorState s = LoadCalculatorState(rig.session);
  EXPECT_EQ(s.firstTapeLine, 2);
  EXPECT_EQ(s.tape[1].value, 3);
  EXPECT_EQ(s.tape[1].operation, '+');
}

// With the tape empty the panel is three rows, 23 to 25, and the rows above it show the screen
// again.
TEST(Calculator, ThirdClearEmptiesTheTape) {
  PopupRig rig;
  rig.Type("2+5CCC");
  std::vector<std::string> rows;
  rig.Then([&] {
    for (int16_t r = 19; r <= 24; ++r) rows.push_back(rig.Text(r, 1, 26));
  });
  rig.Keys({27});
  rig.Calculator();
  EXPECT_EQ(rows[0], "S" + std::string(25, '.'));
  EXPECT_EQ(rows[2], "U" + std::string(25, '.'));  // the frame above the tape is gone
  EXPECT_EQ(rows[3], "V" + std::string(25, '.'));  // and so is the tape line "2 +"
  EXPECT_EQ(rows[4], Box(test::kTL, test::kTR));
  EXPECT_EQ(rows[5], EntryRow("0"));
  EXPECT_EQ(LoadCalculatorState(rig.session).firstTapeLine, kTapeEmpty);
}

// Each case makes a non-finite value, either with = or with a following operator. The entry then
// shows ERROR, and every key but C is ignored until C clears it to 0; a new calculation afterwards
// works.
TEST(Calculator, NonFiniteResultShowsAnErrorUntilCleared) {
  struct Case {
    const char* keys;
  } cases[] = {{"1/0="}, {"0/0="}, {"1/0+"}, {"9/0*"}};
  for (const Case& c : cases) {
    PopupRig rig;
    rig.Type(c.keys);
    std::string entry, afterDigits, cleared;
    rig.Then([&] { entry = rig.Text(24, 1, 26); });
    rig.Type("12+");  // ignored while the error shows
    rig.Then([&] { afterDigits = rig.Text(24, 1, 26); });
    rig.Type("C");
    rig.Then([&] { cleared = rig.Text(24, 1, 26); });
    rig.Type("2+3=F");
    EXPECT_EQ(rig.Calculator(), "500") << c.keys;
    EXPECT_EQ(entry, EntryRow("ERROR")) << c.keys;
    EXPECT_EQ(afterDigits, EntryRow("ERROR")) << c.keys;
    EXPECT_EQ(cleared, EntryRow("0")) << c.keys;
    EXPECT_FALSE(rig.console.Starved()) << c.keys;
  }
}

// After an error, F hands back nothing and the saved current, total and pending are zero. The tape
// still holds "1 /" at 21 and "0 =" at 22.
TEST(Calculator, ErrorGivesNoResultAndIsNotKept) {
  PopupRig rig;
  rig.Type("1/0=F");
  EXPECT_EQ(rig.Calculator(), "");
  const CalculatorState s = LoadCalculatorState(rig.session);
  EXPECT_EQ(s.current, 0);
  EXPECT_EQ(s.total, 0);
  EXPECT_EQ(s.pending, 0);
  EXPECT_EQ(s.tape[22].value, 0);  // the operand line "0 =" is on the tape
  EXPECT_EQ(s.tape[22].operation, '=');
  EXPECT_EQ(s.tape[21].value, 1);
}

// Twenty nines go past the mask's places, so the entry falls back to a plain digit string. As a
// double they round to 1e20, which has 21 digits. More nines are refused before the value stops
// being finite. By then it is too wide even for the plain form, so the inner 22 cells show all
// '!'.
TEST(Calculator, ValuesBeyondTheMaskShowItsOverflowForm) {
  PopupRig rig;
  rig.Type("99999999999999999999");  // 20 digits: more than the mask's 16 places
  std::string entry;
  rig.Then([&] { entry = rig.Text(24, 2, 22); });
  rig.Type(std::string(400, '9'));  // past what a double holds: digits are refused
  std::string huge;
  rig.Then([&] { huge = rig.Text(24, 2, 22); });
  rig.Keys({27});
  EXPECT_EQ(rig.Calculator(), "");
  // The plain number, 21 digits, right-aligned (its last digits are the double's).
  EXPECT_EQ(entry.substr(0, 17), " 1000000000000000");
  EXPECT_EQ(entry.find_first_not_of("0123456789 "), std::string::npos) << entry;
  EXPECT_EQ(huge, std::string(22, '!'));
  const CalculatorState s = LoadCalculatorState(rig.session);
  EXPECT_TRUE(std::isfinite(s.current));
}

// Esc hands back nothing but saves the pending "2+", so reopening and typing "3=F" gives 500. The
// "2 +" line is at position 20.
TEST(Calculator, EscReturnsNothingAndKeepsTheCalculation) {
  PopupRig rig;
  rig.Type("2+");
  rig.Keys({27});
  EXPECT_EQ(rig.Calculator(), "");
  rig.Type("3=F");
  EXPECT_EQ(rig.Calculator(), "500");
  const CalculatorState s = LoadCalculatorState(rig.session);
  EXPECT_EQ(s.firstTapeLine, 20);
  EXPECT_EQ(s.tape[20].operation, '+');
}

// Columns run from 1 to 55, and 55 + 26 - 1 = 80 is the screen's last column. Moving past either
// edge wraps. After each move the bottom frame must be on row 25, and the cells just left and
// right of the panel must be the rig's screen again: 'Y' at column 1 of row 25, '.' elsewhere.
TEST(Calculator, PanelMovesAndWrapsAtTheEdges) {
  struct Case {
    int16_t start;
    std::vector<KeyCode> keys;
    int16_t column;
  } cases[] = {
      {1, {key::kLeft}, 55},
      {55, {key::kRight}, 1},
      {1, {key::kCtrlLeft}, 55},
      {55, {key::kCtrlRight}, 1},
      {10, {key::kRight}, 11},
      {10, {key::kLeft}, 9},
      {54, {key::kRight, key::kRight}, 1},
  };
  for (const Case& c : cases) {
    PopupRig rig;
    CalculatorState start;
    start.panelColumn = c.start;
    // Saved first, so the popup opens at the case's start column.
    ASSERT_TRUE(SaveCalculatorState(rig.session, start));
    rig.Keys(c.keys);
    std::string bottom, before, after;
    rig.Then([&] {
      bottom = rig.Text(25, c.column, 26);
      before = c.column > 1 ? rig.Text(25, int16_t(c.column - 1), 1) : "";
      after = c.column < 55 ? rig.Text(25, int16_t(c.column + 26), 1) : "";
    });
    rig.Keys({27});
    rig.Calculator();
    EXPECT_EQ(bottom, Box(test::kBL, test::kBR)) << c.start;
    // The cells the panel left are the screen's own again.
    EXPECT_EQ(before, c.column > 1 ? (c.column == 2 ? "Y" : ".") : "") << c.start;
    EXPECT_EQ(after, c.column < 55 ? "." : "") << c.start;
    EXPECT_EQ(LoadCalculatorState(rig.session).panelColumn, c.column) << c.start;
  }
}

TEST(Calculator, StateFileText) {
  PopupRig rig;
  rig.Type("2+3=1.5*");
  rig.Keys({27});
  rig.Calculator();
  // The header is panel column, first tape line, current and total. The third line holds the
  // quoted lastKey and pending. Then come 22 tape lines of value, flag, decimals and quoted
  // operation, where a true flag is written -1, as the 1.5 line shows.
  std::string want =
      "1,19,1.5,1.5\r\n"
      "0,0,-1,1\r\n"
      "\"*\",\"*\"\r\n";
  for (int i = 1; i <= 18; ++i) want += "0,0,0,\" \"\r\n";
  want +=
      "2,0,0,\"+\"\r\n"
      "3,0,0,\"=\"\r\n"
      "5,0,0,\" \"\r\n"
      "1.5,-1,1,\"*\"\r\n";
  EXPECT_EQ(testing::ReadWholeFile(rig.folder.path / "VURCALC.TMP"), want);
}

// Values travel as text, so the text written back must match. Doubles keep about 15 significant
// digits, hence the 1e6 tolerance on a total near 1e20.
TEST(Calculator, StateRoundTrip) {
  CalculatorState s;
  s.panelColumn = 37;
  s.firstTapeLine = 5;
  s.current = 1.0 / 3;
  s.total = -1.23456789012345e20;
  s.cleared = false;
  s.typing = true;
  s.hasPoint = true;
  s.decimals = 15;
  s.lastKey = '/';
  s.pending = '-';
  s.tape[5] = {1e-7, true, 7, '%'};
  s.tape[6] = {-42, false, 0, ','};
  s.tape[22] = {123456789012345, false, 0, ' '};
  const CalculatorState back = ReadCalculatorState(CalculatorStateText(s));
  EXPECT_EQ(CalculatorStateText(back), CalculatorStateText(s));
  // Equal to 15 significant digits.
  EXPECT_NEAR(back.current, s.current, 1e-15);
  EXPECT_NEAR(back.total, s.total, 1e6);
  EXPECT_EQ(back.tape[5], s.tape[5]);
  EXPECT_EQ(back.tape[6], s.tape[6]);
  EXPECT_EQ(back.tape[22], s.tape[22]);
  EXPECT_EQ(back.lastKey, '/');
  EXPECT_EQ(back.pending, '-');
  EXPECT_EQ(back.panelColumn, 37);
  EXPECT_EQ(back.firstTapeLine, 5);
  EXPECT_EQ(back.decimals, 15);
  EXPECT_TRUE(back.typing);
  EXPECT_FALSE(back.cleared);
}

// Every field falls back on its own. Out-of-range numbers move to the nearest bound (99 to 55, 0
// to 2, -5 to 1, 40 to 23), fractions round (3.6 to 4), and non-finite or unreadable values become
// the start value. A hex prefix is not taken, while "+7" is. In the unterminated quote case, the
// fields before the quote are kept.
TEST(Calculator, DamagedStateFilesStartClean) {
  const CalculatorState clean;
  struct Case {
    const char* name;
    std::string bytes;
    int16_t panel, first;
    double current, total;
    int16_t decimals;
  } cases[] = {
      {"empty", "", 1, 23, 0, 0, 0},
      {"garbage", "\xff\xfe\x01garbage\x1a", 1, 23, 0, 0, 0},
      {"out of range", "99,0,nan,inf\r\n-1,1,1,30000\r\n", 55, 2, 0, 0, 99},
      {"below range", "-5,40,1e400,-1e400\r\n", 1, 23, 0, 0, 0},
      {"fractions", "3.6,10.2,1.5\r\n", 4, 10, 1.5, 0, 0},
      {"blank fields", ",,,\r\n,,,\r\n", 1, 23, 0, 0, 0},
      {"hexadecimal and words", "0x10,TWELVE,-infinity,+7\r\n", 1, 23, 0, 7, 0},
      {"unterminated quote", "2,20,1,2\r\n0,0,0,0\r\n\"+", 2, 20, 1, 2, 0},
      {"exponents", "1,23,1.5E+3,-2E-05\r\n", 1, 23, 1500, -2e-5, 0},
  };
  for (const Case& c : cases) {
    const CalculatorState s = ReadCalculatorState(c.bytes);
    EXPECT_EQ(s.panelColumn, c.panel) << c.name;
    EXPECT_EQ(s.firstTapeLine, c.first) << c.name;
    EXPECT_EQ(s.current, c.current) << c.name;
    EXPECT_EQ(s.total, c.total) << c.name;
    EXPECT_EQ(s.decimals, c.decimals) << c.name;
    for (const TapeLine& t : s.tape) EXPECT_TRUE(std::isfinite(t.value)) << c.name;
  }
  // Start values where nothing was read.
  const CalculatorState partial = ReadCalculatorState("3,10\r\n");
  EXPECT_EQ(partial.panelColumn, 3);
  EXPECT_EQ(partial.firstTapeLine, 10);
  EXPECT_EQ(partial.cleared, clean.cleared);
  EXPECT_EQ(partial.tape, clean.tape);
}

TEST(Calculator, OpensOnAMissingOrDamagedFileAndWritesItBack) {
  struct Case {
    const char* name;
    const char* bytes;  // nullptr: no file
  } cases[] = {{"missing", nullptr}, {"damaged", "\x01\x02,\"\r\n\xff,,nan"}};
  for (const Case& c : cases) {
    PopupRig rig;
    if (c.bytes) rig.folder.Write("VURCALC.TMP", c.bytes);
    std::string entry;
    rig.Then([&] { entry = rig.Text(24, 1, 26); });
    rig.Type("4*5=F");
    EXPECT_EQ(rig.Calculator(), "2000") << c.name;
    EXPECT_EQ(entry, EntryRow("0")) << c.name;
    const std::string text = testing::ReadWholeFile(rig.folder.path / "VURCALC.TMP");
    EXPECT_EQ(text.substr(0, 12), "1,20,20,20\r\n") << c.name;
  }
}

// A terminal folder that does not exist still lets F give the result, and the folder is not
// created.
TEST(Calculator, UnwritableTerminalFolderStillGivesTheResult) {
  PopupRig rig;
  rig.session.TerminalFolder = rig.folder.Suite() + "missing\\";
  rig.Type("2+3=F");
  EXPECT_EQ(rig.Calculator(), "500");
  EXPECT_FALSE(std::filesystem::exists(rig.folder.path / "missing"));
}

// The state file lies in the terminal folder: a link planted in its place is
// replaced, never written through, and the file is its user's alone.
TEST(Calculator, StateFileReplacesALinkAndIsPrivate) {
  PopupRig rig;
  const std::filesystem::path target = rig.folder.path / "someone_elses_file";
  // What a state file would hold, so reading it through the link would show.
  std::ofstream(target, std::ios::binary) << "1,23,77,77\r\n";
  std::filesystem::create_symlink(target, rig.folder.path / "VURCALC.TMP");
  std::string entry;
  rig.Then([&] { entry = rig.Text(24, 1, 26); });
  rig.Type("2+3=F");
  EXPECT_EQ(rig.Calculator(), "500");
  EXPECT_EQ(entry, EntryRow("0"));  // the link is not read either
  EXPECT_EQ(testing::ReadWholeFile(target), "1,23,77,77\r\n");
  const std::filesystem::path state = rig.folder.path / "VURCALC.TMP";
  EXPECT_FALSE(std::filesystem::is_symlink(state));
  EXPECT_EQ(testing::ReadWholeFile(state).substr(0, 10), "1,20,5,5\r\n");
  // Every group and other permission bit must be clear, leaving only owner read and write.
  EXPECT_EQ(std::filesystem::status(state).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(Calculator, ResultText) {
  struct Case {
    double value;
    int16_t decimals;
    bool typing;
    const char* want;
  } cases[] = {
      {7, 0, true, "700"},       {12.5, 1, true, "1250"},
      {0.125, 3, true, "12.5"},  {0, 0, false, "0"},
      {0.05, 2, false, "5"},     {0.001, 3, true, "0.1"},
      {-12.5, 1, false, "1250"}, {1e20, 0, false, "10000000000000000000000"},
      {2.3456, 0, false, "235"},  // a total with more decimals than shown is rounded
  };
  for (const Case& c : cases) {
    CalculatorState s;
    s.typing = c.typing;
    (c.typing ? s.current : s.total) = c.value;
    s.hasPoint = c.decimals > 0;
    s.decimals = c.decimals;
    EXPECT_EQ(CalculatorResult(s), c.want) << c.value;
  }
  CalculatorState error;
  error.error = true;
  EXPECT_EQ(CalculatorResult(error), "");
}

// Every mask is 22 characters, the entry's inner width. As decimals grow, the integer places and
// their grouping commas shrink, and a point with no decimals still takes one place.
TEST(Calculator, Masks) {
  EXPECT_EQ(CalculatorMask(false, 0), "-Z,ZZZ,ZZZ,ZZZ,ZZZ,ZZ9");
  EXPECT_EQ(CalculatorMask(true, 2), "-ZZ,ZZZ,ZZZ,ZZZ,ZZ9.99");
  EXPECT_EQ(CalculatorMask(true, 0), "-,ZZZ,ZZZ,ZZZ,ZZZ,ZZ9.");
  EXPECT_EQ(CalculatorMask(true, 15), "-Z,ZZ9.999999999999999");
}

}  // namespace
}  // namespace vur
