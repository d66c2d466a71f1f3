// A console held in memory: a cell grid, a cursor and a queue of scripted
// input events. Unit tests drive whole screens through it.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/cell_grid.h"
#include "platform/console.h"

namespace vur {

class MemoryConsole : public Console {
 public:
  MemoryConsole(int16_t rows = 25, int16_t columns = 80);

  int16_t Rows() const override { return grid_.Rows(); }
  int16_t Columns() const override { return grid_.Columns(); }
  void SetCursor(int16_t row, int16_t column) override;
  int16_t CursorRow() const override { return cursorRow_; }
  int16_t CursorColumn() const override { return cursorColumn_; }
  void SetCursorSize(int16_t percent) override { cursorSize_ = percent; }
  int16_t CursorSize() const override { return cursorSize_; }
  void SetColour(uint8_t foreground, uint8_t background) override;
  uint8_t Foreground() const override { return foreground_; }
  uint8_t Background() const override { return background_; }
  void Write(std::string_view bytes) override;
  Cell ReadCell(int16_t row, int16_t column) const override;
  void Scroll(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t lines) override;
  void Clear() override;
  void Beep() override { ++beeps_; }
  // When the script runs dry, Esc is delivered so that every loop ends;
  // `Starved()` tells a test that this happened.
  InputEvent ReadEvent() override;
  std::optional<InputEvent> PollEvent() override;
  void DiscardInput() override { events_.clear(); }
  void SetMouse(bool on) override { mouseOn_ = on; }
  int16_t MouseButtons() const override { return mouseButtons_; }
  void Suspend() override { ++suspends_; }
  void Resume() override { ++resumes_; }

  // Test helpers.
  void Push(const InputEvent& event) { events_.push_back(Scripted{event, {}}); }
  void PushText(std::string_view bytes);  // one character event per byte
  void PushKey(int16_t keyCode);          // a KeyCode: byte or scan * 256
  // Lets a test run code at a point in the script (for example to check the
  // screen while a pop-up is open); the callback runs when the event is read.
  void PushAction(std::function<void()> action);
  // The console takes a new size at this point of the script, and the wait
  // that reads it wakes with an empty event, as the terminal's does.
  void PushResize(int16_t rows, int16_t columns);
  std::size_t Pending() const { return events_.size(); }
  bool Starved() const { return starved_; }
  int Beeps() const { return beeps_; }
  int Suspends() const { return suspends_; }
  bool MouseOn() const { return mouseOn_; }
  void SetMouseButtons(int16_t n) { mouseButtons_ = n; }
  // One screen row as bytes (columns 1..Columns()).
  std::string RowText(int16_t row) const;
  // The bytes of a row segment.
  std::string Text(int16_t row, int16_t column, int16_t length) const;
  void Fill(uint8_t character, uint8_t attribute);

 private:
  struct Scripted {
    InputEvent event;
    std::function<void()> action;
  };
  CellGrid grid_;
  int16_t cursorRow_ = 1, cursorColumn_ = 1, cursorSize_ = 25;
  uint8_t foreground_ = 7, background_ = 0;
  std::deque<Scripted> events_;
  bool starved_ = false;
  bool mouseOn_ = false;
  int16_t mouseButtons_ = 2;
  int beeps_ = 0, suspends_ = 0, resumes_ = 0;
};

}  // namespace vur
