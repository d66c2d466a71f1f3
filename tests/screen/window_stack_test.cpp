/*
 * Tests the window stack. PushWindow saves the cells under a rectangle, the cursor and the outer
 * window as a record in WinPush.tmp in the work folder. PopWindow restores records newest first
 * and deletes the file once the stack is empty. A record that cannot go to the file is kept in
 * Screen's windowSaveFallback instead: the folder may be unusable, a link may be in the way, or a
 * column may pass 99. Frames, scrolling and message boxes are also tested, on a console whose
 * cells all differ, so any cell left unrestored shows.
 */
#include "screen/window_stack.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/memory_console.h"

namespace vur {
namespace {

namespace fs = std::filesystem;

// A console full of distinct cells, a session whose work folder is a fresh
// temporary folder (written the suite's way, with "\"), and a screen on them.
struct WindowFixture : ::testing::Test {
  // The folder is named from the process id, suite and test, so no two runs share one, and it is
  // emptied first in case an earlier run left it.
  explicit WindowFixture(int16_t rows = 25, int16_t columns = 80) : console(rows, columns) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder = fs::temp_directory_path() / ("vur_win_" + std::to_string(::getpid()) + "_" +
                                          info->test_suite_name() + "_" + info->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    session.WorkFolder = folder.string() + "\\";
    session.colours = {ColourPair{15, 0}, {7, 0}, {0, 7}, {0, 7}, {0, 7}};
    for (int16_t r = 1; r <= rows; ++r) {
      for (int16_t c = 1; c <= columns; ++c) {
        // Colour and character depend on row and column, so neighbouring cells differ and a cell
        // restored from the wrong place is caught.
        console.SetColour(uint8_t((r + c) % 16), uint8_t((r * 3 + c) % 16));
        console.SetCursor(r, c);
        const char ch = char('!' + (r * 7 + c) % 90);
        console.Write(std::string_view(&ch, 1));
      }
    }
    console.SetColour(7, 0);
    console.SetCursor(3, 7);
  }
  ~WindowFixture() override { fs::remove_all(folder); }

