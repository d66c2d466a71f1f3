/*
 * Tests the in-memory console: writing in a colour at the cursor, wrapping and cursor limits,
 * scrolling part of the screen with blank fill, and scripted key input that turns into Esc once
 * the script runs out.
 */
#include "platform/memory_console.h"

#include <gtest/gtest.h>

namespace vur {
namespace {

TEST(MemoryConsole, WritesInColourAndReadsBack) {
  MemoryConsole con(5, 10);
  con.SetColour(15, 1);
  con.SetCursor(2, 9);
  con.Write("abc");
  // The attribute is the background times 16 plus the foreground, so colours 15 on 1 give 0x1F.
  EXPECT_EQ(con.ReadCell(2, 9), (Cell{'a', 0x1F}));
  EXPECT_EQ(con.ReadCell(2, 10).character, 'b');
  // Row 2 is full after column 10, so the third character goes to column 1 of row 3.
  EXPECT_EQ(con.ReadCell(3, 1).character, 'c');  // wraps to the next row
  EXPECT_EQ(con.CursorRow(), 3);
  EXPECT_EQ(con.CursorColumn(), 2);
}

TEST(MemoryConsole, CursorOutsideKeepsThatCoordinate) {
  MemoryConsole con(5, 10);
  con.SetCursor(3, 4);
  // Row 9 is outside a 5-row screen, so the row stays 3 while the valid column 6 is still taken.
  con.SetCursor(9, 6);
  EXPECT_EQ(con.CursorRow(), 3);
  EXPECT_EQ(con.CursorColumn(), 6);
}

TEST(MemoryConsole, ScrollsUpAndDownWithBlankFill) {
  MemoryConsole con(4, 3);
  for (int16_t r = 1; r <= 4; ++r) {
    con.SetCursor(r, 1);
    con.Write(std::string(3, char('0' + r)));
  }
  con.SetColour(7, 4);
  // Scrolls columns 1 to 2 of rows 1 to 4 up by one. Column 3 does not move, so row 1 reads "221".
  // The freed row 4 cells are blanks in the current colour, 7 on 4, which gives 0x47.
  con.Scroll(1, 1, 4, 2, 1);
  EXPECT_EQ(con.RowText(1), "221");
  EXPECT_EQ(con.RowText(4), "  4");
  EXPECT_EQ(con.ReadCell(4, 1).attribute, 0x47);
  // A negative count scrolls down. Here two rows move down over columns 1 to 3, so old row 1 lands
  // on row 3 and row 1 is blank.
  con.Scroll(1, 1, 4, 3, -2);
  EXPECT_EQ(con.RowText(1), "   ");
  EXPECT_EQ(con.RowText(3), "221");
}

TEST(MemoryConsole, ScriptedEventsThenEscWhenDry) {
  MemoryConsole con;
  con.PushKey(0x4B00);
  con.PushText("a");
  // A key value with a zero low byte reads as an extended key, the high byte, 0x4B.
  EXPECT_EQ(con.ReadEvent(), InputEvent::Extended(0x4B));
  EXPECT_EQ(con.ReadEvent(), InputEvent::Char('a'));
  EXPECT_FALSE(con.Starved());
  EXPECT_EQ(con.ReadEvent(), InputEvent::Char(27));
  EXPECT_TRUE(con.Starved());
}

}  // namespace
}  // namespace vur
