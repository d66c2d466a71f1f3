/*
 * An in-memory console: drawing calls go into a CellGrid at the cursor, with the current colours
 * packed into one attribute byte, and input comes from a queue of scripted entries. Each entry is
 * either an event or an action. ReadEvent and PollEvent run actions as they reach them and hand
 * back the first event. PushResize queues a resize action and then an empty event, so the resize
 * has happened by the time that event is read.
 */
#include "platform/memory_console.h"

#include <algorithm>

namespace vur {

std::ostream& operator<<(std::ostream& out, const InputEvent& e) {
  switch (e.kind) {
    case EventKind::kNone:
      return out << "None";
    case EventKind::kKey:
      // Scan code and modifiers print in hex; the stream is set back to decimal afterwards.
      return out << "Key{char=" << int(e.character) << ",scan=0x" << std::hex << int(e.scan)
                 << ",mods=0x" << int(e.modifiers) << std::dec << "}";
    case EventKind::kMouseMove:
      return out << "Move{" << e.row << "," << e.column << "}";
    case EventKind::kMouseRelease:
      return out << "Release{b=" << e.button << "," << e.row << "," << e.column << ",mods=0x"
                 << std::hex << int(e.modifiers) << std::dec << "}";
  }
  return out;
}

MemoryConsole::MemoryConsole(int16_t rows, int16_t columns) : grid_(rows, columns) {}

void MemoryConsole::SetCursor(int16_t row, int16_t column) {
  // Each coordinate is checked on its own, so SetCursor(0, 5) still moves the column to 5.
  if (row >= 1 && row <= Rows()) cursorRow_ = row;
  if (column >= 1 && column <= Columns()) cursorColumn_ = column;
}

void MemoryConsole::SetColour(uint8_t foreground, uint8_t background) {
  // Each colour keeps only 4 bits so that foreground + 16 * background fits in a byte; 7 on 1
  // gives 0x17.
  foreground_ = foreground & 0x0F;
  background_ = background & 0x0F;
}

void MemoryConsole::Write(std::string_view bytes) {
  grid_.Write(cursorRow_, cursorColumn_, bytes, uint8_t(foreground_ + 16 * background_));
}

Cell MemoryConsole::ReadCell(int16_t row, int16_t column) const {
  return grid_.Read(row, column);
}

void MemoryConsole::Scroll(int16_t top, int16_t left, int16_t bottom, int16_t right,
                           int16_t lines) {
  grid_.Scroll(top, left, bottom, right, lines, Cell{' ', uint8_t(foreground_ + 16 * background_)});
}

void MemoryConsole::Clear() {
  Fill(' ', uint8_t(foreground_ + 16 * background_));
  cursorRow_ = cursorColumn_ = 1;
}

void MemoryConsole::Fill(uint8_t character, uint8_t attribute) {
  grid_.Fill(Cell{character, attribute});
}

InputEvent MemoryConsole::ReadEvent() {
  while (!events_.empty()) {
    Scripted next = std::move(events_.front());
    events_.pop_front();
    // An action is run and dropped, and reading goes on, so one ReadEvent can run several actions.
    if (next.action) {
      next.action();
      continue;
    }
    return next.event;
  }
  starved_ = true;
  // Character 27 is the Esc key.
  return InputEvent::Char(27);
}

std::optional<InputEvent> MemoryConsole::PollEvent() {
  // Leading actions run even when no event follows, and the result is then empty.
  while (!events_.empty() && events_.front().action) {
    auto action = std::move(events_.front().action);
    events_.pop_front();
    action();
  }
  if (events_.empty()) return std::nullopt;
  InputEvent e = events_.front().event;
  events_.pop_front();
  return e;
}

void MemoryConsole::PushText(std::string_view bytes) {
  for (char c : bytes) Push(InputEvent::Char(uint8_t(c)));
}

void MemoryConsole::PushKey(int16_t keyCode) {
  const uint16_t code = uint16_t(keyCode);
  // A non-zero low byte is a character; otherwise the high byte is the scan code, so 0x3B00
  // becomes Extended(0x3B).
  if (code & 0xFF)
    Push(InputEvent::Char(uint8_t(code & 0xFF)));
  else
    Push(InputEvent::Extended(uint8_t(code >> 8)));
}

void MemoryConsole::PushAction(std::function<void()> action) {
  events_.push_back(Scripted{InputEvent{}, std::move(action)});
}

void MemoryConsole::PushResize(int16_t rows, int16_t columns) {
  PushAction([this, rows, columns] {
    grid_.Resize(rows, columns);
    // The cursor is clamped so it stays inside a smaller grid.
    cursorRow_ = std::min(cursorRow_, rows);
    cursorColumn_ = std::min(cursorColumn_, columns);
  });
  Push(InputEvent{});
}

std::string MemoryConsole::RowText(int16_t row) const {
  return Text(row, 1, Columns());
}

std::string MemoryConsole::Text(int16_t row, int16_t column, int16_t length) const {
  std::string out;
  // Reading stops at the last column, so a length past the edge gives fewer bytes.
  for (int16_t c = column; c < column + length && c <= Columns(); ++c)
    out.push_back(char(ReadCell(row, c).character));
  return out;
}

}  // namespace vur
