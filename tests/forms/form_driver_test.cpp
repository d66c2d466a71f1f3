#include "forms/form_driver.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "forms/form_display.h"
#include "forms_rig.h"

namespace vur {
namespace {

// Page 1: three fields on the screen itself. Pages 2 and 3: a page in a
// window and its continuation. Page 4: one field of each flag.
constexpr std::string_view kForm =
    "4,4\r\n"
    "' page 1\r\n"
    "\"1b,d,4800,5000,4900,5100,3e00,3c00,2\",3,0,0,0,0,0\r\n"
    "2,2,A:,3,0,0,0,1,1,\r\n"
    "3,2,B:,3,0,0,0,0,0,\r\n"
    "4,2,C:,3,0,0,0,0,1,\r\n"
    "' page 2, continued by page 3\r\n"
    "\"1b,d,4800,5000,4900,5100,3c00\",2,3,5,10,12,60\r\n"
    "1,2,P2a:,3,0,0,0,0,0,\r\n"
    "2,2,P2b:,3,0,0,0,0,0,\r\n"
    "' page 3\r\n"
    "\"1b,d,4800,5000,4900,5100,3c00\",2,0,0,0,0,0\r\n"
    "15,2,P3a:,3,0,0,0,0,0,\r\n"
    "16,2,P3b:,3,0,0,0,0,0,\r\n"
    "' page 4\r\n"
    "\"1b,d,4800,5000\",4,0,0,0,0,0\r\n"
    "2,2,Blank:,3,0,0,1,0,0,\r\n"
    "3,2,Mask:,4,0,2,2,0,0,\r\n"
    "4,2,Show:,3,0,0,4,0,0,\r\n"
    "5,2,End:,5,0,0,8,0,0,\r\n"
    "1\r\n"
    "511,0,5,22,20,59,0,H,0\r\n";

using Place = std::pair<int16_t, int16_t>;  // screen row, column

struct FormDriver : ::testing::Test {
  FormDriver() {
    rig.Load(kForm);
    rig.platform.insertMode = false;  // typing overwrites
  }
  // Presses a key, noting where the cursor waits for it.
  void Press(KeyCode k) {
    rig.console.PushAction([this] {
      waits.push_back({rig.console.CursorRow(), rig.console.CursorColumn()});
    });
    rig.console.PushKey(k);
  }
  void Type(std::string_view text) { rig.console.PushText(text); }
  void Click(int16_t row, int16_t column) { rig.console.Push(InputEvent::Release(1, row, column)); }
  std::vector<int16_t> Rows() const {
    std::vector<int16_t> rows;
    for (const Place& p : waits) rows.push_back(p.first);
    return rows;
  }
  KeyCode Run(int16_t page, bool leaveAtTop = false, bool leaveAtBottom = false) {
    const KeyCode key =
        RunForm(rig.forms, page, {.leaveAtTop = leaveAtTop, .leaveAtBottom = leaveAtBottom});
    EXPECT_FALSE(rig.console.Starved()) << "the script ran out";
    EXPECT_EQ(rig.console.Pending(), 0u) << "keys left over";
    EXPECT_EQ(rig.screen.CurrentWindow.depth, 0);
    EXPECT_FALSE(rig.input.keys.saved);
    return key;
  }
  FormField& Field(int16_t page, int16_t f) { return rig.forms.tables.Field(page, f); }
  testing::FormsRig rig;
  std::vector<Place> waits;
};

TEST_F(FormDriver, MovesOnPageOne) {
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
    KeyCode left;
    std::vector<int16_t> rows;  // where each key was read
  } cases[] = {
      {"Esc goes to the first field, then leaves",
       {key::kEnter, key::kDown, key::kEsc, key::kEsc},
       key::kEsc,
       {2, 3, 4, 2}},
      {"Down on the last field stays, Enter leaves",
       {key::kDown, key::kDown, key::kDown, key::kEnter},
       key::kEnter,
       {2, 3, 4, 4}},
      {"Up on the first field stays",
       {key::kUp, key::kDown, key::kUp, key::kCtrlB},
       key::kCtrlB,
       {2, 2, 3, 2}},
      {"F2 without a continuation stays", {key::kF2, key::kEsc}, key::kEsc, {2, 2}},
      {"PgDn and PgUp reach the edges and stay",
       {key::kPgDn, key::kPgDn, key::kPgUp, key::kPgUp, key::kCtrlB},
       key::kCtrlB,
       {2, 4, 4, 2, 2}},
      {"Tab is Enter and Shift+Tab is Up",
       {key::kTab, key::kShiftTab, key::kEsc},
       key::kEsc,
       {2, 3, 2}},
      {"F4 without a lookup stays, without a beep",
       {key::kDown, key::kF4, key::kEsc, key::kEsc},
       key::kEsc,
       {2, 3, 3, 2}},
  };
  for (const Case& c : cases) {
    waits.clear();
    for (KeyCode k : c.keys) Press(k);
    EXPECT_EQ(Run(1), c.left) << c.name;
    EXPECT_EQ(Rows(), c.rows) << c.name;
    EXPECT_EQ(rig.console.Beeps(), 0) << c.name;
  }
}

TEST_F(FormDriver, ContinuationPagesRunInsideTheirPage) {
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
    KeyCode left;
    std::vector<int16_t> rows;
  } cases[] = {
      // Page 2 in its window (top 5): rows 6 and 7. Page 3 has no window of its
      // own and is drawn in page 2's: rows 20 and 21.
      {"Enter past the last field runs the continuation; Up at its top comes back",
       {key::kEnter, key::kEnter, key::kUp, key::kEsc, key::kEsc},
       key::kEsc,
       {6, 7, 20, 7, 6}},
      {"Esc on the continuation's first field walks back a page",
       {key::kF2, key::kDown, key::kEsc, key::kEsc, key::kEsc},
       key::kEsc,
       {6, 20, 21, 20, 6}},
      {"Enter leaving the continuation leaves the page",
       {key::kF2, key::kEnter, key::kEnter},
       key::kEnter,
       {6, 20, 21}},
  };
  for (const Case& c : cases) {
    waits.clear();
    for (KeyCode k : c.keys) Press(k);
    EXPECT_EQ(RunForm(rig.forms, 2), c.left) << c.name;
    EXPECT_EQ(Rows(), c.rows) << c.name;
    EXPECT_EQ(rig.screen.CurrentWindow.depth, 0) << c.name;
    EXPECT_EQ(rig.console.Pending(), 0u) << c.name;
  }
  // Up on the first field of a continuation run goes back as Esc.
  Press(key::kUp);
  EXPECT_EQ(RunForm(rig.forms, 3, {.continuation = true}), key::kEsc);
}

