// The console on a real terminal, through ncursesw.
//
// Cells live in the console's own buffer (code page 850 byte + attribute), so
// reading a cell back never asks the terminal; the terminal only shows them,
// each byte as its Unicode character. Input is read as raw bytes and turned
// into events by the input decoder. The 16 console colours become colour
// pairs when the terminal has enough of them, the nearest 8 colours with bold
// otherwise, and reverse video on a monochrome terminal.
//
// The terminal is always handed back in its normal state: by the destructor,
// by Restore() (for a path that ends the process with exit()), at exit, and on
// SIGINT, SIGTERM and SIGHUP; a program started meanwhile gets it normal too.
// Only one TerminalConsole may be open at a time.
#pragma once

#include <chrono>
#include <csignal>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <termios.h>

#include "platform/cell_grid.h"
#include "platform/console.h"
#include "platform/input_decoder.h"

namespace vur {

// How the 16 console colours are shown on the terminal at hand.
enum class ColourMode : uint8_t { kPairs16, kColours8, kMonochrome };

// The curses colour number of a console colour (curses has red and blue the
// other way round, and brights at +8).
short CursesColour(uint8_t consoleColour);
// The colour pair number for a foreground/background combination: 0 for light
// grey on black (the terminal's default pair), every combination distinct.
short ColourPairNumber(uint8_t foreground, uint8_t background, ColourMode mode);
// Attributes beyond the pair: bold for a bright foreground on 8 colours,
// bold/reverse on a monochrome terminal (reverse when the background is the
// lighter of the two).
bool UseBold(uint8_t foreground, uint8_t background, ColourMode mode);
bool UseReverse(uint8_t foreground, uint8_t background, ColourMode mode);

// What makes a terminal of the xterm family send Esc before a key typed
// with Alt (its private modes metaSendsEscape 1036 and altSendsEscape 1039),
// as its own setting would otherwise send Alt+x as "ø": `Set` saves the
// terminal's own values and sets both, `Restore` puts its values back. Both
// empty for a terminal (TERM) that is not of that family: tmux, screen and
// the Linux console send Esc already.
struct AltKeyModes {
  std::string set;
  std::string restore;
  bool operator==(const AltKeyModes&) const = default;
};
AltKeyModes AltKeyModesFor(std::string_view term);

class TerminalConsole : public Console {
 public:
  // Opens the terminal on stdin/stdout. Returns null, with the reason in
  // `error`, when they are not a terminal or curses cannot start.
  static std::unique_ptr<TerminalConsole> Open(std::string* error);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  int16_t Rows() const override;
  int16_t Columns() const override;
  void SetCursor(int16_t row, int16_t column) override;
  int16_t CursorRow() const override { return cursorRow_; }
  int16_t CursorColumn() const override { return cursorColumn_; }
  void SetCursorSize(int16_t percent) override;
  int16_t CursorSize() const override { return cursorSize_; }
  void SetColour(uint8_t foreground, uint8_t background) override;
  uint8_t Foreground() const override { return foreground_; }
  uint8_t Background() const override { return background_; }
  void Write(std::string_view bytes) override;
  Cell ReadCell(int16_t row, int16_t column) const override;
  void Scroll(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t lines) override;
  void Clear() override;
  void Beep() override;
  // On end of input (the terminal has gone) Esc is delivered, so that every
  // loop of the program ends.
  InputEvent ReadEvent() override;
  std::optional<InputEvent> PollEvent() override;
  void DiscardInput() override;
  void SetMouse(bool on) override;
  int16_t MouseButtons() const override { return mouseButtons_; }
  void Suspend() override;
  void Resume() override;

  // Gives the terminal back in its normal state; safe to call more than once.
  void Restore();

 private:
  TerminalConsole() = default;
  bool Start(std::string* error);
  void SyncSize();
  void PaintCell(int16_t row, int16_t column);
  void PaintAll();
  void Show();
  // Reads what is there (waiting at most `timeoutMs`, -1 for ever) into the
  // event queue; false when input has ended.
  bool Fill(int timeoutMs);
  void WriteRaw(const std::string& bytes) const;
  void HandleSignal(int signal);
  static void OnSignal(int signal);
  static void OnExit();

  int inFd_ = 0, outFd_ = 1;
  void* screen_ = nullptr;  // SCREEN*, kept opaque so that curses macros stay out of users
  bool active_ = false, suspended_ = false;
  ColourMode mode_ = ColourMode::kMonochrome;
  CellGrid cells_{0, 0};
  int16_t cursorRow_ = 1, cursorColumn_ = 1, cursorSize_ = 25;
  uint8_t foreground_ = 7, background_ = 0;
  bool mouseOn_ = false;
  int16_t mouseButtons_ = 0;
  int escapeDelayMs_ = 100;
  InputDecoderState decoder_;
  std::chrono::steady_clock::time_point lastInput_{};
  std::deque<InputEvent> events_;
  bool inputEnded_ = false;
  termios savedModes_{};
  bool haveSavedModes_ = false;
  // The sequences that undo the screen modes, ready before any signal comes.
  std::string resetSequence_;
  AltKeyModes altKeyModes_;
  // Self-pipe: the window-size signal writes a byte so that a wait wakes up.
  int wakePipe_[2] = {-1, -1};
  volatile std::sig_atomic_t resized_ = 0;
  struct sigaction previous_[5] = {};
};

}  // namespace vur
