#include "input/key_input.h"

namespace vur {
namespace {

constexpr uint16_t kAltBits = kRightAlt | kLeftAlt;
constexpr uint16_t kCtrlBits = kRightCtrl | kLeftCtrl;

// Scan codes of the letter keys, a to z, on the keyboard the suite assumes.
constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                     0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                     0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

bool IsMouse(const InputEvent& e) {
  return e.kind == EventKind::kMouseMove || e.kind == EventKind::kMouseRelease;
}

// The event's own code: its character, or its scan code * 256.
int32_t RawCode(const InputEvent& e) {
  if (e.kind != EventKind::kKey) return -1;  // matches no key
  if (e.character != 0) {
    // A letter pressed with Alt is an extended key.
    if (e.modifiers & kAltBits) {
      const uint8_t c = e.character;
      if (c >= 'a' && c <= 'z') return kLetterScan[c - 'a'] * 256;
      if (c >= 'A' && c <= 'Z') return kLetterScan[c - 'A'] * 256;
    }
    return e.character;
  }
  return e.scan * 256;
}

// The keypad digit a cursor-key code stands for when typed with Left Alt.
int KeypadDigit(int32_t code) {
  switch (code) {
    case 0x5200:
      return 0;
    case 0x4F00:
      return 1;
    case 0x5000:
      return 2;
    case 0x5100:
      return 3;
    case 0x4B00:
      return 4;
    case 0x4C00:
      return 5;
    case 0x4D00:
      return 6;
    case 0x4700:
      return 7;
    case 0x4800:
      return 8;
    case 0x4900:
      return 9;
    default:
      return -1;
  }
}

bool IsF1ToF10(int32_t code) {
  return code >= 0x3B00 && code <= 0x4400 && (code & 0xFF) == 0;
}
bool IsF11OrF12(int32_t code) {
  return code == 0x8500 || code == 0x8600;
}

InputEvent NextEvent(Input& in) {
  InputEvent e;
  if (in.heldEvent) {
    e = *in.heldEvent;
    in.heldEvent.reset();
  } else {
    e = in.screen.console.ReadEvent();
  }
  if (IsMouse(e)) {
    in.mouseRow = e.row;
    in.mouseColumn = e.column;
  }
  return e;
}

void SwitchMouseOff(Input& in) {
  in.screen.console.SetMouse(false);
  in.mouseRow = in.mouseColumn = 0;
  in.MouseState = 2;
}

void RunPopup(int16_t& openFlag, const std::function<std::string()>& popup, Input& in) {
  if (openFlag != 0 || !popup) return;
  openFlag = -1;
  in.PendingKeys = popup();
  openFlag = 0;
}

}  // namespace

KeyCode KeyCodeOf(const InputEvent& event) {
  if (event.kind != EventKind::kKey) return 0;
  int32_t code = RawCode(event);
  const uint16_t mods = event.modifiers;
  // Tab with Shift is the back-tab key.
  if (code == 9 && (mods & kShift) && !(mods & (kAltBits | kCtrlBits))) code = 0x0F00;
  if (code == 0x1200) return 213;  // Alt+E
  if (mods & kAltBits) {
    if (IsF1ToF10(code)) code += 0x2D00;
    if (IsF11OrF12(code)) code += 0x600;
  } else if (mods & kCtrlBits) {
    if (IsF1ToF10(code)) code += 0x2300;
    if (IsF11OrF12(code)) code += 0x400;
    if (code == 0x4700) code = 0x7700;
    if (code == 0x4D00) code = 0x7400;
    if (code == 0x4B00) code = 0x7300;
  } else if (mods & kShift) {
    if (IsF1ToF10(code)) code += 0x1900;
    if (IsF11OrF12(code)) code += 0x200;
  }
  return KeyCode(uint16_t(code));
}

InputRead ReadInputEvent(Input& in) {
  InputRead read;
  if (!in.PendingKeys.empty()) {
    read.key = int16_t(uint8_t(in.PendingKeys.front()));
    in.PendingKeys.erase(0, 1);
    return read;
  }

  Console& console = in.screen.console;
  if (in.MouseState == 0) in.MouseState = console.MouseButtons() > 0 ? 2 : 3;
  if (in.MouseState == 2) {
    console.SetMouse(true);
    in.MouseState = 1;
  }

  InputEvent event = NextEvent(in);

  // Alt held while typing a decimal code on the keypad gives that character.
  bool digits = false;
  unsigned value = 0;
  while (event.modifiers & kLeftAlt) {
    const int32_t code = RawCode(event);
    const int digit = KeypadDigit(code);
    if (digit >= 0) {
      digits = true;
      value = (value * 10 + unsigned(digit)) % 256;
    } else if (code != 0) {
      break;
    }
    event = NextEvent(in);
  }
  if (digits) {
    // The release of Alt (an empty key event) is what normally ends the entry;
    // any other event that ended it is kept for the next read, not lost.
    const bool altReleased = event.kind == EventKind::kKey && event.character == 0 &&
                             event.scan == 0 && event.modifiers == 0;
    if (!altReleased) in.heldEvent = event;
    event = InputEvent::Char(uint8_t(value));
  }

  if (!IsMouse(event)) read.key = KeyCodeOf(event);

  if (in.MouseState == 1) {
    if (event.kind == EventKind::kMouseRelease) read.button = event.button;
    read.mouseRow = in.mouseRow;
    read.mouseColumn = in.mouseColumn;
  }

  if (read.key == key::kAltX) RunPopup(in.CalculatorOpen, in.calculatorPopup, in);
  if (read.key == key::kAltC) RunPopup(in.CalendarOpen, in.calendarPopup, in);

  if (in.MouseState == 1 && (read.key > 0 || read.button > 0)) SwitchMouseOff(in);
  return read;
}

KeyCode WaitKey(Input& in) {
  for (;;) {
    const InputRead read = ReadInputEvent(in);
    if (read.button != 0)
      return KeyCode(uint16_t(read.mouseColumn * 256 + read.button * 64 + read.mouseRow));
    if (read.key != 0) return read.key;
  }
}

}  // namespace vur
