/*
 * Checks CellGrid's 1-based cells: Resize keeps the top-left part both sizes share and fills new
 * cells with blanks, Write moves a row and column the caller holds and stops at the last cell, and
 * Scroll clips its rectangle to the grid and refuses an inverted one.
 */
#include "platform/cell_grid.h"

#include <gtest/gtest.h>

namespace vur {
namespace {

std::string Row(const CellGrid& grid, int16_t row) {
  std::string out;
  for (int16_t c = 1; c <= grid.Columns(); ++c) out.push_back(char(grid.Read(row, c).character));
  return out;
}

TEST(CellGrid, ResizeKeepsTheSharedTopLeftPart) {
  CellGrid grid(3, 4);
  int16_t row = 1, column = 1;
  // Twelve characters fill the 3 by 4 grid row by row.
  grid.Write(row, column, "abcdefghijkl", 0x07);
  grid.Resize(2, 6);
  EXPECT_EQ(Row(grid, 1), "abcd  ");
  EXPECT_EQ(Row(grid, 2), "efgh  ");
  grid.Resize(4, 2);
  EXPECT_EQ(Row(grid, 1), "ab");
  EXPECT_EQ(Row(grid, 4), "  ");
  EXPECT_EQ(grid.Read(5, 1), Cell{});  // outside: a blank
}

TEST(CellGrid, WritingStopsAtTheLastCellAndTellsEveryCellWritten) {
  CellGrid grid(2, 3);
  int16_t row = 2, column = 2;
  int told = 0;
  // From row 2, column 2 of a 2 by 3 grid only two cells remain, so z is dropped, the callback
  // runs twice and column stays on 3 instead of moving past it.
  grid.Write(row, column, "xyz", 0x1F, [&](int16_t, int16_t) { ++told; });
  EXPECT_EQ(Row(grid, 2), " xy");
  EXPECT_EQ(told, 2);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(column, 3);
}

TEST(CellGrid, ScrollGivesBackTheClippedRectangle) {
  CellGrid grid(3, 3);
  int16_t top = 0, left = 2, bottom = 9, right = 9;
  EXPECT_TRUE(grid.Scroll(top, left, bottom, right, 1, Cell{}));
  EXPECT_EQ(top, 1);
  EXPECT_EQ(bottom, 3);
  EXPECT_EQ(right, 3);
  // With top below bottom there is nothing to move, so Scroll returns false.
  int16_t t = 2, l = 1, b = 1, r = 3;  // upside down: nothing to move
  EXPECT_FALSE(grid.Scroll(t, l, b, r, 1, Cell{}));
}

}  // namespace
}  // namespace vur
