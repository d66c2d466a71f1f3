// Windows give the screen back exactly. Over a save file left with any bytes
// in it, on a console of any size (wider than two digits reach too, where
// the records are kept in memory), the input opens nested windows, draws
// frames in them, writes and scrolls anywhere and closes them: every close
// must give back each cell the window covered, in its colour, as it was when
// the window opened, leave every other cell as it is, and put back the
// cursor and the window around it. A window off the screen opens nothing.
// Closing more windows than were opened then reads the left-over records,
// which must keep within the screen.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/scratch_folder.h"
#include "platform/memory_console.h"
#include "screen/window_stack.h"

namespace {

struct Snapshot {
  std::vector<vur::Cell> cells;
  int16_t row = 0, column = 0;
  vur::WindowRecord window;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const vur::MemoryConsole& console, const vur::Screen& screen) {
  Snapshot s;
  for (int16_t r = 1; r <= console.Rows(); ++r)
    for (int16_t c = 1; c <= console.Columns(); ++c) s.cells.push_back(console.ReadCell(r, c));
  s.row = console.CursorRow();
  s.column = console.CursorColumn();
  s.window = screen.CurrentWindow;
  return s;
}

// What differs, for the report.
std::string Difference(const Snapshot& got, const Snapshot& expected, int16_t columns) {
  for (std::size_t i = 0; i < got.cells.size() && i < expected.cells.size(); ++i) {
    if (got.cells[i] == expected.cells[i]) continue;
    char text[96];
    std::snprintf(text, sizeof text, "cell %zu,%zu is %02x/%02x, was %02x/%02x",
                  i / std::size_t(columns) + 1, i % std::size_t(columns) + 1,
                  got.cells[i].character, got.cells[i].attribute, expected.cells[i].character,
                  expected.cells[i].attribute);
    return text;
  }
  char text[160];
  std::snprintf(
      text, sizeof text, "cursor %d,%d was %d,%d; window %d:%d,%d,%d,%d was %d:%d,%d,%d,%d",
      got.row, got.column, expected.row, expected.column, got.window.depth, got.window.top,
      got.window.left, got.window.bottom, got.window.right, expected.window.depth,
      expected.window.top, expected.window.left, expected.window.bottom, expected.window.right);
  return text;
}

void Check(bool ok, const char* what) {
  if (ok) return;
  vur::fuzzing::RemoveFolder(vur::fuzzing::ScratchFolder("windows"));
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// A window as it opened: the screen then, and the cells it covers.
struct Opened {
  Snapshot under;
  int16_t top, left, bottom, right;
};

// Closes the innermost window: the cells it covered come back as they were
// when it opened, every other cell stays as it is now, and the cursor and
// the current window are those of then.
void Close(vur::MemoryConsole& console, vur::Screen& screen, const Opened& w) {
  Snapshot expected = Take(console, screen);
  const int16_t columns = console.Columns();
  for (int16_t r = w.top; r <= w.bottom; ++r)
    for (int16_t c = w.left; c <= w.right; ++c) {
      const std::size_t at = std::size_t(r - 1) * std::size_t(columns) + std::size_t(c - 1);
      expected.cells[at] = w.under.cells[at];
    }
  expected.row = w.under.row;
  expected.column = w.under.column;
  expected.window = w.under.window;
  vur::PopWindow(screen);
  const Snapshot got = Take(console, screen);
  if (got == expected) return;
  vur::fuzzing::RemoveFolder(vur::fuzzing::ScratchFolder("windows"));
  std::fprintf(stderr, "closing does not give the screen back: %s\n",
               Difference(got, expected, columns).c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const auto rows = in.ConsumeIntegralInRange<int16_t>(2, 40);
  const auto columns = in.ConsumeIntegralInRange<int16_t>(2, 130);
  const std::string leftOver = in.ConsumeRandomLengthString(512);

  const std::filesystem::path folder = vur::fuzzing::ScratchFolder("windows");
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "WinPush.tmp", std::ios::binary | std::ios::trunc) << leftOver;

  vur::Session session;
  session.WorkFolder = folder.string() + "\\";
  vur::MemoryConsole console(rows, columns);
  vur::Screen screen(console, session);
  // Something under every window to give back.
  for (int16_t r = 1; r <= rows; ++r) {
    console.SetColour(uint8_t(r % 16), uint8_t(r / 16));
    console.SetCursor(r, 1);
    console.Write(std::string(std::size_t(columns), char('A' + r % 26)));
  }

  std::vector<Opened> opened;
  auto coordinate = [&](int16_t last) { return in.ConsumeIntegralInRange<int16_t>(1, last); };
  for (int step = 0; step < 40 && in.remaining_bytes() > 0; ++step) {
    switch (in.ConsumeIntegralInRange(0, 6)) {
      case 0:
      case 1: {  // open a window, at least two columns wide so its frame fits
        int16_t top = coordinate(rows), bottom = coordinate(rows);
        if (top > bottom) std::swap(top, bottom);
        const auto left = in.ConsumeIntegralInRange<int16_t>(1, int16_t(columns - 1));
        const auto right = in.ConsumeIntegralInRange<int16_t>(int16_t(left + 1), columns);
        opened.push_back({Take(console, screen), top, left, bottom, right});
        vur::PushWindow(screen, top, left, bottom, right);
        const vur::WindowRecord expected{int16_t(opened.back().under.window.depth + 1), top, left,
                                         bottom, right};
        Check(screen.CurrentWindow == expected, "the window opened is the current one");
        break;
      }
      case 2: {  // a window off the screen
        const Snapshot before = Take(console, screen);
        vur::PushWindow(screen, 1, 1, int16_t(rows + 1), columns);
        vur::PushWindow(screen, 0, 1, rows, columns);
        Check(Take(console, screen) == before, "a window off the screen opens nothing");
        break;
      }
      case 3:  // close the innermost window
        if (opened.empty()) break;
        Close(console, screen, opened.back());
        opened.pop_back();
        break;
      case 4:
        vur::DrawFrame(screen, in.ConsumeIntegralInRange<int16_t>(0, 3));
        break;
      case 5: {  // text anywhere, in any colour
        console.SetColour(in.ConsumeIntegralInRange<uint8_t>(0, 15),
                          in.ConsumeIntegralInRange<uint8_t>(0, 15));
        console.SetCursor(coordinate(rows), coordinate(columns));
        console.Write(in.ConsumeRandomLengthString(40));
        break;
      }
      default:
        vur::ScrollArea(screen, coordinate(rows), coordinate(columns), coordinate(rows),
                        coordinate(columns), in.ConsumeIntegralInRange<int16_t>(-3, 3));
        break;
    }
  }
  while (!opened.empty()) {
    Close(console, screen, opened.back());
    opened.pop_back();
  }
  // The left-over records: whatever they say, the console keeps its size.
  for (int i = 0; i < 3; ++i) vur::PopWindow(screen);
  Check(console.Rows() == rows && console.Columns() == columns, "the console keeps its size");
  vur::fuzzing::RemoveFolder(folder);
  return 0;
}
