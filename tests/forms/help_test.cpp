/*
 * Tests ShowHelp, which shows a help topic file from the AJUDA folder under the root folder in a
 * framed window and scrolls it by key until Esc, and HelpLines, which splits a file's bytes into
 * lines. The Help fixture writes topic files and reads which numbered lines fill the 17 text rows
 * through console actions queued between keys. View queues one snapshot before each key and one
 * before the closing Esc, then checks that every queued key was used and that the window depth and
 * attribute stack are back to empty. Further tests cover colour switch bytes, console sizes and
 * resizes, language subfolders, WIN mode and topics that name a path.
 */
#include "forms/help.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "forms_rig.h"

namespace vur {
namespace {

// Pads or cuts the text to the 80 bytes of one fixed help line.
std::string HelpLine(std::string text) {
  text.resize(80, ' ');
  return text;
}

// "Line 07" for line 7.
std::string LineText(int n) {
  return std::string("Line ") + (n < 10 ? "0" : "") + std::to_string(n);
}

// Lines "Line 01", "Line 02", ... and, when given, half a line more.
std::string NumberedLines(int count, bool halfLineMore = false) {
  std::string out;
  // With halfLineMore one extra full line is built and its last 40 bytes are then dropped, leaving
  // half a line at the end.
  for (int n = 1; n <= count + (halfLineMore ? 1 : 0); ++n) {
    char text[16];
    std::snprintf(text, sizeof text, "Line %02d", n);
    out += HelpLine(text);
  }
  if (halfLineMore) out.resize(out.size() - 40);
  return out;
}

// Root and work folders point at one temporary folder, so topic files and any window save file
// stay inside it.
struct Help : ::testing::Test {
  Help() {
    rig.session.RootFolder = root.Suite();
    rig.session.WorkFolder = root.Suite();
    std::filesystem::create_directories(root.path / "AJUDA");
  }
  void Write(const std::string& topic, const std::string& bytes) {
    std::ofstream(root.path / "AJUDA" / (topic + ".HLP"), std::ios::binary) << bytes;
  }
  // The line numbers shown on the 17 text rows (0 for a blank row).
  std::vector<int> Shown() const {
    std::vector<int> numbers;
    // Rows 5 to 21 are the 17 text rows on the rig's default 25-row console.
    for (int16_t row = 5; row <= 21; ++row) {
      const std::string text = rig.console.Text(row, 3, 7);
      // rfind at position 0 is a starts-with test; stoi reads the digits after Line, and any other
      // row counts as blank.
      numbers.push_back(text.rfind("Line ", 0) == 0 ? std::stoi(text.substr(5)) : 0);
    }
    return numbers;
  }
  // Lines first to last, padded with 0 to 17 rows, so Range(1, 10) is ten lines then seven blank
  // rows and Range(1, 0) is all blank.
  static std::vector<int> Range(int first, int last) {
    std::vector<int> numbers;
    for (int n = first; n <= last; ++n) numbers.push_back(n);
    numbers.resize(17, 0);
    return numbers;
  }
  // Shows the topic with the keys pressed, noting the lines shown before
  // each key and once more before the closing Esc.
  std::vector<std::vector<int>> View(const std::string& topic, const std::vector<KeyCode>& keys) {
    std::vector<std::vector<int>> seen;
    for (KeyCode k : keys) {
      // Each action is queued ahead of its key, so its snapshot records the screen before that key
      // is handled.
      rig.console.PushAction([&] { seen.push_back(Shown()); });
      rig.console.PushKey(k);
    }
    rig.console.PushAction([&] { seen.push_back(Shown()); });
    rig.console.PushKey(key::kEsc);
    ShowHelp(rig.forms, topic);
    EXPECT_FALSE(rig.console.Starved());
    EXPECT_EQ(rig.screen.CurrentWindow.depth, 0);
    EXPECT_EQ(rig.screen.AttributeStack, "");
    return seen;
  }
  testing::TempFolder root;
  testing::FormsRig rig;
};

// Forty lines in 17 rows put the last possible top line at 40 - 17 + 1 = 24. PgDn moves the line
// after the last one shown to the top, so 1 to 17 becomes 18 to 34, and it stops at 24. PgUp moves
// the top line to the bottom, so 24 to 40 becomes 8 to 24, and it stops at 1.
TEST_F(Help, ScrollsAFortyLineText) {
  Write("T40", NumberedLines(40));
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
    std::vector<int> last;  // shown at the end
  } cases[] = {
      {"start", {}, Range(1, 17)},
      {"Down", {key::kDown}, Range(2, 18)},
      {"End", {key::kEnd}, Range(24, 40)},
      {"End, Down at the end", {key::kEnd, key::kDown, key::kPgDn, key::kEnd}, Range(24, 40)},
      {"End, Up", {key::kEnd, key::kUp}, Range(23, 39)},
      {"End, Home", {key::kEnd, key::kHome}, Range(1, 17)},
      {"PgDn", {key::kPgDn}, Range(18, 34)},
      {"PgDn twice stops at the end", {key::kPgDn, key::kPgDn}, Range(24, 40)},
      {"PgDn thrice", {key::kPgDn, key::kPgDn, key::kPgDn}, Range(24, 40)},
      {"End, PgUp", {key::kEnd, key::kPgUp}, Range(8, 24)},
      {"End, PgUp twice", {key::kEnd, key::kPgUp, key::kPgUp}, Range(1, 17)},
      {"Up, PgUp, Home at the start", {key::kUp, key::kPgUp, key::kHome}, Range(1, 17)},
      {"other keys do nothing", {key::kLeft, 'a', key::kF2}, Range(1, 17)},
  };
  // Each case is a new ShowHelp call, so the first snapshot is always the top of the file.
  for (const Case& c : cases) {
    const auto seen = View("T40", c.keys);
    EXPECT_EQ(seen.front(), Range(1, 17)) << c.name;
    EXPECT_EQ(seen.back(), c.last) << c.name;
  }
  // The window: rows 4 to 22 framed, the text from column 3.
  rig.console.PushAction([&] {
    // The frame corners sit at row 4, column 1 and row 22, column 80, and the text begins one
    // blank column inside the frame.
    EXPECT_EQ(uint8_t(rig.console.Text(4, 1, 1)[0]), 201);
    EXPECT_EQ(uint8_t(rig.console.Text(22, 80, 1)[0]), 188);
    EXPECT_EQ(rig.console.Text(5, 2, 8), " Line 01");
  });
  rig.console.PushKey(key::kEsc);
  ShowHelp(rig.forms, "t40");  // the file name's case does not matter
}

TEST_F(Help, ShortAndMissingFiles) {
  Write("T10", NumberedLines(10));
  // Ten lines fit in 17 rows, so no scrolling key moves them.
  for (KeyCode k : {key::kDown, key::kPgDn, key::kEnd, key::kUp, key::kPgUp, key::kHome})
    EXPECT_EQ(View("T10", {k}).back(), Range(1, 10)) << k;
  // No file: an empty window that Esc closes, and no file left behind.
  EXPECT_EQ(View("NONE", {key::kDown, key::kEnd}).back(), Range(1, 0));
  EXPECT_FALSE(std::filesystem::exists(root.path / "AJUDA" / "NONE.HLP"));

  // A part line counts when it is more than half, halves to even.
  struct Case {
    int whole;
    int lastShown;
  } cases[] = {{17, 18}, {18, 18}, {19, 20}};
  // The part line follows round-half-to-even: 17.5 lines count as 18, 18.5 as 18 and 19.5 as 20,
  // the last line shown after End.
  for (const Case& c : cases) {
    Write("PART", NumberedLines(c.whole, true));
    EXPECT_EQ(View("PART", {key::kEnd}).back().back(), c.lastShown) << c.whole;
  }
}

// An attribute is a colour pair's foreground plus 16 times its background. Plain text uses pair 1
// (0x07), 0x1e switches to pair 0 (0x0F), 0x1f to the last pair, here 14 on 1 (0x1E), and 0x10 to
// a 0 on 7 pair (0x70); switch bytes take no column.
TEST_F(Help, ColourSwitchesAndTheShownWidth) {
  rig.session.colours = {ColourPair{15, 0}, {7, 0}, {0, 7}, {0, 7}, {14, 1}};
  Write("COL", HelpLine("a\x1f"
                        "bc\x1f"
                        "d") +
                   HelpLine("\x1e"
                            "h\x1f\x1e"
                            "u\x1e\x1f"
                            "n") +
                   HelpLine("\x10"
                            "r\x10"
                            "n") +
                   std::string(80, 'x') + HelpLine(std::string(78, 'y') + "\x1e\x1e"));
  rig.console.PushAction([&] {
    auto attributes = [&](int16_t row, int16_t n) {
      std::vector<int> out;
      for (int16_t c = 3; c < 3 + n; ++c) out.push_back(rig.console.ReadCell(row, c).attribute);
      return out;
    };
    EXPECT_EQ(rig.console.Text(5, 3, 5), "abcd ");
    EXPECT_EQ(attributes(5, 4), (std::vector<int>{0x07, 0x1E, 0x1E, 0x07}));
    // Highlight toggled while the input colour is on keeps the input colour.
    EXPECT_EQ(rig.console.Text(6, 3, 3), "hun");
    EXPECT_EQ(attributes(6, 3), (std::vector<int>{0x0F, 0x1E, 0x07}));
    EXPECT_EQ(attributes(7, 2), (std::vector<int>{0x70, 0x07}));
    // At most 76 bytes of a line are shown, switches not counted.
    EXPECT_EQ(rig.console.Text(8, 3, 77), std::string(76, 'x') + " ");
    EXPECT_EQ(rig.console.Text(9, 3, 77), std::string(76, 'y') + " ");
  });
  rig.console.PushKey(key::kEsc);
  ShowHelp(rig.forms, "COL");
  EXPECT_FALSE(rig.console.Starved());
}

// F1 opens the KEYGUIDE topic over MENU, F1 inside it does nothing and Esc goes back to MENU, so
// the snapshots read 99, 99, then 1.
TEST_F(Help, F1ShowsTheKeyGuideOnce) {
  Write("MENU", HelpLine("Line 01"));
  Write("KEYGUIDE", HelpLine("Line 99"));
  std::vector<std::vector<int>> seen;
  auto note = [&] { rig.console.PushAction([&] { seen.push_back(Shown()); }); };
  rig.console.PushKey(key::kF1);
  note();
  rig.console.PushKey(key::kF1);  // inside the key guide: nothing
  note();
  rig.console.PushKey(key::kEsc);
  note();
  rig.console.PushKey(key::kEsc);
  ShowHelp(rig.forms, "MENU");
  EXPECT_EQ(seen, (std::vector<std::vector<int>>{Range(99, 99), Range(99, 99), Range(1, 1)}));
  EXPECT_EQ(rig.screen.CurrentWindow.depth, 0);
}

// The calculator and calendar pop-ups are wired to count calls; their hot keys inside help must
// call neither, leave no keys pending and mark neither open.
TEST_F(Help, PopUpHotKeysStayClosed) {
  int opened = 0;
  rig.input.calculatorPopup = [&] {
    ++opened;
    return std::string("12");
  };
  rig.input.calendarPopup = rig.input.calculatorPopup;
  rig.console.PushKey(key::kAltX);
  rig.console.PushKey(key::kAltC);
  rig.console.PushKey(key::kEsc);
  ShowHelp(rig.forms, "NONE");
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(rig.input.PendingKeys, "");
  EXPECT_EQ(rig.input.CalculatorOpen, 0);
  EXPECT_EQ(rig.input.CalendarOpen, 0);
}

// Help files keep their 80-byte lines whatever the console's width; the
// window takes the console's whole width and all rows but the last three.
TEST(HelpWidth, LinesAreEightyBytesOnAnyConsole) {
  // Text rows number rows minus 8 and run from row 5 to row rows - 4, between the top frame on row
  // 4 and the bottom frame on row rows - 3; at 24x80 that is 16 rows.
  struct Case {
    int16_t rows, columns;
  } cases[] = {{24, 80}, {30, 100}, {40, 120}, {60, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    testing::TempFolder root;
    testing::FormsRig rig(c.rows, c.columns);
    rig.session.RootFolder = root.Suite();
    rig.session.WorkFolder = root.Suite();
    root.Write("AJUDA/WIDE.HLP", NumberedLines(70));
    // The console is filled first so that the rows under the window can be checked as restored
    // after Esc.
    rig.console.Fill('.', 0x07);
    const int textRows = c.rows - 8;
    rig.console.PushAction([&] {
      EXPECT_EQ(uint8_t(rig.console.Text(4, 1, 1)[0]), 201);
      EXPECT_EQ(uint8_t(rig.console.Text(int16_t(c.rows - 3), c.columns, 1)[0]), 188);
      for (int line = 1; line <= textRows; ++line)
        EXPECT_EQ(rig.console.Text(int16_t(4 + line), 2, 9), " " + LineText(line) + " ") << line;
      // The rest of each row is blank, up to the frame.
      EXPECT_EQ(rig.console.Text(5, 10, int16_t(c.columns - 10)),
                std::string(std::size_t(c.columns - 10), ' '));
    });
    rig.console.PushKey(key::kEnd);
    rig.console.PushAction(
        [&] { EXPECT_EQ(rig.console.Text(int16_t(4 + textRows), 2, 8), " " + LineText(70)); });
    rig.console.PushKey(key::kEsc);
    ShowHelp(rig.forms, "WIDE");
    EXPECT_FALSE(rig.console.Starved());
    // The screen under the window is given back.
    EXPECT_EQ(rig.console.RowText(4), std::string(std::size_t(c.columns), '.'));
  }
}

// On a console narrower than the 80 columns help is written for, a line shows
// what fits inside the frame and never runs over it into the rows below.
TEST(HelpWidth, ALineLongerThanANarrowWindowIsCutAtItsFrame) {
  testing::TempFolder root;
  testing::FormsRig rig(24, 40);
  rig.session.RootFolder = root.Suite();
  rig.session.WorkFolder = root.Suite();
  root.Write("AJUDA/LONG.HLP", HelpLine(std::string(76, 'x')) +
                                   HelpLine("\x1e" + std::string(70, 'y') + "\x1e") +
                                   HelpLine("Line 03"));
  rig.console.PushAction([&] {
    // On 40 columns the frame takes columns 1 and 40 with a blank column inside each side, leaving
    // 36 bytes per line; switch bytes take no room here either.
    EXPECT_EQ(rig.console.Text(5, 1, 40), "\xba " + std::string(36, 'x') + " \xba");
    EXPECT_EQ(rig.console.Text(6, 1, 40), "\xba " + std::string(36, 'y') + " \xba");
    EXPECT_EQ(rig.console.Text(7, 1, 9), "\xba Line 03");
  });
  rig.console.PushKey(key::kEsc);
  ShowHelp(rig.forms, "LONG");
  EXPECT_FALSE(rig.console.Starved());
}

// A resize keeps the first shown line and changes only the row count. At 40 rows the 32 text rows
// show 3 to 34, and End puts 70 - 32 + 1 = 39 at the top. Shrinking to 24 rows leaves 16 rows, 39
// to 54, with the bottom frame on row 21, and End then puts 70 on row 20.
TEST_F(Help, WindowFollowsTheConsoleWhenItsSizeChanges) {
  Write("T70", NumberedLines(70));
  std::vector<std::string> seen;
  auto note = [&](int16_t row) {
    rig.console.PushAction([this, row, &seen] { seen.push_back(rig.console.Text(row, 2, 8)); });
  };
  rig.console.PushKey(key::kDown);
  rig.console.PushKey(key::kDown);  // lines 3 to 19 show
  rig.console.PushResize(40, 120);
  note(5);   // the same first line, in the grown window
  note(36);  // and 32 rows of text
  rig.console.PushKey(key::kEnd);
  rig.console.PushResize(24, 80);
  note(5);
  note(20);  // 16 rows now, from the same first line
  note(21);  // the bottom frame line
  rig.console.PushKey(key::kEnd);
  note(20);
  rig.console.PushKey(key::kEsc);
  ShowHelp(rig.forms, "T70");
  EXPECT_FALSE(rig.console.Starved());
  EXPECT_EQ(seen, (std::vector<std::string>{" Line 03", " Line 34", " Line 39", " Line 54",
                                            std::string(8, char(0xcd)), " Line 70"}));
  EXPECT_EQ(rig.screen.CurrentWindow.depth, 0);
  EXPECT_EQ(rig.screen.AttributeStack, "");
}

// A topic is read from a subfolder named after the session's language when that file exists,
// otherwise from AJUDA itself. Only SPA has its own files and sees 2 and 91; GLG, CAT and the
// unknown XYZ fall back to 1 and 90, and F1's key guide follows the same rule.
TEST_F(Help, HelpInTheSessionsLanguageFallsBackToTheCatalanFile) {
  Write("MENU", HelpLine("Line 01"));
  Write("KEYGUIDE", HelpLine("Line 90"));
  std::filesystem::create_directories(root.path / "AJUDA" / "SPA");
  std::ofstream(root.path / "AJUDA" / "SPA" / "MENU.HLP", std::ios::binary) << HelpLine("Line 02");
  std::ofstream(root.path / "AJUDA" / "SPA" / "KEYGUIDE.HLP", std::ios::binary)
      << HelpLine("Line 91");
  struct Case {
    const char* language;
    int menu, keyGuide;
  } cases[] = {{"SPA", 2, 91}, {"GLG", 1, 90}, {"CAT", 1, 90}, {"XYZ", 1, 90}};
  for (const Case& c : cases) {
    rig.session.SetLanguage(c.language);
    std::vector<std::vector<int>> seen;
    auto note = [&] { rig.console.PushAction([&] { seen.push_back(Shown()); }); };
    note();
    rig.console.PushKey(key::kF1);
    note();
    rig.console.PushKey(key::kEsc);
    rig.console.PushKey(key::kEsc);
    ShowHelp(rig.forms, "MENU");
    EXPECT_EQ(seen,
              (std::vector<std::vector<int>>{Range(c.menu, c.menu), Range(c.keyGuide, c.keyGuide)}))
        << c.language;
  }
}

// Files made of 80-byte records split every 80 bytes, with a trailing half line kept as its own
// line. Files with LF or CR LF ends split at those ends with CR dropped, and a final line end adds
// no empty line.
TEST(HelpLines, FixedLinesOrTextLines) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"80-byte lines", HelpLine("a") + HelpLine("b"), {HelpLine("a"), HelpLine("b")}},
      {"half a line more goes to even",
       HelpLine("a") + std::string(40, 'b'),
       {HelpLine("a"), std::string(40, 'b')}},
      {"LF",
       " first\n\n \x1e"
       "bold\x1e\n",
       {" first", "",
        " \x1e"
        "bold\x1e"}},
      {"CR LF", " first\r\n second", {" first", " second"}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(HelpLines(c.bytes), c.lines) << c.name;
}

// LF and CR LF ends may mix within one file; both end a line, giving three lines.
TEST_F(Help, ATextFileWithLfLinesShowsLineByLine) {
  Write("LF", "Line 01\nLine 02\r\nLine 03\n");
  EXPECT_EQ(View("LF", {}).back(), Range(1, 3));
}

// In WIN mode nothing is drawn: the command interpreter named by COMSPEC is run with /C, PAGEVIEW
// and the topic's HTM path under AJUDA.
TEST_F(Help, PageStarterInWinMode) {
  rig.session.RunMode = "WIN";
  rig.environment.Set("COMSPEC", "C:\\WINDOWS\\CMD.EXE");
  ShowHelp(rig.forms, "XYZ");
  EXPECT_EQ(rig.processes.commands,
            (std::vector<std::string>{"C:\\WINDOWS\\CMD.EXE /C PAGEVIEW AJUDA\\XYZ.HTM"}));
  EXPECT_EQ(rig.console.RowText(4), std::string(80, ' '));  // the console is not touched

  // A topic that would add arguments starts nothing.
  ShowHelp(rig.forms, "XYZ -evil");
  // The count stays at the one command started by the first call.
  EXPECT_EQ(rig.processes.commands.size(), 1u);
}

// Topics with a path separator, a drive colon or a double dot are refused in both modes before any
// window opens or command starts, so no key is read and no process is started.
TEST_F(Help, TopicsThatNameAPathOpenNothing) {
  Write("OK", HelpLine("Line 01"));
  std::filesystem::create_directories(root.path / "AJUDA" / "SUB");
  for (const char* topic : {"..\\OK", "SUB\\OK", "SUB/OK", "C:OK", "..", "A..B"}) {
    for (const char* mode : {"DOS", "WIN"}) {
      rig.session.RunMode = mode;
      ShowHelp(rig.forms, topic);  // returns at once: no key is read
      EXPECT_EQ(rig.screen.CurrentWindow.depth, 0) << topic;
    }
  }
  EXPECT_TRUE(rig.processes.commands.empty());
  EXPECT_FALSE(rig.console.Starved());
}

}  // namespace
}  // namespace vur
