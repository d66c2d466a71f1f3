// What a pop-up (calculator, calendar) takes over while it runs and gives
// back when it closes: the exit-key table, the attribute and the cursor.
#pragma once

#include <cstdint>
#include <string_view>

#include "input/input.h"

namespace vur {

struct PopupFrame {
  ExitKeyTable CallerKeys;
  int16_t CursorSize = 0;
};

// Saves the caller's state, sets the pop-up's exit keys (`commands` start
// with "+"), attribute "n" and a hidden cursor.
PopupFrame OpenPopupFrame(Input& in, std::string_view commands, std::string_view keys);
// Gives the caller its cursor, attribute and exit-key table back.
void ClosePopupFrame(Input& in, const PopupFrame& frame);

}  // namespace vur
