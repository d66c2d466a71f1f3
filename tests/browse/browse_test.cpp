// The browse lookup over real property files: the window, the lines made as
// the operator scrolls, the line file, the keys, the choice and what the
// lookup leaves behind.
#include "browse/browse.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "browse/line_file.h"
#include "tests/browse/browse_rig.h"

namespace vur {
namespace {

using browse_test::BrowseRig;
using browse_test::PropertyLookup;

// "001  FINCA 1" padded to the window's width.
std::string Shown(int code, int16_t width = 36) {
  // Takes the last three digits of 1000 + code, so code 7 gives "1007" and then "007", and code 23
  // gives "023", which matches the three-digit code column the lookup shows for codes below 1000.
  std::string digits = std::to_string(1000 + code).substr(1);
  std::string line = digits + "  FINCA " + std::to_string(code);
  // Pads with blanks (or cuts) to the window's inside width, because Look keeps trailing blanks
  // and the rows are compared whole.
  line.resize(std::size_t(width), ' ');
  return line;
}

// The rows of a window showing the numbered properties top.. up to last.
std::vector<std::string> PageFrom(int top, int last, int rows, int16_t width = 36) {
  // Rows whose property would come after `last` are blank: PageFrom(21, 23, 5) gives 021, 022, 023
  // and two blank rows, and PageFrom(1, 0, 5) gives five blank rows, the empty list.
  std::vector<std::string> page;
  for (int r = 0; r < rows; ++r)
    page.push_back(top + r <= last ? Shown(top + r, width) : std::string(std::size_t(width), ' '));
  return page;
}

// Appends n copies of k after the keys already given, so Repeat(up, 5, Repeat(down, 5)) is five
// Downs followed by five Ups.
std::vector<KeyCode> Repeat(KeyCode k, int n, std::vector<KeyCode> keys = {}) {
  keys.insert(keys.end(), std::size_t(n), k);
  return keys;
}

// Keeps a's keys first, then b's, which is the order they are pushed to the console.
std::vector<KeyCode> Then(std::vector<KeyCode> a, const std::vector<KeyCode>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(BrowseLookup, AnEmptyListOpensTheWindowAndEnterChoosesNothing) {
  struct Case {
    const char* name;
    int records;
    std::string startKey;
  };
  // Two ways to an empty list: a file with no records, or three records and a start key the case
  // calls past the last, so reading begins beyond every record.
  for (const Case& c : {Case{"empty file", 0, ""}, Case{"start key past the last", 3, "\x99"}}) {
    SCOPED_TRACE(c.name);
    BrowseRig rig(std::string("empty_") + std::to_string(c.records));
    const LookupDef def = PropertyLookup(5);
    rig.Define({def});
    ASSERT_EQ(rig.OpenPropertyFile(), 0);
    rig.InsertNumbered(c.records);
    // The start hook answers status 0 (go on), the case's start key and an empty prefix, replacing
    // the rig's wired hook for this run only.
    rig.browse.lookupStartKey = [&c](int16_t) { return LookupStart{0, c.startKey, ""}; };
    // The whole screen is dots before the run, so the check after Run can tell whether the cells
    // under the window were given back.
    rig.console.Fill('.', 0x07);
    BrowseRig::View view;
    // The action runs when the browse waits for the Enter pushed next, so the view is the window
    // as first drawn.
    rig.AtNextKey([&] { view = rig.Look(def); });
    rig.console.PushKey(key::kEnter);

    // Enter on a list with no line chooses nothing, which the browse reports as -1.
    EXPECT_EQ(rig.Run(), -1);
    EXPECT_EQ(view.rows, PageFrom(1, 0, 5));
    EXPECT_EQ(view.cursorRow, 1);
    // The frame corner, then the heading with each underscore shown as a blank (20 bytes), 16 rule
    // bytes and the other corner: 1 + 20 + 16 + 1 = 38, the width of 36 plus the two frame
    // columns.
    EXPECT_EQ(view.heading,
              "\xc9"
              "COD  NOM DE LA FINCA" +
                  std::string(16, '\xcd') + "\xbb");
    // The screen under the window is given back and the line file is gone.
    EXPECT_EQ(rig.console.Text(def.top, def.left, 10), "..........");
    EXPECT_FALSE(std::filesystem::exists(rig.LineFilePath()));
    // Starved stays false when the browse never waited for a key beyond those scripted.
    EXPECT_FALSE(rig.console.Starved());
  }
}

// One navigation case: the keys pressed before Enter, the property on the window's first row and
// the 1-based row of the cursor bar when Enter is read.
struct Navigation {
  const char* name;
  std::vector<KeyCode> keys;
  int top;        // first property shown
  int cursorRow;  // row of the cursor bar
};

// Pages of 5 lines over 23 properties: pages start at 1, 6, 11, 16 and 21.
TEST(BrowseLookup, KeysMoveTheCursorAndThePageAndEnterChoosesTheLineUnderIt) {
  // 23 records over 5-row pages leave a short last page of three lines.
  constexpr int kRecords = 23;
  const KeyCode up = key::kUp, down = key::kDown, pgUp = key::kPgUp, pgDn = key::kPgDn;
  // Traces: 5 Downs put property 6 on row 5 (top 2); 30 Downs stop at 23 on row 5, so top is 19; 6
  // Downs reach 7 (top 3, row 5) and PgUp moves the chosen line back five, to 2, clamping top to 1
  // so the row becomes 2; a second PgUp at top 1 does nothing; from 23, three PgUps give 18, 13, 8
  // with tops 14, 9, 4; 4 Downs then 4 PgDns keep row 5 until the 3-line last page drops it to row
  // 3.
  const std::vector<Navigation> cases = {
      {"opening", {}, 1, 1},
      {"down within the page", Repeat(down, 3), 1, 4},
      {"down on the last row scrolls by one", Repeat(down, 5), 2, 5},
      {"up on the first row scrolls back by one", Repeat(up, 5, Repeat(down, 5)), 1, 1},
      {"up within a scrolled page", Repeat(up, 4, Repeat(down, 5)), 2, 1},
      {"up on the first line does nothing", {up, up}, 1, 1},
      {"down on the last line does nothing", Repeat(down, 30), 19, 5},
      {"page down", {pgDn}, 6, 1},
      {"page down keeps the row", Repeat(pgDn, 2, {down, down}), 11, 3},
      {"page down to the short last page", Repeat(pgDn, 4), 21, 1},
      {"the row drops to the last line", Repeat(pgDn, 4, Repeat(down, 4)), 21, 3},
      {"page down on the last page does nothing", Repeat(pgDn, 6), 21, 1},
      {"back to the first page", Repeat(pgUp, 4, Repeat(pgDn, 4)), 1, 1},
      {"page up a whole page keeps the row", Then(Repeat(pgDn, 1, {down, down}), {pgUp}), 1, 3},
      {"page up to the first line from a scrolled page", Then(Repeat(down, 6), {pgUp}), 1, 2},
      {"page up from further down", Then(Repeat(down, 7), {pgUp}), 1, 3},
      {"page up from the last row of page 3", Then(Repeat(down, 14), {pgUp}), 6, 5},
      {"page up on the first page does nothing", Then(Repeat(down, 6), {pgUp, pgUp}), 1, 2},
      {"page up after scrolling to the end", Then(Repeat(down, 30), {pgUp, pgUp, pgUp}), 4, 5},
  };
  for (const Navigation& c : cases) {
    SCOPED_TRACE(c.name);
    BrowseRig rig("navigation");
    const LookupDef def = PropertyLookup(5);
    rig.Define({def});
    ASSERT_EQ(rig.OpenPropertyFile(), 0);
    rig.InsertNumbered(kRecords);
    // The property Enter should take, e.g. top 21 and row 3 give property 23.
    const int chosen = c.top + c.cursorRow - 1;
    // Its physical position is found by key before the run, so the check after Run does not depend
    // on how the browse reached it.
    const int32_t chosenPosition = rig.PositionOf(chosen);
    for (KeyCode k : c.keys) rig.console.PushKey(k);
    BrowseRig::View view;
    rig.AtNextKey([&] { view = rig.Look(def); });
    rig.console.PushKey(key::kEnter);

    ASSERT_EQ(rig.Run(), 0);
    EXPECT_EQ(view.rows, PageFrom(c.top, kRecords, 5));
    EXPECT_EQ(view.cursorRow, c.cursorRow);
    // The chosen record is in the buffer and is the file's current record.
    EXPECT_EQ(rig.BufferCode(), std::to_string(10000 + chosen).substr(1));
    // Equal positions show the browse left the chosen record as the file's current one, not the
    // last record it read for the page.
    EXPECT_EQ(RecordPosition(rig.layer, kPropertyFileId, 0), chosenPosition);
    EXPECT_FALSE(rig.console.Starved());
  }
}

TEST(BrowseLookup, AFileOfExactlyOnePageIsAllReadAtOpening) {
  BrowseRig rig("one_page");
  const LookupDef def = PropertyLookup(5);
  rig.Define({def});
  ASSERT_EQ(rig.OpenPropertyFile(), 0);
  rig.InsertNumbered(5);
  BrowseRig::View opened, afterPageDown;
  int64_t readsAtOpening = 0;
  rig.AtNextKey([&] {
    opened = rig.Look(def);
    // The counter is cleared just before Run, so this is the number of record manager calls the
    // browse made to open and fill the first page.
    readsAtOpening = rig.counter.total;
  });
  rig.console.PushKey(key::kPgDn);
  rig.AtNextKey([&] { afterPageDown = rig.Look(def); });
  rig.console.PushKey(key::kEnter);

  rig.counter.Clear();
  ASSERT_EQ(rig.Run(), 0);
  EXPECT_EQ(opened.rows, PageFrom(1, 5, 5));
  // PgDn found nothing more to show: same page, same row, nothing read.
  EXPECT_EQ(afterPageDown.rows, opened.rows);
  EXPECT_EQ(afterPageDown.cursorRow, 1);
  // Exactly one call after opening: PgDn added none, and Enter reads the chosen record once more.
  EXPECT_EQ(rig.counter.total, readsAtOpening + 1);  // the chosen record read again
  EXPECT_EQ(rig.BufferCode(), "0001");
}

TEST(BrowseLookup, LinesAreMadeAsTheOperatorScrollsAndReadBackFromTheLineFile) {
  BrowseRig rig("lazy");
  const LookupDef def = PropertyLookup(5);
  rig.Define({def});
  ASSERT_EQ(rig.OpenPropertyFile(), 0);
  rig.InsertNumbered(50);
  std::vector<int32_t> positions;
  // Positions taken before Run, to build the line records the browse is expected to write.
  for (int code = 1; code <= 10; ++code) positions.push_back(rig.PositionOf(code));

  std::string atOpening, afterPageDown;
  int64_t readsAfterPageDown = 0, readsAfterPageUp = 0;
  // The line file's bytes while the first page is on screen, before any key is handled.
  rig.AtNextKey([&] { atOpening = rig.LineFileBytes(); });
  rig.console.PushKey(key::kPgDn);
  rig.AtNextKey([&] {
    afterPageDown = rig.LineFileBytes();
    readsAfterPageDown = rig.counter.total;
  });
  rig.console.PushKey(key::kPgUp);
  rig.console.PushKey(key::kDown);
  rig.console.PushKey(key::kUp);
  // Taken after PgUp, Down and Up; if scrolling back read only the line file, the total is
  // unchanged since the PgDn snapshot.
  rig.AtNextKey([&] { readsAfterPageUp = rig.counter.total; });
  rig.console.PushKey(key::kEsc);

  ASSERT_EQ(rig.Run(), -1);
  std::string expected;
  int32_t previous = 0;
  for (int code = 1; code <= 10; ++code) {
    // Each expected line record holds where the previous record starts in the line file (0 for the
    // first), the property's physical position and the line text.
    const LineRecord record{
        previous, positions[std::size_t(code - 1)],
        std::to_string(1000 + code).substr(1) + "  FINCA " + std::to_string(code)};
    // Read before this record is appended, so it is this record's own 1-based start, the back link
    // the next record carries: the first record starts at 1.
    previous = int32_t(expected.size()) + 1;
    expected += LineRecordBytes(record);
    // At code 5 the expected bytes hold exactly the five lines the opening page should have
    // written.
    if (code == 5) {
      EXPECT_EQ(atOpening, expected) << "the first page makes five lines";
    }
  }
  // After one PgDn the file holds ten lines and no more: the second page is made, nothing beyond
  // it.
  EXPECT_EQ(afterPageDown, expected) << "the next page makes five more";
  EXPECT_EQ(readsAfterPageUp, readsAfterPageDown) << "scrolling back reads the line file only";
  // The line file is removed when the lookup ends, here by Esc.
  EXPECT_FALSE(std::filesystem::exists(rig.LineFilePath()));
}

TEST(BrowseLookup, LeftAndRightMoveLongLinesByEightColumnsWithTheCornerMarks) {
  BrowseRig rig("sideways");
  // A window three rows high and 20 columns wide, narrower than the longest line.
  LookupDef def = PropertyLookup(3, 20);
  def.heading = "_CODE__NAME";
  rig.Define({def});
  ASSERT_EQ(rig.OpenPropertyFile(), 0);
  // The line is "001", two blanks and the 30-byte name, 35 columns, so Right moves it by 8 to
  // offset 8 ("DEFG..."), then 16, where the last 19 columns and a blank show; a third Right would
  // start at 24, past the text, and is refused.
  const std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";  // lines of 35: 15 past the window
  rig.Insert({1, name});
  rig.Insert({2, "SHORT"});
  struct Step {
    KeyCode key;
    std::string heading;
    std::string line;
  };
  const std::string rule(20, '\xcd');
  const std::vector<Step> steps = {
      {0, "\xc9 CODE  NAME" + rule.substr(11) + "\x10", "001  ABCDEFGHIJKLMNO"},
      {key::kRight,
       "\x11"
       "AME" +
           rule.substr(3) + "\x10",
       "DEFGHIJKLMNOPQRSTUVW"},
      {key::kRight, "\x11" + rule + "\xbb", "LMNOPQRSTUVWXYZ0123 "},
      {key::kRight, "\x11" + rule + "\xbb", "LMNOPQRSTUVWXYZ0123 "},
      {key::kLeft,
       "\x11"
       "AME" +
           rule.substr(3) + "\x10",
       "DEFGHIJKLMNOPQRSTUVW"},
      {key::kLeft, "\xc9 CODE  NAME" + rule.substr(11) + "\x10", "001  ABCDEFGHIJKLMNO"},
      {key::kLeft, "\xc9 CODE  NAME" + rule.substr(11) + "\x10", "001  ABCDEFGHIJKLMNO"},
  };
  std::vector<BrowseRig::View> views;
  for (const Step& s : steps) {
    // The first step has no key: its view is the window as opened.
    if (s.key != 0) rig.console.PushKey(s.key);
    // Each snapshot runs when the next key is read, that is with the view left by the previous
    // step's key.
    rig.AtNextKey([&] { views.push_back(rig.Look(def)); });
  }
  rig.console.PushKey(key::kEsc);
  ASSERT_EQ(rig.Run(), -1);
  ASSERT_EQ(views.size(), steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(views[i].heading, steps[i].heading);
    EXPECT_EQ(views[i].rows[0], steps[i].line);
  }
  // The short line scrolls off to blanks.
  EXPECT_EQ(views[2].rows[1], std::string(20, ' '));
}

// Lines only for properties 1 to 3 and 150 of 200: between them a long read
// of records that give no line, where the keyboard is looked at after each.
TEST(BrowseLookup, EscDuringALongReadEndsTheListWhereItIs) {
  struct Case {
    const char* name;
    std::map<int64_t, InputEvent> typed;
    std::vector<int> listed;
  };
  // Esc as a typed character and Down as an extended key with scan code 0x50, the events the quick
  // look can return.
  const InputEvent esc = InputEvent::Char(27), down = InputEvent::Extended(0x50);
  // The 20th look falls inside the long read (records 4 to 149 give no line): Esc there ends the
  // list at three lines, while Down lets the reading go on to 150.
  for (const Case& c :
       {Case{"no Esc", {}, {1, 2, 3, 150}}, Case{"Esc while reading", {{20, esc}}, {1, 2, 3}},
        Case{"another key while reading", {{20, down}}, {1, 2, 3, 150}}}) {
    SCOPED_TRACE(c.name);
    BrowseRig rig("esc");
    const LookupDef def = PropertyLookup(5);
    rig.Define({def});
    ASSERT_EQ(rig.OpenPropertyFile(), 0);
    rig.InsertNumbered(200);
    // An empty line text means the record gives no line, so only codes 1 to 3 and 150 are listed.
    rig.browse.lookupLineText = [&rig](int16_t lookup) {
      const int code = std::stoi(rig.BufferCode());
      return code <= 3 || code == 150 ? LookupLineText(rig.files, lookup) : std::string();
    };
    rig.console.typedAtLook = c.typed;
    BrowseRig::View opened, atEnd;
    rig.AtNextKey([&] { opened = rig.Look(def); });
    // PgDn, then six Downs: enough to put the cursor on the last line listed whether the list has
    // three lines or four, since Down past the last line does nothing.
    for (KeyCode k : Repeat(key::kDown, 6, {key::kPgDn})) rig.console.PushKey(k);
    rig.AtNextKey([&] { atEnd = rig.Look(def); });
    rig.console.PushKey(key::kEnter);

    ASSERT_EQ(rig.Run(), 0);
    std::vector<std::string> expected;
    for (int code : c.listed) expected.push_back(Shown(code));
    // The page is padded to its five rows with blank lines of the window's 36 columns.
    expected.resize(5, std::string(36, ' '));
    EXPECT_EQ(opened.rows, expected);
    // The cursor stops on the last line listed, and that is what Enter takes.
    EXPECT_EQ(atEnd.rows, expected);
    EXPECT_EQ(atEnd.cursorRow, int(c.listed.size()));
    // Enter takes the last line listed: 150 normally, 3 when Esc ended the reading.
    EXPECT_EQ(std::stoi(rig.BufferCode()), c.listed.back());
  }
}

// The keyboard is looked at after every record read; what the operator typed
// there is applied once the page is drawn, in order, and what follows the
// key that closes the window is left for the form.
TEST(BrowseLookup, KeysTypedWhileLinesAreMadeAreKept) {
  struct Case {
    const char* name;
    std::map<int64_t, InputEvent> typed;
    int16_t result;
    std::string chosen;
    bool leftForTheForm;
  };
  const InputEvent down = InputEvent::Extended(0x50), enter = InputEvent::Char(13),
                   letter = InputEvent::Char('x');
  // Looks 2 and 4 happen after the second and fourth record reads; each Down typed there moves the
  // cursor one line once the page is drawn, so two Downs choose property 3, a letter closes the
  // window with -1, and a key after Enter is kept for the form.
  const std::vector<Case> cases = {
      {"nothing typed", {}, 0, "0001", false},
      {"one Down", {{2, down}}, 0, "0002", false},
      {"two Downs", {{2, down}, {4, down}}, 0, "0003", false},
      {"a letter closes the window", {{3, letter}}, -1, "", false},
      {"Enter, then a key for the form", {{2, enter}, {3, down}}, 0, "0001", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrowseRig rig("typed_ahead");
    rig.Define({PropertyLookup(5)});
    ASSERT_EQ(rig.OpenPropertyFile(), 0);
    rig.InsertNumbered(30);
    rig.console.typedAtLook = c.typed;
    // The scripted Enter, read once the typed-ahead keys are applied; in the cases where a typed
    // key closes the window it is never read.
    rig.console.PushKey(key::kEnter);

    EXPECT_EQ(rig.Run(), c.result);
    if (c.result == 0) {
      EXPECT_EQ(rig.BufferCode(), c.chosen);
    }
    // A held event remains only when something was typed after the key that closed the window.
    EXPECT_EQ(rig.input.heldEvent.has_value(), c.leftForTheForm);
  }
}

TEST(BrowseLookup, ALookupWhoseRecordsGiveNoLineListsNothingAfterReadingTheWholeFile) {
  BrowseRig rig("no_lines");
  const LookupDef def = PropertyLookup(5);
  // Lookups 1 and 2 share the window; lookup 2 is the one run, and its records give no line.
  rig.Define({def, def});
  ASSERT_EQ(rig.OpenPropertyFile(), 0);
  rig.InsertNumbered(30);
  BrowseRig::View view;
  rig.AtNextKey([&] { view = rig.Look(def); });
  rig.console.PushKey(key::kDown);
  rig.console.PushKey(key::kEnter);

  rig.counter.Clear();
  // Down and Enter on an empty list: nothing is chosen.
  EXPECT_EQ(rig.Run(2), -1);
  EXPECT_EQ(view.rows, PageFrom(1, 0, 5));
  // Every record passed through the buffer; the last one read stays there.
  EXPECT_EQ(rig.BufferCode(), "0030");
  // Only GetNext calls are counted here: 30 for 30 records, so the whole file was read looking for
  // a line.
  EXPECT_EQ(rig.counter.counts[op::kGetNext], 30);
}

TEST(BrowseLookup, ThePrefixEndsTheListAtTheFirstKeyOutsideIt) {
  struct Case {
    const char* name;
    std::string startKey, prefix;
    std::vector<std::string> listed;
    std::string lastRead;  // the record the reading stopped on
  };
  // Key 1 is the name, in upper-case collating order.
  const std::vector<Case> cases = {
      {"prefix in either case", "cas", "cAs", {"004", "002", "005"}, "0001"},
      {"start key only", "CAS", "", {"004", "002", "005", "001"}, "0001"},
      {"nothing under the prefix", "CAT", "CAT", {}, "0001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrowseRig rig("prefix");
    LookupDef def = PropertyLookup(5);
    def.key = 1;
    rig.Define({def});
    ASSERT_EQ(rig.OpenPropertyFile(), 0);
    for (const browse_test::Property& p : {browse_test::Property{1, "DALT"},
                                           {2, "casal nou"},
                                           {3, "BAIX"},
                                           {4, "CASA GRAN"},
                                           {5, "Castell"},
                                           {6, "CAP"}})
      rig.Insert(p);
    rig.browse.lookupStartKey = [&c](int16_t) { return LookupStart{0, c.startKey, c.prefix}; };
    BrowseRig::View view;
    rig.AtNextKey([&] { view = rig.Look(def); });
    rig.console.PushKey(key::kEsc);

    ASSERT_EQ(rig.Run(), -1);
    for (std::size_t i = 0; i < 5; ++i)
      EXPECT_EQ(view.rows[i].substr(0, 3), i < c.listed.size() ? c.listed[i] : "   ");
    // The reading stopped on DALT in every case, so property 1 is left in the buffer.
    EXPECT_EQ(rig.BufferCode(), c.lastRead);
  }
}

TEST(BrowseLookup, TheFilesLockModeIsSavedForTheLookupAndRestoredAfter) {
  for (const char* mode : {"a", "b", "d"}) {
    SCOPED_TRACE(mode);
    BrowseRig rig("locks");
    rig.Define({PropertyLookup(5)});
    ASSERT_EQ(rig.OpenPropertyFile(), 0);
    rig.InsertNumbered(8);
    // Each mode letter sets a lock mode on the open file, captured as `before` and expected back
    // after the lookup.
    SetLockOptions(rig.layer, kPropertyFileId, mode);
    const int16_t before = OpenSlot(rig.layer, kPropertyFileId)->lockMode;
    int16_t during = -1;
    rig.AtNextKey([&] { during = OpenSlot(rig.layer, kPropertyFileId)->lockMode; });
    rig.console.PushKey(key::kEnter);

    EXPECT_EQ(rig.Run(), 0);
    // While the window is open the file is read with lock mode 0.
    EXPECT_EQ(during, 0);
    EXPECT_EQ(OpenSlot(rig.layer, kPropertyFileId)->lockMode, before);
    // An empty stack shows each saved lock mode was restored.
    EXPECT_TRUE(rig.layer.LockModeStack.empty());
  }
}

TEST(BrowseLookup, TheFilterPageAndTheStartKeyCanEndTheLookupBeforeTheWindowOpens) {
  struct Case {
    const char* name;
    bool filterEsc;
    int16_t startResult;
    int16_t result;
  };
  for (const Case& c :
       {Case{"Esc on the filter page", true, 0, -1}, Case{"start key refused", false, 4, 4},
        Case{"filter page passed", false, 0, 0}}) {
    SCOPED_TRACE(c.name);
    BrowseRig rig("filter");
    LookupDef def = PropertyLookup(5);
    // Form page 1 is shown as a filter page before the window opens; its exit keys are Esc and
    // Enter.
    def.filterPage = 1;
    rig.Define({def});
    FormPage& page = rig.forms.tables.pages[0];
    page.exitKeys = {key::kEsc, key::kEnter};
    page.fieldCount = 1;
    FormField& field = rig.forms.tables.Field(1, 1);
    field.row = 2;
    field.column = 2;
    field.label = "F:";
    field.length = 3;
    field.value = "   ";
    ASSERT_EQ(rig.OpenPropertyFile(), 0);
    rig.InsertNumbered(3);
    // A non-zero status from the start hook ends the lookup and becomes its result: 4 gives 4.
    rig.browse.lookupStartKey = [&c](int16_t) { return LookupStart{c.startResult, "", ""}; };
    // The first key goes to the filter page; the action below only runs at the next key read,
    // which is in the window.
    rig.console.PushKey(c.filterEsc ? key::kEsc : key::kEnter);
    bool windowOpened = false;
    rig.AtNextKey([&] { windowOpened = true; });
    rig.console.PushKey(key::kEnter);

    EXPECT_EQ(rig.Run(), c.result);
    // The window opens only in the passing case; the other two end before it.
    EXPECT_EQ(windowOpened, c.result == 0);
    EXPECT_TRUE(rig.layer.LockModeStack.empty());
    // Depth 0: any window pushed for the filter page or the list is closed again.
    EXPECT_EQ(rig.screen.CurrentWindow.depth, 0);
  }
}

TEST(BrowseLookup, F4OpensTheNestedLookupAndItsChoiceIsTakenOver) {
  struct Case {
    const char* name;
    int16_t nested;
    std::vector<KeyCode> nestedKeys;
    int16_t result;
    std::vector<int16_t> takenOver;
  };
  const std::vector<Case> cases = {
      {"chosen in the nested window", 2, {key::kDown, key::kEnter}, 0, {2}},
      {"left the nested window", 2, {key::kEsc}, -1, {}},
      {"no nested lookup: F4 leaves", 0, {}, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrowseRig rig("nested");
    LookupDef outer = PropertyLookup(5);
    // A nested lookup of 0 makes F4 close the window with -1 instead of opening one.
    outer.nestedLookup = c.nested;
    LookupDef inner = PropertyLookup(3, 30);
    // The inner window of 3 rows and 30 columns sits from row 2, overlapping the outer one.
    inner.top = 2;
    rig.Define({outer, inner});
    ASSERT_EQ(rig.OpenPropertyFile(), 0);
    rig.InsertNumbered(8);
    // Both windows list the properties.
    rig.browse.lookupLineText = [&rig](int16_t) { return LookupLineText(rig.files, 1); };
    std::vector<int16_t> takenOver;
    // Records each lookup whose choice is taken over, and expects page 0 and field 0 for a lookup
    // run outside a form field.
    rig.forms.lookupTakeOver = [&](int16_t lookup, int16_t page, int16_t field) {
      EXPECT_EQ(page, 0);
      EXPECT_EQ(field, 0);
      takenOver.push_back(lookup);
    };
    // Down puts the outer cursor on property 2 before F4 opens the nested window.
    rig.console.PushKey(key::kDown);
    rig.console.PushKey(key::kF4);
    for (KeyCode k : c.nestedKeys) rig.console.PushKey(k);

    EXPECT_EQ(rig.Run(), c.result);
    EXPECT_EQ(takenOver, c.takenOver);
    if (c.result == 0) {
      // The nested window's Down then Enter also chose property 2, and that is what stays in the
      // buffer.
      EXPECT_EQ(rig.BufferCode(), "0002");
    }
    // Both windows are closed, the line file is gone and no key was waited for beyond those
    // pushed.
    EXPECT_EQ(rig.screen.CurrentWindow.depth, 0);
    EXPECT_FALSE(std::filesystem::exists(rig.LineFilePath()));
    EXPECT_FALSE(rig.console.Starved());
  }
}

// A lookup without data file lists the line file written beforehand.
TEST(BrowseLookup, ALookupWithoutDataFileListsTheLinesAlreadyInTheLineFile) {
  struct Case {
    const char* name;
    std::string tail;  // bytes after three good records
    int16_t downs;
    int32_t choiceNumber;
    std::string choiceText;
    int listed;
  };
  // One Down picks the second line, SEGONA, whose number is 20; with a damaged 12-byte tail, five
  // Downs still stop on TERCERA, the third line.
  const std::vector<Case> cases = {
      {"three lines", "", 1, 20, "SEGONA", 3},
      {"a damaged record ends the list", std::string("\x1b\0\0\0\x07\0\0\0\x50\0AB", 12), 5, 30,
       "TERCERA", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrowseRig rig("no_file");
    LookupDef def = PropertyLookup(5);
    def.dataFile = 0;
    rig.Define({def});
    // Back links 0, 1 and 18: the first record starts at 1 and, with its 7 text bytes, takes 17
    // bytes, so the second starts at 18.
    std::string bytes = LineRecordBytes({0, 10, "PRIMERA"}) + LineRecordBytes({1, 20, "SEGONA"});
    bytes += LineRecordBytes({18, 30, "TERCERA"});
    bytes += c.tail;
    // Written where the browse looks for the line file, before Run.
    std::ofstream(rig.LineFilePath(), std::ios::binary) << bytes;
    BrowseRig::View view;
    for (int i = 0; i < c.downs; ++i) rig.console.PushKey(key::kDown);
    rig.AtNextKey([&] { view = rig.Look(def); });
    rig.console.PushKey(key::kEnter);

    ASSERT_EQ(rig.Run(), 0);
    EXPECT_EQ(rig.browse.LookupChoiceNumber, c.choiceNumber);
    EXPECT_EQ(rig.browse.LookupChoiceText, c.choiceText);
    EXPECT_EQ(view.rows[std::size_t(c.listed - 1)].substr(0, 7), "TERCERA");
    // The row after the last line listed is blank.
    EXPECT_EQ(view.rows[std::size_t(c.listed)], std::string(36, ' '));
    // The line file is removed at the end even though the test wrote it.
    EXPECT_FALSE(std::filesystem::exists(rig.LineFilePath()));
  }
}

TEST(BrowseLookup, AWorkFolderThatCannotHoldTheLineFileStillListsAndScrolls) {
  BrowseRig rig("unwritable");
  // A plain file where the work folder should be: nothing can be created in it.
  std::ofstream(rig.folder / "blocked") << "x";
  rig.session.WorkFolder = rig.folder.string() + "/blocked/";
  const LookupDef def = PropertyLookup(5);
  rig.Define({def});
  ASSERT_EQ(rig.OpenPropertyFile(), 0);
  rig.InsertNumbered(23);
  // PgDn twice shows 11..15 with the cursor on 11; Down moves to 12 (row 2); PgUp shows 6..10
  // keeping row 2, on 7; Up moves to 6 on row 1.
  for (KeyCode k : {key::kPgDn, key::kPgDn, key::kDown, key::kPgUp, key::kUp})
    rig.console.PushKey(k);
  BrowseRig::View view;
  rig.AtNextKey([&] { view = rig.Look(def); });
  rig.console.PushKey(key::kEnter);

  ASSERT_EQ(rig.Run(), 0);
  EXPECT_EQ(view.rows, PageFrom(6, 23, 5));
  EXPECT_EQ(view.cursorRow, 1);
  EXPECT_EQ(rig.BufferCode(), "0006");
}

// The line file holds owners' data in a folder others may write to: a link
// planted in its place is never written through (the lines are kept in
// memory), and the file the lookup makes is its user's alone.
TEST(BrowseLookup, TheLineFileIsNeverWrittenThroughALinkAndIsPrivate) {
  {
    BrowseRig rig("private");
    const LookupDef def = PropertyLookup(5);
    rig.Define({def});
    ASSERT_EQ(rig.OpenPropertyFile(), 0);
    rig.InsertNumbered(8);
    std::filesystem::perms perms{};
    rig.AtNextKey([&] { perms = std::filesystem::status(rig.LineFilePath()).permissions(); });
    rig.console.PushKey(key::kEsc);
    EXPECT_EQ(rig.Run(), -1);
    // Of all the permission bits only the owner's read and write are set.
    EXPECT_EQ(perms & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  BrowseRig rig("planted");
  const std::filesystem::path target = rig.folder / "someone_elses_file";
  std::ofstream(target, std::ios::binary) << "keep";
  // A link at the line file's path pointing at another file in the folder.
  std::filesystem::create_symlink(target, rig.LineFilePath());
  const LookupDef def = PropertyLookup(5);
  rig.Define({def});
  ASSERT_EQ(rig.OpenPropertyFile(), 0);
  rig.InsertNumbered(23);
  // The same keys as the unwritable folder case: the window ends on 6..10 with property 6 chosen.
  for (KeyCode k : {key::kPgDn, key::kPgDn, key::kDown, key::kPgUp, key::kUp})
    rig.console.PushKey(k);
  BrowseRig::View view;
  rig.AtNextKey([&] { view = rig.Look(def); });
  rig.console.PushKey(key::kEnter);

  ASSERT_EQ(rig.Run(), 0);
  EXPECT_EQ(view.rows, PageFrom(6, 23, 5));
  EXPECT_EQ(rig.BufferCode(), "0006");
  std::ifstream in(target, std::ios::binary);
  // The link's target still holds only its own bytes: nothing was written through it.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
  EXPECT_TRUE(std::filesystem::is_symlink(rig.LineFilePath()));
}

// A read that fails while the list is made ends the list there, and says so
// in the session's language with the file and the status: a short list is
// never taken for the whole file.
TEST(BrowseLookup, AReadErrorEndsTheListWithAMessage) {
  struct Case {
    const char* language;
    std::string message;
  } cases[] = {
      {"CAT", "ERROR DE LECTURA DEL FITXER DADES\\FinquesH (2). LA LLISTA S'ATURA AQU\xd6."},
      {"SPA", "ERROR DE LECTURA DEL FICHERO DADES\\FinquesH (2). LA LISTA SE DETIENE AQU\xd6."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    BrowseRig rig(std::string("read_error_") + c.language);
    rig.session.SetLanguage(c.language);
    const LookupDef def = PropertyLookup(14);
    rig.Define({def});
    ASSERT_EQ(rig.OpenPropertyFile(), 0);
    rig.InsertNumbered(30);
    int nexts = 0;
    // The third GetNext fails; records 1, 2 and 3 are read before it (the first through another
    // operation), so three lines are listed and record 3 stays in the buffer.
    rig.counter.fault = [&](uint16_t operation) -> std::optional<int16_t> {
      if (operation == op::kGetNext && ++nexts == 3) return int16_t(status::kIoError);
      return std::nullopt;
    };
    std::string shown;
    // The first key wait is the message box's, so all 25 rows are gathered with it open.
    rig.AtNextKey([&] {
      for (int16_t row = 1; row <= 25; ++row) shown += rig.console.RowText(row) + "\n";
    });
    rig.console.PushKey('x');  // closes the message
    BrowseRig::View view;
    // The next key wait is the list window's, after the message is closed.
    rig.AtNextKey([&] { view = rig.Look(def); });
    rig.console.PushKey(key::kDown);
    rig.console.PushKey(key::kDown);
    rig.console.PushKey(key::kDown);  // past the last line: nothing
    rig.console.PushKey(key::kEnter);

    ASSERT_EQ(rig.Run(), 0);
    EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
    // The message comes with a single beep.
    EXPECT_EQ(rig.console.Beeps(), 1);
    EXPECT_EQ(view.rows, PageFrom(1, 3, 14));
    EXPECT_EQ(rig.BufferCode(), "0003");
    EXPECT_FALSE(rig.console.Starved());
    EXPECT_EQ(rig.screen.CurrentWindow.depth, 0);
  }
}

TEST(BrowseLookup, LookupNumbersAndWindowsTheFormDoesNotHoldChooseNothing) {
  struct Case {
    const char* name;
    int16_t lookup;
    int16_t top, left, bottom, right;
  };
  // Lookup 3 when only one is defined; a window whose bottom is one row below its top leaves no
  // row inside; a bottom of 40 lies beyond the 25-row screen.
  for (const Case& c :
       {Case{"no such lookup", 3, 5, 22, 11, 59}, Case{"window without rows", 1, 5, 22, 6, 59},
        Case{"window off the screen", 1, 20, 22, 40, 59}}) {
    SCOPED_TRACE(c.name);
    BrowseRig rig("bad_window");
    LookupDef def = PropertyLookup(5);
    def.top = c.top, def.left = c.left, def.bottom = c.bottom, def.right = c.right;
    rig.Define({def});
    ASSERT_EQ(rig.OpenPropertyFile(), 0);
    rig.InsertNumbered(3);
    EXPECT_EQ(rig.Run(c.lookup), -1);
    EXPECT_EQ(rig.screen.CurrentWindow.depth, 0);
    // The file is left with lock mode 0 and no saved mode on the stack.
    EXPECT_EQ(OpenSlot(rig.layer, kPropertyFileId)->lockMode, 0);
    EXPECT_TRUE(rig.layer.LockModeStack.empty());
    // The browse ended before it waited for any key.
    EXPECT_FALSE(rig.console.Starved()) << "no key was waited for";
  }
}

}  // namespace
}  // namespace vur
