// The console the suite draws on: a grid of character cells in code page 850
// with 16 colours, a cursor, and a stream of key and mouse events.
// Coordinates are 1-based (row 1, column 1 is the top left cell).
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace vur {

// Modifier bits as the key-input routine expects them.
enum Modifier : uint16_t {
  kRightAlt = 0x01,
  kLeftAlt = 0x02,
  kRightCtrl = 0x04,
  kLeftCtrl = 0x08,
  kShift = 0x10,
};

// kNone carries nothing: the console's size changed, and a wait wakes so
// that whoever waits can look at the size again.
enum class EventKind : uint8_t { kNone, kKey, kMouseMove, kMouseRelease };

// One console input event. A character key carries its code page 850 byte in
// `character` (scan 0); an extended key carries its PC scan code in `scan`
// (character 0). Mouse events carry the 1-based pointer position and, for a
// release, the button (1 left, 2 right).
struct InputEvent {
  EventKind kind = EventKind::kNone;
  uint8_t character = 0;
  uint8_t scan = 0;
  uint16_t modifiers = 0;
  int16_t button = 0;
  int16_t row = 0;
  int16_t column = 0;

  static InputEvent Char(uint8_t c, uint16_t mods = 0) {
    return {EventKind::kKey, c, 0, mods, 0, 0, 0};
  }
  static InputEvent Extended(uint8_t scanCode, uint16_t mods = 0) {
    return {EventKind::kKey, 0, scanCode, mods, 0, 0, 0};
  }
  static InputEvent Release(int16_t button, int16_t row, int16_t column, uint16_t mods = 0) {
    return {EventKind::kMouseRelease, 0, 0, mods, button, row, column};
  }
  static InputEvent Move(int16_t row, int16_t column) {
    return {EventKind::kMouseMove, 0, 0, 0, 0, row, column};
  }
  bool operator==(const InputEvent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const InputEvent& event);

// A cell as read back: its code page 850 byte and its attribute byte
// (foreground + 16 * background).
struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;
  bool operator==(const Cell&) const = default;
};

class Console {
 public:
  virtual ~Console() = default;

  virtual int16_t Rows() const = 0;
  virtual int16_t Columns() const = 0;

  // Cursor place; a coordinate outside the screen leaves that coordinate as it was.
  virtual void SetCursor(int16_t row, int16_t column) = 0;
  virtual int16_t CursorRow() const = 0;
  virtual int16_t CursorColumn() const = 0;
  // Cursor size in percent of the cell; 0 hides it.
  virtual void SetCursorSize(int16_t percent) = 0;
  virtual int16_t CursorSize() const = 0;

  // Colour used by the following writes, each component 0 to 15.
  virtual void SetColour(uint8_t foreground, uint8_t background) = 0;
  virtual uint8_t Foreground() const = 0;
  virtual uint8_t Background() const = 0;

  // Writes code page 850 bytes at the cursor in the current colour and leaves
  // the cursor after the last cell written. Bytes below 32 are shown with the
  // classic OEM glyphs (0x10 is the right arrow mark, 0x11 the left one).
  // Writing stops at the end of the screen.
  virtual void Write(std::string_view bytes) = 0;
  virtual Cell ReadCell(int16_t row, int16_t column) const = 0;

  // Moves the rectangle's contents up by `lines` (down when negative) and fills
  // the uncovered rows with blanks in the current colour.
  virtual void Scroll(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t lines) = 0;
  // Every cell becomes a blank in the current colour; the cursor goes home.
  virtual void Clear() = 0;
  virtual void Beep() = 0;

  // Blocks until one input event arrives.
  virtual InputEvent ReadEvent() = 0;
  // Returns a waiting event without blocking, if there is one.
  virtual std::optional<InputEvent> PollEvent() = 0;
  virtual void DiscardInput() = 0;
  virtual void SetMouse(bool on) = 0;
  virtual int16_t MouseButtons() const = 0;

  // Hands the terminal to a child process and takes it back afterwards
  // (the screen is repainted from the cell buffer on Resume).
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
};

}  // namespace vur
