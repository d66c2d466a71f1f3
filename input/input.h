// The field-input layer's state for one run: the exit-key table and echo
// mask, keystrokes queued by the pop-ups, the mouse probe, the pop-up guards
// and the option list of the choice field being edited. The runtime owns one;
// every routine of the layer takes it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/services.h"
#include "screen/screen.h"

namespace vur {

// One entry of the exit-key table: a key that may end an edit and the code
// the edit returns for it (the key itself unless a screen folds keys).
struct ExitKey {
  ExitKey(KeyCode k) : key(k), returns(k) {}  // NOLINT: a bare key lists itself
  ExitKey(KeyCode k, KeyCode r) : key(k), returns(r) {}
  KeyCode key;
  KeyCode returns;
  bool operator==(const ExitKey&) const = default;
};
using ExitKeyList = std::vector<ExitKey>;

// Which keys may end an edit and what each returns; one level can be saved.
struct ExitKeyTable {
  ExitKeyList keys;  // empty: every key the editor does not handle ends it
  std::optional<ExitKeyList> saved;
  uint8_t MaskChar = 0;  // 0: the editor shows the text
};

struct Input {
  Input(Screen& s, Platform& p) : screen(s), platform(p) {}
  Screen& screen;
  Platform& platform;
  ExitKeyTable keys;
  // Keystrokes still to deliver (a pop-up's result), drained one per read.
  std::string PendingKeys;
  // 0 not yet probed, 1 mouse input on, 2 mouse present but off, 3 no mouse.
  int16_t MouseState = 0;
  // -1 while the pop-up runs, so its hot key does not open it again.
  int16_t CalculatorOpen = 0;
  int16_t CalendarOpen = 0;
  // Options of the choice field being edited ("|code,description..."); empty
  // for a plain field.
  std::string ChoiceList;
  // The pop-ups, wired in from above; an empty hook means no pop-up.
  std::function<std::string()> calculatorPopup;
  std::function<std::string()> calendarPopup;
  // Pointer position of the latest mouse event since mouse input went on.
  int16_t mouseRow = 0;
  int16_t mouseColumn = 0;
  // An event that ended an Alt+keypad entry, delivered by the next read so
  // the key is not lost.
  std::optional<InputEvent> heldEvent;
};

}  // namespace vur