TEST_F(FormDriver, LeaveOptionsAndResumePage) {
  // Without the leave options the edges hold.
  Press(key::kF2);
  Press(key::kPgDn);
  Press(key::kPgDn);
  Press(key::kEsc);
  Press(key::kEsc);
  Press(key::kEsc);
  EXPECT_EQ(Run(2), key::kEsc);
  EXPECT_EQ(Rows(), (std::vector<int16_t>{6, 20, 21, 21, 20, 6}));
  EXPECT_EQ(rig.forms.ResumePage, 0);

  // PgDn on page 3's last field leaves the whole chain and is remembered.
  waits.clear();
  Press(key::kF2);
  Press(key::kPgDn);
  Press(key::kPgDn);
  EXPECT_EQ(Run(2, false, true), key::kPgDn);
  EXPECT_EQ(rig.forms.ResumePage, 3);

  // The next run of the chain goes straight to page 3; Esc there comes back
  // to page 2's first field.
  waits.clear();
  Press(key::kEsc);
  Press(key::kEsc);
  EXPECT_EQ(Run(2, false, true), key::kEsc);
  EXPECT_EQ(Rows(), (std::vector<int16_t>{20, 6}));
  EXPECT_EQ(rig.forms.ResumePage, 0);

  // PgUp on the first field leaves with leaveAtTop; resuming at the chain's
  // own first page is a plain run.
  waits.clear();
  Press(key::kPgUp);
  EXPECT_EQ(Run(2, true, false), key::kPgUp);
  EXPECT_EQ(rig.forms.ResumePage, 2);
  Press(key::kEsc);
  EXPECT_EQ(Run(2, true, false), key::kEsc);
  EXPECT_EQ(rig.forms.ResumePage, 0);

  // A remembered page outside this page's chain is forgotten.
  rig.forms.ResumePage = 3;
  Press(key::kEsc);
  EXPECT_EQ(Run(1), key::kEsc);
  EXPECT_EQ(rig.forms.ResumePage, 0);
}

