/*
 * Exercises EditLine, the field editor, by queuing keys, clicks and check actions on an InputRig's
 * memory console and then comparing the returned text, 1-based position and ending key, plus what
 * was drawn on screen. Plain fields are driven from tables through RunPlainCases, which sets
 * insert mode and the exit-key table before each edit. Choice fields, set up with SetChoiceList,
 * are driven through RunChoiceCases. Both table runners also require the console not to report
 * Starved once the edit returns.
 */
#include "input/line_editor.h"

#include <gtest/gtest.h>

#include "input/exit_keys.h"
#include "input_rig.h"

namespace vur {
namespace {

using test::InputRig;
using test::kHighlightAttribute;
using test::kInputAttribute;

// Only the parts of an EditResult that the table cases compare: final text, cursor position and
// the key that ended the edit.
struct Result {
  std::string text;
  int16_t position;
  KeyCode key;
};

// Wraps EditLine with the place {row, column, width}. Width 0 gives a single line one cell longer
// than the text, as the drawing test below relies on. Row and column default to the top-left cell.
Result Edit(InputRig& rig, std::string text, int16_t position, int16_t width = 0, int16_t row = 1,
            int16_t column = 1) {
  const EditResult r = EditLine(rig.in, {row, column, width}, std::move(text), position);
  return {r.text, r.position, r.key};
}

// The ending key the tests expect for a click outside the field: the negated column*100+row. For
// example, Click(10, 30) is -(3000 + 10) = -3010.
KeyCode Click(int16_t row, int16_t column) {
  return KeyCode(-(column * 100 + row));
}

// A button-1 release on its own is what the tests use as a click, with no press queued before it.
void PushClick(InputRig& rig, int16_t row, int16_t column) {
  rig.console.Push(InputEvent::Release(1, row, column));
}

struct PlainCase {
  const char* name;
  std::string text;
  int16_t position;
  int16_t width;
  bool insert;
  std::vector<KeyCode> keys;
  std::string wantText;
  int16_t wantPosition;
  KeyCode wantKey;
};

// Each case gets a fresh rig, because an Insert toggle or insert-mode setting from one case must
// not carry into the next. Passing no exitKeys leaves the table empty, and then any unhandled key
// ends the edit.
void RunPlainCases(const std::vector<PlainCase>& cases, const ExitKeyList& exitKeys = {}) {
  for (const auto& c : cases) {
    InputRig rig;
    rig.platform.insertMode = c.insert;
    SetEditKeys(rig.in.keys, {EditKeyCommand::kAdd}, exitKeys);
    rig.Keys(c.keys);
    const Result r = Edit(rig, c.text, c.position, c.width);
    EXPECT_EQ(r.text, c.wantText) << c.name;
    EXPECT_EQ(r.position, c.wantPosition) << c.name;
    EXPECT_EQ(r.key, c.wantKey) << c.name;
    // Guards against a case whose expected key never arrives, which would otherwise leave the
    // editor waiting on an empty queue.
    EXPECT_FALSE(rig.console.Starved()) << c.name;
  }
}

// Insert consumes trailing blanks. "abc   " with x and y typed at 1 becomes "xyabc " at 3, and
// with no trailing blank left, insert types nothing. Delete and backspace shift the tail left and
// pad with a blank. Positions run from 1 to length+1 and are clamped into that range on entry.
// Keys 127 and 255 are not typed but end the edit as themselves.
TEST(LineEditor, TypingAndDeleting) {
  const KeyCode enter = key::kEnter;
  RunPlainCases({
      {"insert pushes the rest right", "abc   ", 1, 0, true, {'x', 'y', enter}, "xyabc ", 3, enter},
      {"insert into a full text does nothing",
       "abcdef",
       2,
       0,
       true,
       {'x', enter},
       "abcdef",
       2,
       enter},
      {"overwrite still types into a full text",
       "abcdef",
       2,
       0,
       false,
       {'x', 'y', enter},
       "axydef",
       4,
       enter},
      {"typing at the end does nothing", "ab", 3, 0, false, {'x', enter}, "ab", 3, enter},
      {"accented byte and blank are typed",
       "    ",
       1,
       0,
       true,
       {0xA4, ' ', 'o', enter},
       "\xa4 o ",
       4,
       enter},
      {"delete closes the gap", "abcd", 2, 0, true, {key::kDelete, enter}, "acd ", 2, enter},
      {"delete at the end does nothing",
       "abcd",
       5,
       0,
       true,
       {key::kDelete, enter},
       "abcd",
       5,
       enter},
      {"backspace deletes before the cursor",
       "abcd",
       3,
       0,
       true,
       {key::kBackspace, enter},
       "acd ",
       2,
       enter},
      {"backspace at the start does nothing",
       "abcd",
       1,
       0,
       true,
       {key::kBackspace, enter},
       "abcd",
       1,
       enter},
      {"ctrl+home clears", "abcd", 3, 0, true, {key::kCtrlHome, enter}, "    ", 1, enter},
      {"ctrl+y clears", "abcd", 3, 0, true, {key::kCtrlY, 'z', enter}, "z   ", 2, enter},
      {"end goes after the last non-blank",
       "ab  ",
       1,
       0,
       true,
       {key::kEnd, enter},
       "ab  ",
       3,
       enter},
      {"end of a blank text is the start",
       "    ",
       3,
       0,
       true,
       {key::kEnd, enter},
       "    ",
       1,
       enter},
      {"home", "abcd", 4, 0, true, {key::kHome, enter}, "abcd", 1, enter},
      {"left stops at the start",
       "abcd",
       2,
       0,
       true,
       {key::kLeft, key::kLeft, enter},
       "abcd",
       1,
       enter},
      {"right stops at the end",
       "ab",
       2,
       0,
       true,
       {key::kRight, key::kRight, enter},
       "ab",
       3,
       enter},
      {"position below 1 and above the end are brought in",
       "ab",
       0,
       0,
       true,
       {enter},
       "ab",
       1,
       enter},
      {"position above the end", "ab", 40, 0, true, {enter}, "ab", 3, enter},
      {"keys 127 and 255 end the edit", "ab", 1, 0, true, {127}, "ab", 1, 127},
      {"255", "ab", 1, 0, true, {255}, "ab", 1, 255},
  });
}

// Blanks and the punctuation shown (comma, semicolon, colon, period) separate words. Ctrl+Left
// lands on a word start and Ctrl+Right on the next word start or the end. When neither can move,
// the edit ends with the arrow key itself. 13 stands in for Enter here.
TEST(LineEditor, WordMoves) {
  RunPlainCases({
      {"left from the end lands on the word",
       " abc",
       5,
       0,
       true,
       {key::kCtrlLeft, 13},
       " abc",
       2,
       13},
      {"left from inside a word", "ab cd", 5, 0, true, {key::kCtrlLeft, 13}, "ab cd", 4, 13},
      {"left from a word start to the previous word",
       "ab, cd",
       5,
       0,
       true,
       {key::kCtrlLeft, 13},
       "ab, cd",
       1,
       13},
      {"left at position 1 ends", "ab", 1, 0, true, {key::kCtrlLeft}, "ab", 1, key::kCtrlLeft},
      {"right over a comma and a blank",
       "ab, cd",
       1,
       0,
       true,
       {key::kCtrlRight, 13},
       "ab, cd",
       5,
       13},
      {"right from the last word to the end",
       "ab cd",
       4,
       0,
       true,
       {key::kCtrlRight, 13},
       "ab cd",
       6,
       13},
      {"right from a delimiter", "a;:.b", 2, 0, true, {key::kCtrlRight, 13}, "a;:.b", 5, 13},
      {"right at the end ends", "ab", 3, 0, true, {key::kCtrlRight}, "ab", 3, key::kCtrlRight},
  });
}

// Up and Down move by the width. Up from 6 gives 2, and down from 5 gives 9, which is length+1. A
// move that would leave the range 1..length+1 ends the edit with that key instead: 6+4=10 exceeds
// 9. Shift+Tab moves like Up and, on the first line, ends the edit reporting Up.
TEST(LineEditor, LinesOfAMultiLineField) {
  // Eight bytes on two lines of four: E is 9.
  RunPlainCases({
      {"up from the second line", "abcdefgh", 6, 4, true, {key::kUp, 13}, "abcdefgh", 2, 13},
      {"up on the first line ends", "abcdefgh", 2, 4, true, {key::kUp}, "abcdefgh", 2, key::kUp},
      {"shift+tab moves up like up",
       "abcdefgh",
       7,
       4,
       true,
       {key::kShiftTab, 13},
       "abcdefgh",
       3,
       13},
      {"shift+tab on the first line ends as up",
       "abcdefgh",
       3,
       4,
       true,
       {key::kShiftTab},
       "abcdefgh",
       3,
       key::kUp},
      {"down to the second line", "abcdefgh", 2, 4, true, {key::kDown, 13}, "abcdefgh", 6, 13},
      {"down may reach the end", "abcdefgh", 5, 4, true, {key::kDown, 13}, "abcdefgh", 9, 13},
      {"down past the end ends", "abcdefgh", 6, 4, true, {key::kDown}, "abcdefgh", 6, key::kDown},
      {"one line as wide as the text: down from 1 goes to the end",
       "abcd",
       1,
       4,
       true,
       {key::kDown, 13},
       "abcd",
       5,
       13},
      {"one line as wide as the text: down elsewhere ends",
       "abcd",
       2,
       4,
       true,
       {key::kDown},
       "abcd",
       2,
       key::kDown},
      {"typing across a line break", "abcd    ", 4, 4, true, {'x', 'y', 13}, "abcxyd  ", 6, 13},
  });
}

// Several keys are translated before they are returned: Tab to Enter, and Ctrl+F4 or Alt+F4 to
// Esc. Anything else unhandled comes back unchanged.
TEST(LineEditor, EndingKeysAreTranslated) {
  RunPlainCases({
      {"tab is enter", "ab", 1, 0, true, {key::kTab}, "ab", 1, key::kEnter},
      {"enter stays enter without end listed",
       "ab",
       1,
       0,
       true,
       {key::kEnter},
       "ab",
       1,
       key::kEnter},
      {"ctrl+f4 is esc", "ab", 1, 0, true, {key::kCtrlF4}, "ab", 1, key::kEsc},
      {"alt+f4 is esc", "ab", 1, 0, true, {key::kAltF4}, "ab", 1, key::kEsc},
      {"any other key ends as it is", "ab", 1, 0, true, {key::kF1}, "ab", 1, key::kF1},
  });
  // Once End appears in the exit-key list, Enter is reported as End.
  RunPlainCases(
      {{"enter is end where end is listed", "ab", 1, 0, true, {key::kEnter}, "ab", 1, key::kEnd}},
      {key::kEsc, key::kEnter, key::kEnd});
}

TEST(LineEditor, ExitKeyTableFiltersAndMaps) {
  // Only Esc and Enter (returning Up) end; F9 is swallowed and typing goes on.
  RunPlainCases(
      {
          {"unlisted key dropped",
           "    ",
           1,
           0,
           true,
           {0x4300, 'a', key::kEsc},
           "a   ",
           2,
           key::kEsc},
          {"listed key mapped", "    ", 1, 0, true, {'b', key::kEnter}, "b   ", 2, key::kUp},
          {"translated before the lookup", "    ", 1, 0, true, {key::kTab}, "    ", 1, key::kUp},
      },
      {key::kEsc, {key::kEnter, key::kUp}});
  // A click outside the field still ends the edit.
  InputRig rig;
  // The table lists only Esc, yet a click outside the field at row 10, column 30 still ends the
  // edit, returning the click code rather than being filtered out.
  SetEditKeys(rig.in.keys, {EditKeyCommand::kAdd}, {key::kEsc});
  PushClick(rig, 10, 30);
  EXPECT_EQ(Edit(rig, "ab", 1).key, Click(10, 30));
}

// Insert flips platform.insertMode itself, not a copy local to the edit. The cursor is 50 in
// insert mode, 100 in overwrite mode and 0 once EditLine returns. The flipped mode then carries
// into the next field.
TEST(LineEditor, InsertToggleLastsForTheRun) {
  InputRig rig;
  rig.platform.insertMode = true;
  std::vector<int16_t> sizes;
  // Queued ahead of Insert, so the first sample shows the cursor as the edit opens, before the
  // toggle takes effect.
  rig.console.PushAction([&] { sizes.push_back(rig.console.CursorSize()); });
  rig.Keys({key::kInsert});
  rig.console.PushAction([&] { sizes.push_back(rig.console.CursorSize()); });
  rig.Keys({'x', key::kEnter});
  Result r = Edit(rig, "abcd", 1);
  EXPECT_EQ(r.text, "xbcd");
  EXPECT_FALSE(rig.platform.insertMode);
  EXPECT_EQ(sizes, (std::vector<int16_t>{50, 100}));
  EXPECT_EQ(rig.console.CursorSize(), 0);

  rig.Keys({'y', key::kEnter});  // the next field starts in overwrite mode
  EXPECT_EQ(Edit(rig, "abcd", 1).text, "ybcd");
}

// Paste drops control bytes, 127 and 255, and trims outer blanks while keeping inner ones. It
// overwrites from the cursor, cuts the result to the cells left in the field and never moves the
// position. For example, "12\t34" at position 2 of "abcdefg" writes 1234 over bcde. Likewise, "
// xyz  " at position 2 of "abc" has room for only xy.
TEST(LineEditor, CopyAndPaste) {
  struct Case {
    const char* name;
    std::string clipboard;
    std::string text;
    int16_t position;
    std::string wantText;
  } cases[] = {
      {"controls dropped", "12\t34", "abcdefg", 2, "a1234fg"},
      {"cut at the end of the field", "  xyz  ", "abc", 2, "axy"},
      {"127 and 255 dropped, inner blanks kept",
       "\x7f"
       "1 \xff"
       "2",
       "abcdef", 1, "1 2def"},
      {"empty clipboard", "", "abc", 2, "abc"},
      {"only blanks and controls", " \r\n ", "abc", 2, "abc"},
      {"at the end nothing fits", "xy", "abc", 4, "abc"},
  };
  for (const auto& c : cases) {
    InputRig rig;
    rig.clipboard.text = c.clipboard;
    rig.Keys({key::kCtrlV, key::kEnter});
    const Result r = Edit(rig, c.text, c.position);
    EXPECT_EQ(r.text, c.wantText) << c.name;
    EXPECT_EQ(r.position, c.position) << c.name;
  }

  InputRig rig;
  // Ctrl+C copies the whole text with its outer blanks trimmed, whatever the cursor position.
  rig.Keys({key::kCtrlC, key::kEnter});
  Edit(rig, "  ab c  ", 1);
  EXPECT_EQ(rig.clipboard.text, "ab c");
}

// For a width-4 field at (3,5), position 6 is row 4, column 5+(6-5)=6. Position 9, just past a
// full second line, stays on row 4 at column 9 rather than wrapping to row 5.
TEST(LineEditor, DrawsInTheInputAttributeAndPlacesTheCursor) {
  struct Case {
    const char* name;
    std::string text;
    int16_t width;
    int16_t position;
    bool insert;
    int16_t cursorRow, cursorColumn, cursorSize;  // screen coordinates
  } cases[] = {
      // Field at row 3, column 5.
      {"start", "abcdefgh", 4, 1, true, 3, 5, 50},
      {"second line", "abcdefgh", 4, 6, false, 4, 6, 100},
      {"end of a full last line stays on it", "abcdefgh", 4, 9, true, 4, 9, 50},
      {"end of a partial last line", "abcdef", 4, 7, true, 4, 7, 50},
      {"end of a single line", "abc", 0, 4, true, 3, 8, 50},
  };
  for (const auto& c : cases) {
    InputRig rig;
    rig.platform.insertMode = c.insert;
    // Runs while the edit waits for Enter, so it sees the live cursor and the input attribute on
    // the field's first cell.
    rig.console.PushAction([&] {
      EXPECT_EQ(rig.console.CursorRow(), c.cursorRow) << c.name;
      EXPECT_EQ(rig.console.CursorColumn(), c.cursorColumn) << c.name;
      EXPECT_EQ(rig.console.CursorSize(), c.cursorSize) << c.name;
      EXPECT_EQ(rig.console.ReadCell(3, 5).attribute, kInputAttribute) << c.name;
    });
    rig.Keys({key::kEnter});
    Edit(rig, c.text, c.position, c.width, 3, 5);
    // Mirrors the width-0 rule, so "abc" draws on one line of four cells.
    const int16_t width = c.width ? c.width : int16_t(c.text.size() + 1);
    const std::string first = c.text.substr(0, std::size_t(width));
    EXPECT_EQ(rig.console.Text(3, 5, int16_t(first.size())), first) << c.name;
    if (c.text.size() > std::size_t(width)) {
      EXPECT_EQ(rig.console.Text(4, 5, int16_t(c.text.size() - std::size_t(width))),
                c.text.substr(std::size_t(width)))
          << c.name;
    }
    // After returning, the editor leaves attribute 0 current and the cursor hidden at the field's
    // first cell.
    EXPECT_EQ(rig.screen.CurrentAttribute, 0) << c.name;  // "h" after
    EXPECT_EQ(rig.console.CursorRow(), 3) << c.name;
    EXPECT_EQ(rig.console.CursorColumn(), 5) << c.name;
    EXPECT_EQ(rig.console.CursorSize(), 0) << c.name;
  }
}

// Width 8 masks seven cells per line with X and leaves the last cell blank, whatever the bytes.
// The ten bytes fill two such lines, and the row below stays blank. Overwrite mode puts s, e, k
// over the first three bytes.
TEST(LineEditor, MaskShowsWidthLessOneCharactersPerLine) {
  InputRig rig;
  SetEditKeys(rig.in.keys, {EditKeyCommand::kMask});
  rig.platform.insertMode = false;
  rig.Keys({'s', 'e', 'k', key::kEnter});
  const Result r = Edit(rig, "0123456789", 1, 8, 2, 3);
  EXPECT_EQ(r.text, "sek3456789");
  EXPECT_EQ(rig.console.Text(2, 3, 8), "XXXXXXX ");
  EXPECT_EQ(rig.console.Text(3, 3, 8), "XXXXXXX ");
  EXPECT_EQ(rig.console.Text(4, 3, 8), std::string(8, ' '));
}

// With row and column 0 the field starts at the cursor. The place returned is window-relative:
// 7-4=3 and 15-9=6. Its width, 4, comes from "abc" plus one.
TEST(LineEditor, RowAndColumnZeroTakeTheCursorsPlace) {
  InputRig rig;
  rig.screen.CurrentWindow = WindowRecord{1, 4, 9, 20, 70};
  rig.console.SetCursor(7, 15);
  rig.Keys({key::kEnter});
  const EditResult r = EditLine(rig.in, {0, 0, 0}, "abc", 1);
  EXPECT_EQ(r.place.row, 3);  // window-relative
  EXPECT_EQ(r.place.column, 6);
  EXPECT_EQ(r.place.width, 4);
  EXPECT_EQ(rig.console.Text(7, 15, 3), "abc");
}

// A click inside the field moves the cursor to that cell. For example, (8,15) is the second line,
// so the position is 4+(15-13)+1=7. A click anywhere outside ends the edit with its click code and
// leaves the position at 3.
TEST(LineEditor, ClicksInAPlainField) {
  // Window with its frame at row 5, column 10; the field at window row 2,
  // column 3 starts on screen row 7, column 13; two lines of four.
  struct Case {
    const char* name;
    int16_t row, column;
    int16_t wantPosition;
    KeyCode wantKey;
  } cases[] = {
      {"first cell", 7, 13, 1, key::kEnter},
      {"second line", 8, 15, 7, key::kEnter},
      {"last cell of the field", 8, 16, 8, key::kEnter},
      {"right of the field", 7, 17, 3, Click(7, 17)},
      {"left of the field", 7, 12, 3, Click(7, 12)},
      {"below the field", 9, 13, 3, Click(9, 13)},
      {"above the field", 6, 13, 3, Click(6, 13)},
  };
  for (const auto& c : cases) {
    InputRig rig;
    rig.screen.CurrentWindow = WindowRecord{1, 5, 10, 20, 60};
    rig.console.Push(InputEvent::Move(c.row, c.column));
    PushClick(rig, c.row, c.column);
    rig.console.PushAction([&] {
      EXPECT_EQ(rig.console.CursorRow(), c.row) << c.name;
      EXPECT_EQ(rig.console.CursorColumn(), c.column) << c.name;
    });
    rig.Keys({key::kEnter});
    const Result r = Edit(rig, "abcdefgh", 3, 4, 2, 3);
    EXPECT_EQ(r.position, c.wantPosition) << c.name;
    EXPECT_EQ(r.key, c.wantKey) << c.name;
  }
}

// A click past the text of a single wide line clamps to length+1, here 4.
TEST(LineEditor, ClickBeyondTheTextOfAWideLineStopsAtTheEnd) {
  InputRig rig;
  PushClick(rig, 1, 9);
  rig.Keys({key::kEnter});
  EXPECT_EQ(Edit(rig, "abc", 1, 10).position, 4);
}

// Options are separated by '|', each being a code, a comma and a description.
const std::string kYesNoOther = "|S,S\xa1|N,No|A,Altres";

struct ChoiceCase {
  const char* name;
  std::string text;
  std::vector<KeyCode> keys;
  std::string wantText;
  KeyCode wantKey;
};

// Every choice edit starts at position 1 in a field at row 2, column 5 with width 0.
void RunChoiceCases(const std::string& options, const std::vector<ChoiceCase>& cases) {
  for (const auto& c : cases) {
    InputRig rig;
    SetChoiceList(rig.in, options);
    rig.Keys(c.keys);
    const Result r = Edit(rig, c.text, 1, 0, 2, 5);
    EXPECT_EQ(r.text, c.wantText) << c.name;
    EXPECT_EQ(r.key, c.wantKey) << c.name;
    EXPECT_FALSE(rig.console.Starved()) << c.name;
  }
}

// Right and space step forward, Left steps back, and both wrap around. Text that matches no code
// shows the first option. A letter jumps to the next option after the current one whose
// description starts with it, ignoring case and wrapping, so the current option is matched last.
// Editing keys are ignored, while vertical moves, Shift+Tab (as Up) and Ctrl+Right end the edit.
TEST(LineEditor, ChoiceFieldSteps) {
  RunChoiceCases(kYesNoOther,
                 {
                     {"right", "N", {key::kRight, 13}, "A", 13},
                     {"right from the last wraps", "A", {key::kRight, 13}, "S", 13},
                     {"left from the first wraps", "S", {key::kLeft, 13}, "A", 13},
                     {"space is next", "S", {' ', ' ', 13}, "A", 13},
                     {"no match starts on the first", "Z", {13}, "S", 13},
                     {"editing keys are ignored",
                      "N",
                      {key::kDelete, key::kBackspace, key::kCtrlY, key::kCtrlHome, key::kCtrlV,
                       key::kHome, key::kEnd, 13},
                      "N",
                      13},
                     {"up ends", "N", {key::kUp}, "N", key::kUp},
                     {"down ends", "N", {key::kDown}, "N", key::kDown},
                     {"shift+tab ends as up", "N", {key::kShiftTab}, "N", key::kUp},
                     {"ctrl+right ends", "N", {key::kCtrlRight}, "N", key::kCtrlRight},
                     {"first letter", "S", {'a', 13}, "A", 13},
                     {"first letter, case and wrap", "A", {'n', 13}, "N", 13},
                     {"first letter finds the current option last", "N", {'n', 13}, "N", 13},
                     {"first letter without a match", "N", {'q', 13}, "N", 13},
                 });
  // Accents fold away for the search; codes longer than one byte.
  RunChoiceCases("|01,\x90xit|02,Entrada|03,alta",
                 {
                     {"accented description", "03", {'e', 13}, "01", 13},
                     {"plain after the accented one", "01", {'E', 13}, "02", 13},
                     {"accented key typed", "02", {0xA0, 13}, "03", 13},
                 });
  // A code shorter than the field is stored padded and found again.
  RunChoiceCases(kYesNoOther, {{"padded code", "N  ", {key::kRight, 13}, "A  ", 13}});
}

// The marks sit one cell either side of a span as wide as the widest description, so eight cells
// from column 4. Ctrl+C copies the description, not the code. On return the marks become blanks
// and the span takes the highlight attribute.
TEST(LineEditor, ChoiceFieldDrawsItsMarksAndClearsThem) {
  InputRig rig;
  SetChoiceList(rig.in, kYesNoOther);
  rig.console.PushAction([&] {
    // Widest description: "Altres", 6 cells, between the marks.
    EXPECT_EQ(rig.console.Text(2, 4, 8), "\x11No    \x10");
    EXPECT_EQ(rig.console.ReadCell(2, 5).attribute, kInputAttribute);
    EXPECT_EQ(rig.console.CursorSize(), 0);
  });
  rig.Keys({key::kRight});
  rig.console.PushAction([&] {
    EXPECT_EQ(rig.console.Text(2, 4, 8),
              "\x11"
              "Altres\x10");
  });
  rig.Keys({key::kCtrlC, key::kEnter});
  Edit(rig, "N", 1, 0, 2, 5);
  EXPECT_EQ(rig.clipboard.text, "Altres");
  EXPECT_EQ(rig.console.Text(2, 4, 8), " Altres ");
  EXPECT_EQ(rig.console.ReadCell(2, 4).attribute, kHighlightAttribute);
}

// A click on the left mark steps back from N to S, and one on the right mark steps forward to A. A
// click on the description leaves N and the edit waits for Enter, while a click outside ends the
// edit with its click code.
TEST(LineEditor, ChoiceFieldClicks) {
  struct Case {
    const char* name;
    int16_t column;
    std::string wantText;
    KeyCode wantKey;
  } cases[] = {
      {"left mark", 4, "S", key::kEnter},
      {"right mark", 11, "A", key::kEnter},
      {"description", 7, "N", key::kEnter},
      {"outside", 12, "N", Click(2, 12)},
  };
  for (const auto& c : cases) {
    InputRig rig;
    SetChoiceList(rig.in, kYesNoOther);
    PushClick(rig, 2, c.column);
    rig.Keys({key::kEnter});
    const Result r = Edit(rig, "N", 1, 0, 2, 5);
    EXPECT_EQ(r.text, c.wantText) << c.name;
    EXPECT_EQ(r.key, c.wantKey) << c.name;
  }
}

TEST(LineEditor, PopupTextArrivesAsTypedKeys) {
  InputRig rig;
  // Stands in for the calculator, so Alt+X yields "42" with no pop-up drawn.
  rig.in.calculatorPopup = [] { return std::string("42"); };
  rig.console.Push(InputEvent::Char('x', kLeftAlt));
  rig.Keys({key::kEnter});
  // No table: the hot key ends this edit and the result goes to the next.
  Result r = Edit(rig, "    ", 1);
  EXPECT_EQ(r.key, key::kAltX);
  r = Edit(rig, "    ", 1);
  EXPECT_EQ(r.text, "42  ");
  EXPECT_EQ(r.key, key::kEnter);

  // With a table that does not list it, the same field receives the text.
  SetEditKeys(rig.in.keys, {EditKeyCommand::kAdd}, {key::kEnter, key::kEsc});
  rig.console.Push(InputEvent::Char('x', kLeftAlt));
  rig.Keys({key::kEnter});
  r = Edit(rig, "    ", 1);
  EXPECT_EQ(r.text, "42  ");
  EXPECT_EQ(r.key, key::kEnter);
}

}  // namespace
}  // namespace vur
