// Console probe: opens the terminal console, draws a framed box with accented
// text, and shows every input event it decodes, so that a terminal test (or a
// person) can see what arrives. "w" opens a small framed area over the box,
// "W" puts back what was under it, "s" runs the command in PROBE_CHILD with the
// terminal handed over, "q" leaves through exit() at once, Esc ends.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix_processes.h"
#include "platform/terminal_console.h"

namespace {

using vur::Cell;
using vur::Console;
using vur::InputEvent;

// A frame of code page 850 box characters (double or single lines).
void DrawFrame(Console& console, int16_t top, int16_t left, int16_t bottom, int16_t right,
               bool doubleLines, const std::string& title) {
  // Picks the horizontal and vertical line bytes by doubleLines; the four corner bytes below are
  // picked the same way.
  const char h = doubleLines ? '\xcd' : '\xc4', v = doubleLines ? '\xba' : '\xb3';
  // The width between the corners: for left 5 and right 60 that is 54 bytes.
  const std::string inside(std::size_t(right - left - 1), h);
  console.SetCursor(top, left);
  console.Write(std::string(1, doubleLines ? '\xc9' : '\xda') + inside +
                (doubleLines ? '\xbb' : '\xbf'));
  // Rows strictly between top and bottom get a side, spaces and the other side, which also blanks
  // the inside.
  for (int16_t r = int16_t(top + 1); r < bottom; ++r) {
    console.SetCursor(r, left);
    console.Write(std::string(1, v) + std::string(std::size_t(right - left - 1), ' ') + v);
  }
  console.SetCursor(bottom, left);
  console.Write(std::string(1, doubleLines ? '\xc8' : '\xc0') + inside +
                (doubleLines ? '\xbc' : '\xd9'));
  // The title overwrites the top edge starting two columns in.
  console.SetCursor(top, int16_t(left + 2));
  console.Write(title);
}

// Gives one line per event for the screen. snprintf cuts anything longer than the 96-byte buffer,
// and kinds other than key, release and move show as none.
std::string Describe(const InputEvent& e) {
  char text[96];
  switch (e.kind) {
    case vur::EventKind::kKey:
      std::snprintf(text, sizeof text, "K c=%3d s=%02X m=%02X", e.character, e.scan, e.modifiers);
      break;
    case vur::EventKind::kMouseRelease:
      std::snprintf(text, sizeof text, "R b=%d r=%d c=%d m=%02X", e.button, e.row, e.column,
                    e.modifiers);
      break;
    case vur::EventKind::kMouseMove:
      std::snprintf(text, sizeof text, "M r=%d c=%d", e.row, e.column);
      break;
    default:
      std::snprintf(text, sizeof text, "none");
  }
  return text;
}

// The fixed rectangle that w covers: rows 4 to 7, columns 20 to 46. cells holds what was under it,
// and an empty vector means nothing is covered.
struct SavedArea {
  int16_t top = 4, left = 20, bottom = 7, right = 46;
  std::vector<Cell> cells;
};

void PushArea(Console& console, SavedArea& area) {
  // A second w while the area is covered does nothing, so the saved cells are not replaced by the
  // pop-up's own.
  if (!area.cells.empty()) return;
  // Cells are saved row by row, left to right, and PopArea reads them back in that same order.
  for (int16_t r = area.top; r <= area.bottom; ++r)
    for (int16_t c = area.left; c <= area.right; ++c) area.cells.push_back(console.ReadCell(r, c));
  console.SetColour(0, 7);
  DrawFrame(console, area.top, area.left, area.bottom, area.right, false, " FINESTRA ");
  console.SetCursor(int16_t(area.top + 1), int16_t(area.left + 2));
  console.Write("POPUP OBERT");
}

void PopArea(Console& console, SavedArea& area) {
  if (area.cells.empty()) return;
  std::size_t i = 0;
  for (int16_t r = area.top; r <= area.bottom; ++r)
    for (int16_t c = area.left; c <= area.right; ++c) {
      const Cell cell = area.cells[i++];
      // The attribute's low four bits become SetColour's first argument and its high four bits the
      // second.
      console.SetColour(cell.attribute & 15, uint8_t(cell.attribute >> 4));
      console.SetCursor(r, c);
      console.Write(std::string(1, char(cell.character)));
    }
  // Emptied so that the next w saves afresh and a second W does nothing.
  area.cells.clear();
}

}  // namespace

int main() {
  std::string error;
  // On failure Open leaves the reason in error, and the probe exits with 2.
  auto console = vur::TerminalConsole::Open(&error);
  if (!console) {
    std::fprintf(stderr, "console_probe: %s\n", error.c_str());
    return 2;
  }
  console->SetColour(7, 0);
  console->Clear();
  console->SetColour(15, 1);
  DrawFrame(*console, 2, 5, 8, 60, true, " PROVA DE CONSOLA ");
  console->SetCursor(4, 8);
  console->Write(
      "Pla\x87"
      "a \x85 la \xa4 i \xa5 \x10 marca \x11");  // Plaça à la ñ i Ñ ► marca ◄
  console->SetCursor(6, 8);
  console->SetColour(14, 4);
  // Shows the process id and the console's size for a test to read off the screen.
  console->Write("PID " + std::to_string(getpid()) + " " + std::to_string(console->Rows()) + "x" +
                 std::to_string(console->Columns()));
  console->SetColour(7, 0);
  console->SetMouse(true);
  console->SetCursor(10, 1);
  // READY on row 10 tells a watcher the probe is waiting for input. Row 10 is then reused for each
  // event.
  console->Write("READY");

  SavedArea area;
  int count = 0;
  while (true) {
    const InputEvent e = console->ReadEvent();
    ++count;
    console->SetColour(7, 0);
    console->SetCursor(10, 1);
    // The size is shown with every event, so a resize appears on the next one. The trailing spaces
    // blank what a longer earlier line left.
    console->Write("LAST #" + std::to_string(count) + ": " + Describe(e) + " [" +
                   std::to_string(console->Rows()) + "x" + std::to_string(console->Columns()) +
                   "]          ");
    // History cycles over rows 11 to 22: event 1 lands on row 12, event 11 on 22 and event 12 on
    // 11. A row past the console's height is skipped.
    const int16_t historyRow = int16_t(11 + count % 12);
    if (historyRow <= console->Rows()) {
      console->SetCursor(historyRow, 1);
      console->Write(std::to_string(count) + ": " + Describe(e) + "          ");
    }
    // Esc is checked before the other keys and leaves the loop at once.
    if (e == InputEvent::Char(27)) break;
    if (e == InputEvent::Char('w')) PushArea(*console, area);
    if (e == InputEvent::Char('W')) PopArea(*console, area);
    if (e == InputEvent::Char('q')) std::exit(0);  // the way a fatal error leaves
    if (e == InputEvent::Char('s')) {
      // With PROBE_CHILD unset, an empty command is run.
      const char* child = std::getenv("PROBE_CHILD");
      vur::PosixProcesses processes(console.get());
      const int code = processes.RunAndWait(child ? child : "");
      console->SetColour(7, 0);
      // The child's exit code is shown on row 24.
      console->SetCursor(24, 1);
      console->Write("CHILD EXIT " + std::to_string(code));
    }
  }
  // The console is released before the last line, so "probe ended" is printed after the console
  // object is gone.
  console.reset();
  std::printf("probe ended\n");
  return 0;
}
