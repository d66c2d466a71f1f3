// Key input: one console event turned into a key code, with the queued
// pop-up text, Alt+keypad character entry, the modifier codes of the function
// keys, the calculator and calendar hot keys, and the mouse switched on only
// while an event is awaited.
#pragma once

#include <cstdint>

#include "input/input.h"

namespace vur {

// What one read gives: the key code (0 for none), the mouse button released
// (0 for none) and the pointer's screen position.
struct InputRead {
  KeyCode key = 0;
  int16_t button = 0;
  int16_t mouseRow = 0;
  int16_t mouseColumn = 0;
  bool operator==(const InputRead&) const = default;
};

// Reads one event. A queued keystroke is delivered first, without a button
// or pointer position.
InputRead ReadInputEvent(Input& in);

// Waits for a key or a click; a click comes back as
// column * 256 + button * 64 + row (16 bits). Never returns 0.
KeyCode WaitKey(Input& in);

// The key code of one console event as the suite numbers keys (0 for a mouse
// event), with Alt+E, the modifier groups and Alt+letter applied.
KeyCode KeyCodeOf(const InputEvent& event);

}  // namespace vur
