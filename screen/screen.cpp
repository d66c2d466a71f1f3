/*
 * Maps the suite's attribute codes and window-relative positions onto the console. An attribute
 * code picks one of five colour pairs from the session table; "+" first saves the current index on
 * a byte stack and "-" takes the last saved one back. While a window is open, placement and bounds
 * are measured from its frame lines; otherwise they cover the whole console.
 */
#include "screen/screen.h"

namespace vur {
namespace {

std::string Upper(std::string_view code) {
  std::string out(code);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return out;
}

bool Holds(const std::string& code, char c) {
  return code.find(c) != std::string::npos;
}

}  // namespace

void SetAttribute(Screen& screen, std::string_view code) {
  const std::string upper = Upper(code);
  // A blank or empty code changes nothing, not even the stack.
  if (upper.find_first_not_of(' ') == std::string::npos) return;
  // Saving comes before the new index is chosen, so "+rh" pushes the old index and then selects 2;
  // the 'h' plays no part.
  if (Holds(upper, '+')) screen.AttributeStack.push_back(char(uint8_t(screen.CurrentAttribute)));
  int16_t index;
  if (Holds(upper, '-')) {
    if (screen.AttributeStack.empty()) {
      // A "-" with nothing saved falls back to index 0.
      index = 0;
    } else {
      index = int16_t(uint8_t(screen.AttributeStack.back()));
      screen.AttributeStack.pop_back();
    }
  } else if (Holds(upper, 'U')) {
    index = 4;
  } else {
    // R and N add up: "rn" gives 3, "n" gives 1, neither gives 0. "U" outranks them, and "-"
    // outranks all.
    index = int16_t((Holds(upper, 'R') ? 2 : 0) + (Holds(upper, 'N') ? 1 : 0));
  }
  // The modulo keeps a saved or out-of-range index inside the five-entry table.
  const ColourPair pair = screen.session.colours[std::size_t(index) % 5];
  // A component of 16 or more leaves the console's component as it was.
  const uint8_t fg = pair.foreground >= 0 && pair.foreground < 16 ? uint8_t(pair.foreground)
                                                                  : screen.console.Foreground();
  const uint8_t bg = pair.background >= 0 && pair.background < 16 ? uint8_t(pair.background)
                                                                  : screen.console.Background();
  screen.console.SetColour(fg, bg);
  screen.CurrentAttribute = index;
}

void PlaceCursor(Screen& screen, int16_t row, int16_t column) {
  if (screen.CurrentWindow.depth > 0) {
    // The window's top and left are its frame lines, so (1, 1) lands on the first cell inside the
    // frame.
    row = int16_t(row + screen.CurrentWindow.top);
    column = int16_t(column + screen.CurrentWindow.left);
  }
  screen.console.SetCursor(row, column);
}

int16_t WindowFirstRow(const Screen& screen) {
  return screen.CurrentWindow.depth > 0 ? int16_t(screen.CurrentWindow.top + 1) : int16_t(1);
}

int16_t WindowFirstColumn(const Screen& screen) {
  return screen.CurrentWindow.depth > 0 ? int16_t(screen.CurrentWindow.left + 1) : int16_t(1);
}

int16_t WindowLastColumn(const Screen& screen) {
  // One column short of the right frame line; the full console width when no window is open.
  return screen.CurrentWindow.depth > 0 ? int16_t(screen.CurrentWindow.right - 1)
                                        : ScreenColumns(screen);
}

int16_t ScreenRows(const Screen& screen) {
  return screen.console.Rows();
}
int16_t ScreenColumns(const Screen& screen) {
  return screen.console.Columns();
}

void WriteText(Screen& screen, std::string_view text) {
  screen.console.Write(text);
}

// Empty text counts as filled.
bool IsFilledWith(std::string_view text, uint8_t code) {
  for (char c : text)
    if (uint8_t(c) != code) return false;
  return true;
}

}  // namespace vur
