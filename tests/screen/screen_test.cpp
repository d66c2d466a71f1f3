/*
 * Tests how Screen turns attribute codes into indexes of the session's colour pairs and sets those
 * pairs on a MemoryConsole. It also checks how cursor placement and window edges are taken
 * relative to CurrentWindow.
 */
#include "screen/screen.h"

#include <gtest/gtest.h>

#include "platform/memory_console.h"

namespace vur {
namespace {

struct ScreenFixture : ::testing::Test {
  // Five pairs, so indexes 0 to 4 are valid; one test changes pair 1.
  ScreenFixture() { session.colours = {ColourPair{15, 0}, {7, 0}, {0, 7}, {1, 2}, {4, 3}}; }
  Session session;
  MemoryConsole console;
  Screen screen{console, session};
};

TEST_F(ScreenFixture, AttributeLetters) {
  struct Case {
    const char* code;
    int16_t index;
  } cases[] = {{"n", 1},  {"h", 0},  {"r", 2}, {"u", 4},  {"rh", 2},
               {"RN", 3}, {"ur", 4}, {"e", 0}, {"xyz", 0}};
  for (const auto& c : cases) {
    SetAttribute(screen, c.code);
    EXPECT_EQ(screen.CurrentAttribute, c.index) << c.code;
    // The index picks a pair in session.colours, whose foreground and background are then set on
    // the console.
    const auto pair = session.colours[std::size_t(c.index)];
    EXPECT_EQ(console.Foreground(), pair.foreground) << c.code;
    EXPECT_EQ(console.Background(), pair.background) << c.code;
  }
  EXPECT_TRUE(screen.AttributeStack.empty());
}

TEST_F(ScreenFixture, BlankCodesChangeNothing) {
  SetAttribute(screen, "u");
  console.SetColour(9, 9);
  SetAttribute(screen, "");
  SetAttribute(screen, "   ");
  EXPECT_EQ(screen.CurrentAttribute, 4);
  EXPECT_EQ(console.Foreground(), 9);
}

TEST_F(ScreenFixture, SaveAndRestoreNest) {
  SetAttribute(screen, "r");
  // "+x" saves the current index before setting x, and "-" takes back the last one saved. r gives
  // 2, +n saves 2 and gives 1, and +u saves 1 and gives 4. The two "-" then give 1 and 2.
  SetAttribute(screen, "+n");
  SetAttribute(screen, "+u");
  SetAttribute(screen, "-");
  EXPECT_EQ(screen.CurrentAttribute, 1);
  SetAttribute(screen, "-");
  EXPECT_EQ(screen.CurrentAttribute, 2);
  SetAttribute(screen, "-");  // nothing saved: pair 0
  EXPECT_EQ(screen.CurrentAttribute, 0);
  SetAttribute(screen, "u");
  SetAttribute(screen, "+-");  // saves and restores at once
  EXPECT_EQ(screen.CurrentAttribute, 4);
  EXPECT_TRUE(screen.AttributeStack.empty());
}

TEST_F(ScreenFixture, ColourComponentOf16OrMoreKeepsTheConsoles) {
  // A foreground of 20 is outside 0..15, so the console keeps its 12 while the background 3 still
  // applies.
  session.colours[1] = ColourPair{20, 3};
  console.SetColour(12, 0);
  SetAttribute(screen, "n");
  EXPECT_EQ(console.Foreground(), 12);
  EXPECT_EQ(console.Background(), 3);
}

TEST_F(ScreenFixture, WindowRelativePlacement) {
  PlaceCursor(screen, 3, 4);
  EXPECT_EQ(console.CursorRow(), 3);
  EXPECT_EQ(WindowLastColumn(screen), 80);
  // Inside a window, row 1 column 1 is the cell just inside its edge: top 5 + 1 = 6 and left 10 +
  // 1 = 11. The last usable column is right 60 - 1 = 59.
  screen.CurrentWindow = WindowRecord{1, 5, 10, 15, 60};
  PlaceCursor(screen, 1, 1);
  EXPECT_EQ(console.CursorRow(), 6);
  EXPECT_EQ(console.CursorColumn(), 11);
  EXPECT_EQ(WindowFirstRow(screen), 6);
  EXPECT_EQ(WindowFirstColumn(screen), 11);
  EXPECT_EQ(WindowLastColumn(screen), 59);
}

TEST(ScreenModel, IsFilledWith) {
  EXPECT_TRUE(IsFilledWith("", 32));
  EXPECT_TRUE(IsFilledWith("   ", 32));
  EXPECT_FALSE(IsFilledWith("  x", 32));
}

}  // namespace
}  // namespace vur
