// Key input: one console event turned into a key code, with the queued
// pop-up text, Alt+keypad character entry, the modifier codes of the function
// keys, the calculator and calendar hot keys, and the mouse switched on only
// while an event is awaited.
#pragma once

#include <cstdint>

#include "input/input.h"

namespace vur {

// Reads one event. `key` is the key code (0 for none), `button` the mouse
// button released (0 for none), `mouseRow`/`mouseColumn` the pointer's screen
// position. A queued keystroke is delivered first and leaves the three mouse
// outputs untouched.
void ReadInputEvent(Input& in, int16_t& key, int16_t& button, int16_t& mouseRow,
                    int16_t& mouseColumn);

// Waits for a key or a click; a click comes back as
// column * 256 + button * 64 + row (16 bits). Never returns 0.
void WaitKey(Input& in, int16_t& key);

// The key code of one console event as the suite numbers keys (0 for a mouse
// event), with Alt+E, the modifier groups and Alt+letter applied.
KeyCode KeyCodeOf(const InputEvent& event);

}  // namespace vur
