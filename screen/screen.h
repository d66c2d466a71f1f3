// The screen model: the console seen through the suite's attribute codes,
// window-relative placement and key codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/session.h"
#include "platform/console.h"

namespace vur {

// A signed 16-bit key code: a character key is its byte, an extended key its
// scan code * 256; a click is folded into a negative code by the line editor.
using KeyCode = int16_t;

namespace key {
inline constexpr KeyCode kCtrlB = 2, kCtrlC = 3, kBackspace = 8, kTab = 9, kEnter = 13, kCtrlV = 22,
                         kCtrlY = 25, kEsc = 27;
inline constexpr KeyCode kShiftTab = 0x0F00, kAltE = 0x1200, kAltF = 0x2100, kAltX = 0x2D00,
                         kAltC = 0x2E00, kF1 = 0x3B00, kF2 = 0x3C00, kF4 = 0x3E00, kHome = 0x4700,
                         kUp = 0x4800, kPgUp = 0x4900, kLeft = 0x4B00, kPad5 = 0x4C00,
                         kRight = 0x4D00, kEnd = 0x4F00, kDown = 0x5000, kPgDn = 0x5100,
                         kInsert = 0x5200, kDelete = 0x5300, kCtrlF4 = 0x6100, kAltF4 = 0x6B00,
                         kCtrlLeft = 0x7300, kCtrlRight = 0x7400, kCtrlHome = 0x7700;
inline constexpr KeyCode kF11 = KeyCode(0x8500u), kF12 = KeyCode(0x8600u);
}  // namespace key

// The innermost open window, in screen coordinates of its frame lines.
struct WindowRecord {
  int16_t depth = 0;
  int16_t top = 0;
  int16_t left = 0;
  int16_t bottom = 0;
  int16_t right = 0;
  bool operator==(const WindowRecord&) const = default;
};

// Screen state of one run: owned by the runtime, shared by every screen routine.
struct Screen {
  Screen(Console& c, const Session& s) : console(c), session(s) {}
  Console& console;
  const Session& session;  // colour table, work folder
  int16_t CurrentAttribute = 0;
  std::string AttributeStack;  // one byte per saved attribute index
  WindowRecord CurrentWindow;
  // Window save records kept in memory when the work folder cannot take them.
  std::string windowSaveFallback;
};

// Applies an attribute code ("n", "+h", "-", ...).
void SetAttribute(Screen& screen, std::string_view code);
// Window-relative placement: (1, 1) is the first cell inside the frame.
void PlaceCursor(Screen& screen, int16_t row, int16_t column);
int16_t WindowFirstRow(const Screen& screen);
int16_t WindowFirstColumn(const Screen& screen);
int16_t WindowLastColumn(const Screen& screen);
int16_t ScreenRows(const Screen& screen);
int16_t ScreenColumns(const Screen& screen);
// Writes bytes at the cursor in the colour in force.
void WriteText(Screen& screen, std::string_view text);

bool IsFilledWith(std::string_view text, uint8_t code);

}  // namespace vur
