// What a pop-up (calculator, calendar) takes over while it runs and gives
// back when it closes: the exit-key table, the attribute and the cursor.
#pragma once

#include <cstdint>

#include "input/input.h"

namespace vur {

struct PopupFrame {
  ExitKeyTable callerKeys;
  int16_t cursorSize = 0;
};

// Saves the caller's state and sets the pop-up's own: only `keys` end an edit
// (none listed: no table), attribute "n" and a hidden cursor.
PopupFrame OpenPopupFrame(Input& in, const ExitKeyList& keys);
// Gives the caller its cursor, attribute and exit-key table back.
void ClosePopupFrame(Input& in, const PopupFrame& frame);

}  // namespace vur
