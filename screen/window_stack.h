// The window stack: pop-up windows save the cells under them and give them
// back when they close, nested, in the work file "WinPush.tmp". Also the
// drawing done in a window: the frame, scrolling, the message box.
//
// The save file is a 4-byte little-endian next-free position (1-based, 5 when
// empty) followed by one record per open window, outermost first:
//   cursor row, cursor column, the outer window's top, left, bottom, right,
//   this window's top, left, bottom, right   (2 ASCII digits each)
//   its cells row by row, each as character byte + attribute byte
//   the record's length                      (5 ASCII digits)
// The file is opened and closed by every call and deleted with the last window.
//
// When the work folder cannot hold the file (or a window lies beyond row or
// column 99, which two digits cannot hold), the newest records are kept in
// `Screen::WindowSaveFallback` instead, in the same layout with 3-digit
// numbers and a 7-digit length; records there are always newer than those in
// the file, so windows still close in order and restore the screen exactly.
// The file is used only when it is plainly the user's own (never through a
// link, never another user's file or one with another hard link); with
// `Screen::windowsInMemory` (the work folder is another run's) it is not
// touched at all.
#pragma once

#include <cstdint>
#include <string_view>

#include "screen/screen.h"

namespace vur {

inline constexpr std::string_view kWindowSaveFile = "WinPush.tmp";

// Saves the rectangle top..bottom x left..right (frame included) and makes it
// the current window. Draws nothing. A coordinate outside the screen does
// nothing at all.
void PushWindow(Screen& screen, int16_t top, int16_t left, int16_t bottom, int16_t right);
// Closes the innermost window: repaints the cells it covered, puts the cursor
// back where it was at the push and makes the outer window current again. The
// console colour is left at the last painted cell's; CurrentAttribute is kept.
void PopWindow(Screen& screen);
// Draws the current window's frame in the current colour and blanks its
// inside. Style 0 blanks, 1 single line, 2 double line, any other byte 0.
void DrawFrame(Screen& screen, int16_t style);
// Scrolls the screen rectangle (top + 1, left + 1)..(bottom + 1, right + 1):
// up by `lines` when positive, otherwise down by -lines (at least 1). The
// uncovered rows become blanks in the current colour.
void ScrollArea(Screen& screen, int16_t top, int16_t left, int16_t bottom, int16_t right,
                int16_t lines);
// Opens a framed box centred on column 41 near `row` holding `text` wrapped to
// 76 columns, and leaves it open for the caller to PopWindow. A text too long
// for the screen opens nothing.
void ShowMessage(Screen& screen, int16_t row, std::string_view text);

}  // namespace vur