  // Row-major snapshot: cell (r, c) is at index (r - 1) * Columns() + (c - 1), which the scroll
  // test relies on.
  std::vector<Cell> Cells() const {
    std::vector<Cell> cells;
    for (int16_t r = 1; r <= console.Rows(); ++r)
      for (int16_t c = 1; c <= console.Columns(); ++c) cells.push_back(console.ReadCell(r, c));
    return cells;
  }
  fs::path SaveFile() const { return folder / "WinPush.tmp"; }
  std::string SaveFileBytes() const {
    std::ifstream in(SaveFile(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void WriteSaveFile(const std::string& bytes) const {
    std::ofstream(SaveFile(), std::ios::binary) << bytes;
  }
  void ExpectCursor(int16_t row, int16_t column) const {
    EXPECT_EQ(console.CursorRow(), row);
    EXPECT_EQ(console.CursorColumn(), column);
  }
  // Every window closed: the screen as given, the cursor where the test left
  // it before the first push, no current window and no save file.
  void ExpectAllClosed(const std::vector<Cell>& screenBefore) const {
    EXPECT_EQ(Cells(), screenBefore);
    ExpectCursor(3, 7);
    EXPECT_EQ(screen.CurrentWindow, WindowRecord{});
    EXPECT_FALSE(fs::exists(SaveFile()));
  }

  fs::path folder;
  Session session;
  MemoryConsole console;
  Screen screen{console, session};
};

// The save file starts with a 32-bit value stored lowest byte first; 54 gives the bytes 0x36, 0,
// 0, 0.
std::string LittleEndian32(uint32_t v) {
  return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}

using WindowStack = WindowFixture;

TEST_F(WindowStack, PopGivesBackScreenCursorAndWindow) {
  const auto before = Cells();
  SetAttribute(screen, "u");
  PushWindow(screen, 5, 10, 15, 60);
  EXPECT_EQ(screen.CurrentWindow, (WindowRecord{1, 5, 10, 15, 60}));
  EXPECT_TRUE(fs::exists(SaveFile()));
  DrawFrame(screen, 1);
  PlaceCursor(screen, 2, 3);
  WriteText(screen, "HOLA");
  EXPECT_EQ(console.Text(7, 13, 4), "HOLA");
  EXPECT_NE(Cells(), before);

  PopWindow(screen);
  ExpectAllClosed(before);
  // The colour is the last repainted cell's; the attribute index is kept.
  const Cell last = console.ReadCell(15, 60);
  EXPECT_EQ(console.Foreground(), last.attribute % 16);
  EXPECT_EQ(console.Background(), last.attribute / 16);
  EXPECT_EQ(screen.CurrentAttribute, 4);
}

TEST_F(WindowStack, NestedWindowsCloseInOrder) {
  const auto empty = Cells();
  PushWindow(screen, 2, 2, 20, 70);
  DrawFrame(screen, 2);
  PlaceCursor(screen, 1, 1);
  WriteText(screen, "outer");
  const auto outer = Cells();
  const int16_t outerRow = console.CursorRow(), outerColumn = console.CursorColumn();

  PushWindow(screen, 5, 5, 10, 30);
  EXPECT_EQ(screen.CurrentWindow, (WindowRecord{2, 5, 5, 10, 30}));
  DrawFrame(screen, 1);
  PlaceCursor(screen, 1, 1);
  WriteText(screen, "inner");

  PopWindow(screen);
  EXPECT_EQ(Cells(), outer);
  ExpectCursor(outerRow, outerColumn);
  EXPECT_EQ(screen.CurrentWindow, (WindowRecord{1, 2, 2, 20, 70}));
  EXPECT_TRUE(fs::exists(SaveFile()));

  PopWindow(screen);
  ExpectAllClosed(empty);
}

TEST_F(WindowStack, OutsideTheScreenOrNothingOpenChangesNothing) {
  const auto before = Cells();
  struct Frame {
    int16_t top, left, bottom, right;
  } refused[] = {{5, 10, 15, 81}, {0, 10, 15, 60}, {5, 0, 15, 60}, {5, 10, 26, 60}, {-1, 1, 1, 1}};
  for (const auto& f : refused) {
    PushWindow(screen, f.top, f.left, f.bottom, f.right);
    EXPECT_EQ(screen.CurrentWindow, WindowRecord{}) << f.top << "," << f.left;
    EXPECT_FALSE(fs::exists(SaveFile()));
  }
  PopWindow(screen);
  DrawFrame(screen, 1);  // no window: no frame
  ExpectAllClosed(before);
}

TEST_F(WindowStack, RecordBytes) {
  console.SetCursor(7, 8);
  PushWindow(screen, 2, 3, 4, 6);  // 3 rows of 4 cells
  // The record holds the cursor (07 08), then the outer window at two digits per edge (none, so
  // zeros), then the new rectangle 02 03 04 06. Each cell follows as a character byte and an
  // attribute byte, and the record ends with its own length in five digits. 4 + 8 + 8 + 12 * 2 + 5
  // = 49, and the header is 5 + 49 = 54, one past the file's 53 bytes counted from 1.
  std::string expected = LittleEndian32(5 + 49) + "0708" + "00000000" + "02030406";
  for (int16_t r = 2; r <= 4; ++r) {
    for (int16_t c = 3; c <= 6; ++c) {
      const Cell cell = console.ReadCell(r, c);
      expected += char(cell.character);
      expected += char(cell.attribute);
    }
  }
  expected += "00049";
  EXPECT_EQ(SaveFileBytes(), expected);

  // A window with no rows keeps no cells; its record names the outer window.
  PushWindow(screen, 12, 20, 11, 30);
  // The second record has no cells, only the 25 fixed bytes; its outer window is 02030406 and its
  // rectangle 12201130, whose bottom 11 lies above its top 12. The header moves to 5 + 49 + 25 =
  // 79.
  EXPECT_EQ(SaveFileBytes(), LittleEndian32(5 + 49 + 25) + expected.substr(4) + "0708" +
                                 "02030406" + "12201130" + "00025");
  PopWindow(screen);
  EXPECT_EQ(screen.CurrentWindow, (WindowRecord{1, 2, 3, 4, 6}));
  EXPECT_EQ(SaveFileBytes().substr(0, 4), LittleEndian32(54));
  PopWindow(screen);
  EXPECT_FALSE(fs::exists(SaveFile()));
}

TEST_F(WindowStack, UnusableWorkFolderKeepsWindowsInMemory) {
  // A plain file where the work folder should be: nothing can be created in it.
  std::ofstream(folder / "not_a_folder") << "x";
  const auto empty = Cells();
  PushWindow(screen, 2, 2, 20, 70);  // into the file
  DrawFrame(screen, 2);
  const auto outer = Cells();

  // Nothing can be created under a path whose folder is a regular file, so the next two pushes
  // keep their records in memory.
  session.WorkFolder = (folder / "not_a_folder").string() + "\\";
  PushWindow(screen, 5, 5, 10, 30);
  DrawFrame(screen, 1);
  PushWindow(screen, 6, 6, 8, 12);
  DrawFrame(screen, 2);
  EXPECT_EQ(screen.CurrentWindow, (WindowRecord{3, 6, 6, 8, 12}));
  EXPECT_FALSE(screen.windowSaveFallback.empty());

  // The folder comes back: the newest records are still the ones in memory.
  session.WorkFolder = folder.string() + "\\";
  // The records in memory are newer than the one in the file, so they come off first even though
  // the folder works again.
  PopWindow(screen);
  EXPECT_EQ(screen.CurrentWindow, (WindowRecord{2, 5, 5, 10, 30}));
  PopWindow(screen);
  EXPECT_EQ(Cells(), outer);
  EXPECT_TRUE(screen.windowSaveFallback.empty());
  EXPECT_TRUE(fs::exists(SaveFile()));
  PopWindow(screen);
  ExpectAllClosed(empty);
}

TEST_F(WindowStack, BrokenSaveFileIsDroppedWithoutHarm) {
  const auto before = Cells();
  // Each file is broken in its own way; PopWindow must delete it and leave the screen and
  // CurrentWindow as they were.
  const std::string cases[] = {
      "ab",                                                // too short to hold a stack
      LittleEndian32(54) + std::string(49, 'z'),           // length field not digits
      LittleEndian32(1000) + "0000000000000000000000025",  // points past the end
      LittleEndian32(30) +
          "0000"
          "00000000"
          "05050506"
          "00025",                                            // 2 cells, length for none
      LittleEndian32(30) + "00000000000000000000" + "99999",  // length longer than the file
  };
  for (const auto& bytes : cases) {
    WriteSaveFile(bytes);
    // Set by hand as if a window were open, so the pop has something it could wrongly undo.
    screen.CurrentWindow = WindowRecord{1, 2, 2, 9, 9};
    PopWindow(screen);
    EXPECT_EQ(Cells(), before);
    EXPECT_EQ(screen.CurrentWindow, (WindowRecord{1, 2, 2, 9, 9}));
    EXPECT_FALSE(fs::exists(SaveFile()));
  }
  // A header pointing outside the file starts the stack afresh.
  WriteSaveFile(LittleEndian32(70000) + "junk");
  screen.CurrentWindow = WindowRecord{};
  PushWindow(screen, 1, 1, 2, 2);
  // A new file with one record: 25 fixed bytes plus 2 * 2 cells of 2 bytes makes 33, so the header
  // is 5 + 33 = 38.
  EXPECT_EQ(SaveFileBytes().substr(0, 4), LittleEndian32(5 + 25 + 8));
  PopWindow(screen);
  EXPECT_EQ(Cells(), before);
  EXPECT_FALSE(fs::exists(SaveFile()));
}

// The save file holds what the screen showed, in a folder others may write
// to: a link planted in its place is never written through (the windows are
// kept in memory instead), and the file the stack makes is its user's alone.
TEST_F(WindowStack, SaveFileIsNeverWrittenThroughALinkAndIsPrivate) {
  const auto before = Cells();
  PushWindow(screen, 2, 2, 20, 70);
  EXPECT_EQ(fs::status(SaveFile()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  PopWindow(screen);
  ExpectAllClosed(before);

  const fs::path target = folder / "someone_elses_file";
  std::ofstream(target, std::ios::binary) << "keep";
  // With a link in its place, both pushes still succeed by keeping their records in memory.
  fs::create_symlink(target, SaveFile());
  PushWindow(screen, 2, 2, 20, 70);
  DrawFrame(screen, 2);
  PushWindow(screen, 5, 5, 10, 30);
  DrawFrame(screen, 1);
  EXPECT_EQ(screen.CurrentWindow, (WindowRecord{2, 5, 5, 10, 30}));
  PopWindow(screen);
  PopWindow(screen);
  EXPECT_EQ(Cells(), before);
  EXPECT_EQ(screen.CurrentWindow, WindowRecord{});
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
  EXPECT_TRUE(fs::is_symlink(SaveFile()));
}

struct WideWindowStack : WindowFixture {
  WideWindowStack() : WindowFixture(30, 132) {}
};

TEST_F(WideWindowStack, ColumnsBeyond99StillRestore) {
  const auto before = Cells();
  console.SetCursor(4, 120);
  PushWindow(screen, 3, 90, 10, 130);
  DrawFrame(screen, 2);
  PushWindow(screen, 1, 1, 30, 132);
  DrawFrame(screen, 1);
  EXPECT_FALSE(fs::exists(SaveFile()));  // two digits cannot hold these
  PopWindow(screen);
  EXPECT_EQ(screen.CurrentWindow, (WindowRecord{1, 3, 90, 10, 130}));
  PopWindow(screen);
  EXPECT_EQ(Cells(), before);
  ExpectCursor(4, 120);
  EXPECT_TRUE(screen.windowSaveFallback.empty());
}

TEST_F(WindowStack, FrameStyles) {
  struct Case {
    int16_t style;
    std::string corners;  // top left, top right, bottom left, bottom right
    char horizontal, vertical;
  } cases[] = {
      {0, "    ", ' ', ' '},
      {1, "\xda\xbf\xc0\xd9", '\xc4', '\xb3'},
      {2, "\xc9\xbb\xc8\xbc", '\xcd', '\xba'},
      {7, std::string(4, '\0'), '\0', '\0'},
  };
  // A window of 4 rows by 6 columns; the frame takes its outermost cells, rows 4 and 7 and columns
  // 10 and 15.
  PushWindow(screen, 4, 10, 7, 15);
  // Fixture pair 2 is {0, 7}, attribute 7 * 16 + 0, which the cells inside the frame must take.
  SetAttribute(screen, "r");
  for (const auto& c : cases) {
    // Style 0 draws blanks, and style 7, which has no pattern, draws NUL bytes; the inside is
    // blanked every time.
    DrawFrame(screen, c.style);
    const std::string h(4, c.horizontal);
    EXPECT_EQ(console.Text(4, 10, 6), c.corners.substr(0, 1) + h + c.corners[1]) << c.style;
    EXPECT_EQ(console.Text(7, 10, 6), c.corners.substr(2, 1) + h + c.corners[3]) << c.style;
    for (int16_t r = 5; r <= 6; ++r)
      EXPECT_EQ(console.Text(r, 10, 6), c.vertical + std::string(4, ' ') + c.vertical) << c.style;
    EXPECT_EQ(console.ReadCell(5, 12).attribute, 7 * 16) << c.style;  // inside, current colour
    EXPECT_NE(console.ReadCell(5, 16).character, ' ');                // outside untouched
  }
}

TEST_F(WindowStack, ScrollAreaMovesTheRectangleBelowAndRightOfItsCorner) {
  struct Case {
    const char* name;
    int16_t top, left, bottom, right, lines;
    int16_t firstRow, firstColumn, lastRow, lastColumn, shift;  // expected rectangle, up > 0
  } cases[] = {
      {"up one", 4, 9, 9, 29, 1, 5, 10, 10, 30, 1},
      {"up three", 4, 9, 9, 29, 3, 5, 10, 10, 30, 3},
      {"zero moves down one", 4, 9, 9, 29, 0, 5, 10, 10, 30, -1},
      {"down two", 4, 9, 9, 29, -2, 5, 10, 10, 30, -2},
      {"clipped at the corner", 20, 70, 40, 99, 1, 21, 71, 25, 80, 1},
      {"clipped at the origin", -5, -5, 2, 3, -1, 1, 1, 3, 4, -1},
      {"more lines than rows", 4, 9, 9, 29, 100, 5, 10, 10, 30, 6},
  };
  // The moved rectangle starts one row below and one column right of the given corner and ends one
  // past the other corner, clipped to the screen. So 4,9 to 9,29 moves rows 5..10 and columns
  // 10..30, and -5,-5 to 2,3 becomes 1,1 to 3,4. A positive count scrolls up, 0 scrolls down one,
  // and a count over the rectangle's 6 rows blanks all of it.
  for (const auto& c : cases) {
    const auto before = Cells();
    auto at = [&](int r, int col) {
      return before[std::size_t((r - 1) * console.Columns() + (col - 1))];
    };
    // Cells brought in are blanks in this colour, attribute 2 * 16 + 1 = 0x21.
    console.SetColour(1, 2);
    ScrollArea(screen, c.top, c.left, c.bottom, c.right, c.lines);
    for (int16_t r = 1; r <= console.Rows(); ++r) {
      for (int16_t col = 1; col <= console.Columns(); ++col) {
        Cell expected = at(r, col);
        if (r >= c.firstRow && r <= c.lastRow && col >= c.firstColumn && col <= c.lastColumn) {
          const int from = r + c.shift;
          // A cell whose source row lies outside the rectangle is one of the blanks scrolled in.
          expected = from >= c.firstRow && from <= c.lastRow ? at(from, col) : Cell{' ', 0x21};
        }
        ASSERT_EQ(console.ReadCell(r, col), expected) << c.name << " at " << r << "," << col;
      }
    }
  }
}

TEST_F(WindowStack, MessageBoxGeometry) {
  std::string twoLines;  // 7 words on the first line, 5 on the second
  for (int i = 0; i < 12; ++i) twoLines += "abcdefghi ";
  std::string tooMany;
  // Thirty words of 70 letters need more lines than a 25-row screen holds, so no box opens.
  for (int i = 0; i < 30; ++i) tooMany += std::string(70, 'x') + " ";
  struct Case {
    const char* name;
    int16_t row;
    std::string text;
    WindowRecord window;  // depth 1 when a box opens
    std::vector<std::string> lines;
  } cases[] = {
      {"two lines at row 12",
       12,
       twoLines,
       {1, 9, 4, 12, 76},
       {twoLines.substr(0, 69), twoLines.substr(70, 49)}},
      {"one word near the bottom", 24, "HOLA", {1, 21, 37, 23, 44}, {"HOLA"}},
      {"pushed up from the bottom",
       26,
       twoLines,
       {1, 22, 4, 25, 76},
       {twoLines.substr(0, 69), twoLines.substr(70, 49)}},
      {"empty text", 12, "", {1, 10, 39, 11, 42}, {}},
      {"too long for the screen", 12, tooMany, {}, {}},
  };
  for (const auto& c : cases) {
    const auto before = Cells();
    // ShowMessage must leave the index it found (1) and an empty attribute stack after drawing in
    // its own colours.
    SetAttribute(screen, "n");
    ShowMessage(screen, c.row, c.text);
    EXPECT_EQ(screen.CurrentWindow, c.window) << c.name;
    EXPECT_EQ(screen.CurrentAttribute, 1) << c.name;
    EXPECT_TRUE(screen.AttributeStack.empty()) << c.name;
    if (c.window.depth == 0) {
      EXPECT_EQ(Cells(), before) << c.name;
      continue;
    }
    const WindowRecord& w = c.window;
    EXPECT_EQ(console.ReadCell(w.top, w.left).character, 0xda) << c.name;
    EXPECT_EQ(console.ReadCell(w.bottom, w.right).character, 0xd9) << c.name;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      // Text lines start one row below the top edge and two columns right of the left edge.
      // twoLines breaks into 7 words (69 characters) and 5 (49), and the box from 4 to 76 is 69 +
      // 4 wide.
      const int16_t row = int16_t(w.top + 1 + int(i));
      EXPECT_EQ(console.Text(row, int16_t(w.left + 2), int16_t(c.lines[i].size())), c.lines[i])
          << c.name;
      EXPECT_EQ(console.ReadCell(row, int16_t(w.left + 2)).attribute, 7 * 16) << c.name;
      EXPECT_EQ(console.ReadCell(row, int16_t(w.left + 2 + c.lines[i].size())).character, ' ');
    }
    // Each box is a pushed window, so PopWindow removes it and gives back the screen.
    PopWindow(screen);
    EXPECT_EQ(Cells(), before) << c.name;
  }
}

}  // namespace
}  // namespace vur