TEST_F(FormDriver, FieldFlags) {
  StoreFieldValue(Field(4, 1), "abc");
  StoreFieldValue(Field(4, 2), "pw");
  StoreFieldValue(Field(4, 3), "ro");
  StoreFieldValue(Field(4, 4), "xy");
  std::string shownOnEntry, maskOnEntry;
  rig.console.PushAction([&] { shownOnEntry = rig.console.Text(2, 8, 3); });
  Press(key::kEnter);  // blank entry keeps "abc"
  rig.console.PushAction([&] { maskOnEntry = rig.console.Text(3, 7, 6); });
  Type("zz");
  Press(key::kDown);  // masked: stored, passes over the display-only field
  Type("q");          // flags 8: typed after "xy"
  Press(key::kUp);
  Press(key::kUp);
  Type("new");
  Press(key::kEnter);
  Press(key::kUp);
  Press(key::kEsc);
  EXPECT_EQ(Run(4), key::kEsc);

  EXPECT_EQ(shownOnEntry, "   ");  // blank on every visit
  EXPECT_EQ(Field(4, 1).value, "new");
  EXPECT_EQ(Field(4, 2).value, "zz  ");
  EXPECT_EQ(maskOnEntry, "XXXX  ");  // the mask, never the value
  EXPECT_EQ(rig.console.Text(3, 7, 6).find('z'), std::string::npos);
  EXPECT_EQ(rig.console.Text(3, 7, 6).find('p'), std::string::npos);
  EXPECT_EQ(Field(4, 4).value, "xyq  ");
  EXPECT_EQ(rig.console.Text(4, 7, 3), "ro ");  // shown, never visited
  // Where each key was read: Blank, Mask after "zz", End after "xyq" (so the
  // cursor started after "xy"), Mask, Blank after "new", Mask, Blank.
  EXPECT_EQ(waits, (std::vector<Place>{{2, 8}, {3, 9}, {5, 9}, {3, 7}, {2, 11}, {3, 7}, {2, 8}}));
  EXPECT_EQ(rig.input.keys.MaskChar, 0);
}

TEST_F(FormDriver, RefusedValueIsEditedAgainWithTheTypedText) {
  Type("x");
  Press(key::kEnter);  // "x  " is not numeric: beep, same text again
  std::string again;
  rig.console.PushAction([&] { again = rig.console.Text(2, 4, 3); });
  Press(key::kCtrlY);
  Type("7");
  Press(key::kEnter);
  Press(key::kEsc);  // on B: back to A
  Press(key::kEsc);
  Run(1);
  EXPECT_EQ(rig.console.Beeps(), 1);
  EXPECT_EQ(again, "x  ");
  EXPECT_EQ(Field(1, 1).value, "7  ");
  EXPECT_EQ(Rows(), (std::vector<int16_t>{2, 2, 2, 3, 2}));
}

TEST_F(FormDriver, EscShowsTheStoredValueAgain) {
  Type("55");
  Press(key::kEsc);
  Run(1);
  EXPECT_EQ(Field(1, 1).value, "1  ");
  EXPECT_EQ(rig.console.Text(2, 4, 3), "1  ");
}

TEST_F(FormDriver, HelpOnF1OnlyWithAMenuName) {
  // No menu name: F1 does nothing, and the typed text stays dropped.
  Type("9");
  Press(key::kF1);
  Press(key::kEsc);
  Run(1);
  EXPECT_EQ(Rows(), (std::vector<int16_t>{2, 2}));
  EXPECT_EQ(Field(1, 1).value, "1  ");

  // With one: the help window opens over the form (an empty one, there is
  // no help file) and Esc closes it; the field is edited again.
  waits.clear();
  rig.session.MenuName = "QUOTAREP  ";
  bool framed = false;
  Press(key::kF1);
  rig.console.PushAction([&] { framed = uint8_t(rig.console.Text(4, 1, 1)[0]) == 201; });
  Press(key::kEsc);  // closes help
  Press(key::kEsc);
  Run(1);
  EXPECT_TRUE(framed);
  EXPECT_EQ(Rows().back(), 2);
  EXPECT_NE(uint8_t(rig.console.Text(4, 1, 1)[0]), 201);
}

TEST_F(FormDriver, LookupOnF4) {
  std::vector<std::string> calls;
  int16_t result = -1;
  rig.forms.browseLookup = [&](int16_t lookup) {
    calls.push_back("browse " + std::to_string(lookup));
    return result;
  };
  rig.forms.lookupTakeOver = [&](int16_t lookup, int16_t page, int16_t field) {
    calls.push_back("take " + std::to_string(lookup) + " " + std::to_string(page) + " " +
                    std::to_string(field));
    CheckField(rig.forms, page, "42", field, 0);
  };
  // Nothing chosen: a beep, the same field with the typed text.
  Type("8");
  Press(key::kF4);
  std::string kept;
  rig.console.PushAction([&] { kept = rig.console.Text(2, 4, 3); });
  Press(key::kEsc);
  Run(1);
  EXPECT_EQ(rig.console.Beeps(), 1);
  EXPECT_EQ(kept, "8  ");

  // A choice: taken over, then on to the next field (Down).
  result = 0;
  waits.clear();
  Press(key::kF4);
  Press(key::kEsc);
  Press(key::kEsc);
  Run(1);
  EXPECT_EQ(Field(1, 1).value, "42 ");
  EXPECT_EQ(Rows(), (std::vector<int16_t>{2, 3, 2}));

  // On the last field of a page without continuation the choice leaves it (Enter).
  waits.clear();
  Press(key::kPgDn);
  Press(key::kF4);
  EXPECT_EQ(Run(1), key::kEnter);
  EXPECT_EQ(Field(1, 3).value, "42 ");
  EXPECT_EQ(calls, (std::vector<std::string>{"browse 1", "browse 1", "take 1 1 1", "browse 1",
                                             "take 1 1 3"}));

  // No browse wired in: nothing is chosen.
  rig.forms.browseLookup = nullptr;
  Press(key::kF4);
  Press(key::kEsc);
  Run(1);
  EXPECT_EQ(rig.console.Beeps(), 2);
}

TEST_F(FormDriver, CheckSelectionSendsTheOperatorBack) {
  std::vector<std::pair<int16_t, KeyCode>> checks;
  rig.forms.checkSelection = [&](int16_t page, int16_t key) {
    checks.push_back({page, key});
    return checks.size() == 1;
  };
  Press(key::kEnter);
  Press(key::kEnter);
  Press(key::kEnter);  // leaves: refused, back to the first field
  Press(key::kEsc);
  EXPECT_EQ(Run(1), key::kEsc);
  EXPECT_EQ(Rows(), (std::vector<int16_t>{2, 3, 4, 2}));
  EXPECT_EQ(checks, (std::vector<std::pair<int16_t, KeyCode>>{{1, key::kEnter}, {1, key::kEsc}}));
}

TEST_F(FormDriver, ClicksSelectTheFieldHit) {
  Click(4, 2);  // the label of C
  Press(key::kEsc);
  Press(key::kEsc);
  Run(1);
  EXPECT_EQ(Rows(), (std::vector<int16_t>{4, 2}));

  // In a window the click is taken relative to its frame: P2b's label lies
  // at screen row 7, column 12; a click on the frame hits nothing.
  waits.clear();
  Click(7, 12);
  Press(key::kDown);  // P2b is last: Down runs page 3
  Press(key::kUp);
  Click(5, 10);
  Press(key::kEsc);
  Press(key::kEsc);
  Run(2);
  EXPECT_EQ(Rows(), (std::vector<int16_t>{7, 20, 7, 6}));
}

TEST_F(FormDriver, PageWithoutFieldsToVisitGivesBackItsKey) {
  testing::FormsRig bare;
  bare.Load("1,1\r\n1b,1,0,3,3,9,40\r\n1,1,Only:,3,0,0,4,0,0,\r\n0\r\n");
  int checks = 0;
  bare.forms.checkSelection = [&](int16_t, int16_t) {
    ++checks;
    return true;  // would loop for ever if taken back
  };
  EXPECT_EQ(RunForm(bare.forms, 1, {.handedKey = 4711}), 4711);
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(bare.screen.CurrentWindow.depth, 0);
}

}  // namespace
}  // namespace vur
