/*
 * Runs the console on a real terminal. Open calls Start, which checks the terminal, starts
 * ncursesw on stdout and stdin, sets up colour pairs, signal handlers and an exit hook, and then
 * paints the cell grid. Write, Scroll and Clear change cells_ first and then repaint through
 * PaintCell and Show, so curses only mirrors the grid; SyncSize runs first so the grid matches the
 * terminal's size. Input skips curses: Fill polls stdin and a self-pipe, feeds the bytes to the
 * input decoder and queues events for ReadEvent and PollEvent. Restore, Suspend and Resume undo
 * and redo the screen modes in matching order.
 */
#include "platform/terminal_console.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/cp850.h"

// curses defines these as macros; the console's methods share their names.
#undef Write
#undef Clear
#undef Beep
#undef Scroll

namespace vur {
namespace {

// Signal handlers and atexit functions take no argument, so the console that
// has the terminal is reachable through this one pointer. It is set while a
// console is open and used for nothing else.
std::atomic<TerminalConsole*> gConsoleWithTerminal{nullptr};

// The order must match previous_, which has one saved disposition per entry, five in all.
constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH};
constexpr const char* kMouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr const char* kMouseOff = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";

// Looks up a terminfo string capability, or returns an empty string when the terminal lacks it. An
// empty result adds nothing to resetSequence_. tigetstr takes a non-const name in some curses
// headers, hence the cast.
std::string Capability(const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  // terminfo answers (char*)-1 for a capability that is not a string.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

// Perceived brightness of the VGA palette, for picking reverse video.
int Brightness(uint8_t colour) {
  // Only the low four bits pick an entry. Colour 14 (255,255,85) gives 30*255+59*255+11*85 =
  // 23630, and colour 1 (0,0,170) gives 1870.
  static constexpr int kRgb[16][3] = {
      {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},  {170, 0, 0},   {170, 0, 170},
      {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},  {85, 255, 85}, {85, 255, 255},
      {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255}};
  const auto& c = kRgb[colour & 15];
  return 30 * c[0] + 59 * c[1] + 11 * c[2];
}

}  // namespace

short CursesColour(uint8_t consoleColour) {
  static constexpr short kBase[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                     COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  // Bit 3 adds the bright offset: console colour 12 becomes COLOR_RED + 8, and 4 becomes plain
  // COLOR_RED.
  return short(kBase[consoleColour & 7] + ((consoleColour & 8) ? 8 : 0));
}

short ColourPairNumber(uint8_t foreground, uint8_t background, ColourMode mode) {
  // XOR 7 makes light grey on black pair 0, which curses keeps as the default.
  switch (mode) {
    case ColourMode::kPairs16:
      // Gives pairs 0 to 255, which is why kPairs16 needs COLOR_PAIRS >= 256. Yellow (14) on blue
      // (1) is 30 ^ 7 = 25. XOR with 7 only swaps numbers, so combinations stay distinct.
      return short(((foreground & 15) + 16 * (background & 15)) ^ 7);
    case ColourMode::kColours8:
      // Bright bits are dropped, which gives pairs 0 to 63. The brightness is shown with bold
      // instead, through UseBold.
      return short(((foreground & 7) + 8 * (background & 7)) ^ 7);
    case ColourMode::kMonochrome:
      break;
  }
  return 0;
}

bool UseReverse(uint8_t foreground, uint8_t background, ColourMode mode) {
  // Reverse video is used only on a monochrome terminal, and only when the background is brighter
  // than the foreground.
  return mode == ColourMode::kMonochrome && Brightness(background) > Brightness(foreground);
}

bool UseBold(uint8_t foreground, uint8_t background, ColourMode mode) {
  if (mode == ColourMode::kPairs16) return false;
  // A reversed cell gets no bold, so in monochrome a bright foreground gets bold only when it is
  // also the lighter colour.
  if (UseReverse(foreground, background, mode)) return false;
  return (foreground & 8) != 0;
}

AltKeyModes AltKeyModesFor(std::string_view term) {
  if (!term.starts_with("xterm")) return {};
  // Saved and set for the run, then put back as they were: a user who has
  // them on in the terminal's resources keeps them on.
  return {"\x1b[?1036;1039s\x1b[?1036;1039h", "\x1b[?1036;1039r"};
}

std::unique_ptr<TerminalConsole> TerminalConsole::Open(std::string* error) {
  // The constructor is private, so Open is the only way to get a console. A failed Start drops it
  // before returning null.
  std::unique_ptr<TerminalConsole> console(new TerminalConsole());
  std::string reason;
  if (!console->Start(&reason)) {
    console.reset();
    if (error) *error = reason;
  }
  return console;
}

bool TerminalConsole::Start(std::string* error) {
  // The signal and exit hooks can reach only one console, so a second Start is refused before
  // anything is touched.
  if (gConsoleWithTerminal.load() != nullptr) {
    *error = "the terminal is already open";
    return false;
  }
  if (!isatty(inFd_) || !isatty(outFd_)) {
    *error = "standard input and output must be a terminal";
    return false;
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    *error = "TERM is not set";
    return false;
  }
  // ncursesw writes UTF-8 only under a UTF-8 locale; without one (no LANG at
  // all, as in CI) fall back to C.UTF-8.
  std::setlocale(LC_ALL, "");
  // If the user's locale still does not report UTF-8, C.UTF-8 is tried in its place.
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_ALL, "C.UTF-8");

  // The modes are saved before curses changes them. The signal handler and Restore put back
  // exactly these.
  haveSavedModes_ = tcgetattr(inFd_, &savedModes_) == 0;
  // The pipe is non-blocking at both ends, so the SIGWINCH handler never blocks on a full pipe and
  // Fill's drain loop stops when the pipe is empty.
  if (pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = std::string("cannot create a pipe: ") + std::strerror(errno);
    return false;
  }
  // The dispositions as they were before curses, to put back on Restore.
  for (std::size_t i = 0; i < std::size(kHandledSignals); ++i)
    sigaction(kHandledSignals[i], nullptr, &previous_[i]);

  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) {
    *error = std::string("the terminal type \"") + term + "\" is not known";
    // active_ is still false here, so the destructor's Restore would return early; the pipe must
    // be closed now or it would leak.
    close(wakePipe_[0]);
    close(wakePipe_[1]);
    wakePipe_[0] = wakePipe_[1] = -1;
    return false;
  }
  screen_ = screen;
  set_term(screen);
  active_ = true;
  // raw and noecho hand every byte, Ctrl+C included, to Fill unchanged. The handlers below then
  // cover only signals sent from outside.
  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);  // keys are decoded from the raw bytes
  meta(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  typeahead(-1);  // draw everything even when keys are waiting

  if (has_colors() && start_color() == OK) {
    // Default pair 0 becomes white on black, matching the console's default of colour 7 on 0.
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    if (COLORS >= 16 && COLOR_PAIRS >= 256)
      mode_ = ColourMode::kPairs16;
    else if (COLORS >= 8 && COLOR_PAIRS >= 64)
      mode_ = ColourMode::kColours8;
  }
  if (mode_ != ColourMode::kMonochrome) {
    const int colours = mode_ == ColourMode::kPairs16 ? 16 : 8;
    for (int b = 0; b < colours; ++b)
      for (int f = 0; f < colours; ++f) {
        const short pair = ColourPairNumber(uint8_t(f), uint8_t(b), mode_);
        // Pair 0 is skipped: assume_default_colors has already set it, and curses does not let
        // init_pair redefine it.
        if (pair != 0) init_pair(pair, CursesColour(uint8_t(f)), CursesColour(uint8_t(b)));
      }
  }

  if (const char* delay = std::getenv("ESCDELAY")) {
    // atoi gives 0 for text that is not a number, so a bad or zero ESCDELAY keeps the default of
    // 100 ms; larger values are capped at 5000 ms.
    const int ms = std::atoi(delay);
    if (ms > 0) escapeDelayMs_ = std::min(ms, 5000);
  }
  const std::string mouseKey = Capability("kmous");
  // Mouse support is assumed when terminfo has a mouse key or TERM contains "xterm". Zero buttons
  // makes SetMouse do nothing.
  mouseButtons_ = !mouseKey.empty() || std::strstr(term, "xterm") != nullptr ? 2 : 0;

  altKeyModes_ = AltKeyModesFor(term);
  // Built in full before any handler is installed, because HandleSignal may only write prepared
  // bytes and cannot build strings.
  resetSequence_ = std::string(kMouseOff) + altKeyModes_.restore + Capability("sgr0") +
                   Capability("cnorm") + Capability("rmcup");

  // The pointer is published before the handlers go in, so a signal that arrives at once already
  // finds this console.
  gConsoleWithTerminal.store(this);
  for (int signal : kHandledSignals) {
    struct sigaction action {};
    action.sa_handler = &TerminalConsole::OnSignal;
    sigemptyset(&action.sa_mask);
    // Only SIGWINCH returns to the interrupted call. The other signals restore the terminal and
    // re-raise with their default action.
    action.sa_flags = signal == SIGWINCH ? SA_RESTART : 0;
    sigaction(signal, &action, nullptr);
  }
  // Each successful Start registers the hook again. OnExit does nothing once Restore has cleared
  // the pointer, so extra calls are harmless.
  std::atexit(&TerminalConsole::OnExit);

  winsize size{};
  // The kernel's size is preferred, capped at 32767 to fit int16_t. When it reports nothing, the
  // size curses found at start is used.
  if (ioctl(outFd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
    cells_ = CellGrid(int16_t(std::min<int>(size.ws_row, 32767)),
                      int16_t(std::min<int>(size.ws_col, 32767)));
  else
    cells_ = CellGrid(int16_t(LINES), int16_t(COLS));
  curs_set(1);
  WriteRaw(altKeyModes_.set);
  PaintAll();
  Show();
  return true;
}

TerminalConsole::~TerminalConsole() {
  Restore();
}

void TerminalConsole::Restore() {
  if (!active_) return;
  // When suspended, Suspend has already sent these undo sequences and called endwin, so they are
  // not sent twice.
  if (mouseOn_ && !suspended_) WriteRaw(kMouseOff);
  if (!suspended_) {
    WriteRaw(altKeyModes_.restore);
    curs_set(1);
    endwin();
  }
  // delscreen runs even when suspended, so the SCREEN is always freed once.
  delscreen(static_cast<SCREEN*>(screen_));
  screen_ = nullptr;
  active_ = false;
  // The termios modes come back only after curses is finished, so curses cannot overwrite them
  // afterwards.
  if (haveSavedModes_) tcsetattr(inFd_, TCSANOW, &savedModes_);
  for (std::size_t i = 0; i < std::size(kHandledSignals); ++i)
    sigaction(kHandledSignals[i], &previous_[i], nullptr);
  // Cleared after the old dispositions are back, so no handler or exit hook can reach this console
  // once it is restored.
  gConsoleWithTerminal.store(nullptr);
  for (int& fd : wakePipe_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

void TerminalConsole::OnExit() {
  if (TerminalConsole* console = gConsoleWithTerminal.load()) console->Restore();
}

void TerminalConsole::OnSignal(int signal) {
  if (TerminalConsole* console = gConsoleWithTerminal.load()) console->HandleSignal(signal);
}

void TerminalConsole::HandleSignal(int signal) {
  // errno is saved so the interrupted code never sees a value changed by the handler.
  const int savedErrno = errno;
  if (signal == SIGWINCH) {
    resized_ = 1;
    const char byte = 1;
    // The byte only wakes the poll in Fill; resized_ is what SyncSize checks. A full pipe makes
    // the write fail, which is harmless.
    [[maybe_unused]] ssize_t n = write(wakePipe_[1], &byte, 1);
    errno = savedErrno;
    return;
  }
  // Only async-signal-safe calls here: the prepared reset bytes and the modes
  // saved before curses started, then the signal's own default action.
  if (!suspended_) {
    [[maybe_unused]] ssize_t n = write(outFd_, resetSequence_.data(), resetSequence_.size());
  }
  if (haveSavedModes_) tcsetattr(inFd_, TCSANOW, &savedModes_);
  // With the default action back, re-raising ends the process the way the signal would have
  // without this handler.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  errno = savedErrno;
}

void TerminalConsole::WriteRaw(const std::string& bytes) const {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(outFd_, bytes.data() + done, bytes.size() - done);
    // An interrupted write is retried. Any other failure, or a write of zero bytes, abandons the
    // rest of the output silently.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += std::size_t(n);
  }
}

int16_t TerminalConsole::Rows() const {
  winsize size{};
  // The kernel is asked on every call, so the size is current even before a SIGWINCH has been
  // handled.
  if (ioctl(outFd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0)
    return int16_t(std::min<int>(size.ws_row, 32767));
  return cells_.Rows();
}

int16_t TerminalConsole::Columns() const {
  winsize size{};
  if (ioctl(outFd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return int16_t(std::min<int>(size.ws_col, 32767));
  return cells_.Columns();
}

void TerminalConsole::SyncSize() {
  if (!active_ || suspended_) return;
  // Cleared before the size is read, so a resize that arrives during this call stays flagged for
  // the next one.
  resized_ = 0;
  const int16_t rows = Rows(), columns = Columns();
  if (rows == cells_.Rows() && columns == cells_.Columns()) return;
  resizeterm(rows, columns);
  cells_.Resize(rows, columns);
  cursorRow_ = std::min(cursorRow_, rows);
  // Keeps the cursor inside a smaller screen: a cursor at row 30 becomes row 24 when the terminal
  // shrinks to 24 rows.
  cursorColumn_ = std::min(cursorColumn_, columns);
  // The whole screen is redrawn on the next refresh, because curses's idea of what is showing no
  // longer holds after a resize.
  clearok(curscr, TRUE);
  PaintAll();
}

void TerminalConsole::PaintCell(int16_t row, int16_t column) {
  const Cell cell = cells_.Read(row, column);
  // The attribute's low nibble is the foreground and the high nibble the background: 0x1E is
  // yellow (14) on blue (1).
  const uint8_t fg = cell.attribute & 15, bg = uint8_t(cell.attribute >> 4);
  wchar_t text[2] = {wchar_t(Cp850ToUnicode(cell.character, /*glyphs=*/true)), 0};
  // A character that maps to 0 would end the wide string, so a space is drawn in its place.
  if (text[0] == 0) text[0] = L' ';
  attr_t attributes = A_NORMAL;
  if (UseBold(fg, bg, mode_)) attributes |= A_BOLD;
  if (UseReverse(fg, bg, mode_)) attributes |= A_REVERSE;
  cchar_t cc;
  setcchar(&cc, text, attributes, ColourPairNumber(fg, bg, mode_), nullptr);
  // The console counts rows and columns from 1, while curses counts from 0.
  mvwadd_wchnstr(stdscr, row - 1, column - 1, &cc, 1);
}

void TerminalConsole::PaintAll() {
  for (int16_t r = 1; r <= cells_.Rows(); ++r)
    for (int16_t c = 1; c <= cells_.Columns(); ++c) PaintCell(r, c);
}

void TerminalConsole::Show() {
  if (!active_ || suspended_) return;
  // The cursor is placed just before the refresh, so it ends where the console's cursor is and not
  // where the last painted cell was.
  wmove(stdscr, cursorRow_ - 1, cursorColumn_ - 1);
  wrefresh(stdscr);
}

void TerminalConsole::SetCursor(int16_t row, int16_t column) {
  SyncSize();
  // Each coordinate is checked on its own, so an out-of-range row leaves the row unchanged while a
  // valid column still moves.
  if (row >= 1 && row <= cells_.Rows()) cursorRow_ = row;
  if (column >= 1 && column <= cells_.Columns()) cursorColumn_ = column;
  Show();
}

void TerminalConsole::SetCursorSize(int16_t percent) {
  // Stored even while suspended, because Resume reapplies cursorSize_.
  cursorSize_ = percent;
  if (!active_ || suspended_) return;
  // Zero or less hides the cursor, 1 to 50 gives the normal cursor and anything larger gives the
  // very visible one; the default of 25 maps to normal.
  curs_set(percent <= 0 ? 0 : percent <= 50 ? 1 : 2);
  Show();
}

void TerminalConsole::SetColour(uint8_t foreground, uint8_t background) {
  foreground_ = foreground & 0x0F;
  background_ = background & 0x0F;
}

void TerminalConsole::Write(std::string_view bytes) {
  SyncSize();
  if (cells_.Empty()) return;
  // The attribute packs the background in the high nibble: yellow on blue gives 14 + 16*1 = 30.
  // The grid calls back for each cell it wants repainted.
  cells_.Write(cursorRow_, cursorColumn_, bytes, uint8_t(foreground_ + 16 * background_),
               [this](int16_t row, int16_t column) { PaintCell(row, column); });
  Show();
}

Cell TerminalConsole::ReadCell(int16_t row, int16_t column) const {
  return cells_.Read(row, column);
}

void TerminalConsole::Scroll(int16_t top, int16_t left, int16_t bottom, int16_t right,
                             int16_t lines) {
  SyncSize();
  // When the grid reports nothing done, no cell is repainted and the screen is not refreshed.
  if (!cells_.Scroll(top, left, bottom, right, lines,
                     Cell{' ', uint8_t(foreground_ + 16 * background_)}))
    return;
  // The whole rectangle is repainted, covering both the moved lines and the blank ones filled with
  // the current colours.
  for (int16_t r = top; r <= bottom; ++r)
    for (int16_t c = left; c <= right; ++c) PaintCell(r, c);
  Show();
}

void TerminalConsole::Clear() {
  SyncSize();
  cells_.Fill(Cell{' ', uint8_t(foreground_ + 16 * background_)});
  // Clearing also sends the cursor home to the top-left cell.
  cursorRow_ = cursorColumn_ = 1;
  PaintAll();
  Show();
}

void TerminalConsole::Beep() {
  if (active_ && !suspended_) beep();
}

bool TerminalConsole::Fill(int timeoutMs) {
  if (inputEnded_) return false;
  // The quiet moment that ends a lone Esc (or an Alt+keypad entry) counts
  // from the last byte read, so a sequence split over two reads is never cut
  // by a quick poll.
  const QuietEnds quietEnds = InputQuietEnds(decoder_);
  // A timed wait is needed only while the decoder holds something that a pause would complete.
  const bool wantsTimeout = quietEnds != QuietEnds::kNothing;
  const int quietNeeded = quietEnds == QuietEnds::kAltEntry ? kAltEntryPauseMs : escapeDelayMs_;
  const auto quietFor = [&] {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - lastInput_)
                   .count());
  };
  int wait = timeoutMs;
  if (wantsTimeout) {
    const int left = std::max(0, quietNeeded - quietFor());
    // If the pause needs 100 ms and the last byte came 30 ms ago, poll waits 70 ms; a caller's 20
    // ms timeout cuts that to 20.
    wait = timeoutMs < 0 ? left : std::min(timeoutMs, left);
  }
  pollfd fds[2] = {{inFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
  const int ready = poll(fds, 2, wait);
  std::vector<InputEvent> out;
  if (ready < 0) {
    // An interrupted poll returns with no events; any other poll error ends input for good.
    if (errno != EINTR) inputEnded_ = true;
  } else if (ready == 0) {
    // The decoder gets the timeout only once the quiet time has truly passed. A shorter caller
    // timeout that expires first leaves the sequence pending.
    if (wantsTimeout && quietFor() >= quietNeeded) FeedInputTimeout(decoder_, out);
  } else {
    if (fds[1].revents & POLLIN) {
      char drain[64];
      // The pipe is read until empty, so several resize signals produce only one empty event.
      while (read(wakePipe_[0], drain, sizeof drain) > 0) {
      }
      // The size changed: an empty event wakes the wait, so a screen that
      // depends on the size can look again.
      out.push_back(InputEvent{});
    }
    // Hang-up or error also leads to a read, which then returns 0 or fails, and that marks the end
    // of input.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      unsigned char buffer[512];
      const ssize_t n = read(inFd_, buffer, sizeof buffer);
      if (n > 0) {
        // Only real bytes restart the quiet time; wake-ups from the pipe do not.
        lastInput_ = std::chrono::steady_clock::now();
        for (ssize_t i = 0; i < n; ++i) FeedInputByte(decoder_, buffer[i], out);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        inputEnded_ = true;
      }
    }
  }
  // resized_ is checked even when the pipe byte was not seen in this round, so a resize is never
  // missed.
  if (resized_) {
    SyncSize();
    Show();
  }
  events_.insert(events_.end(), out.begin(), out.end());
  return !inputEnded_;
}

InputEvent TerminalConsole::ReadEvent() {
  while (events_.empty()) {
    // Fill can return with no events (after an interruption, or before a pause completes), so the
    // loop keeps waiting. Once input has ended, every call returns Esc.
    if (!active_ || !Fill(-1)) return InputEvent::Char(27);
  }
  const InputEvent e = events_.front();
  events_.pop_front();
  return e;
}

std::optional<InputEvent> TerminalConsole::PollEvent() {
  // Only one non-blocking read is attempted, and only when nothing is already queued.
  if (events_.empty() && active_) Fill(0);
  if (events_.empty()) return std::nullopt;
  const InputEvent e = events_.front();
  events_.pop_front();
  return e;
}

void TerminalConsole::DiscardInput() {
  events_.clear();
  // The decoder is reset so a half-read sequence cannot join with bytes typed later.
  decoder_ = InputDecoderState{};
  // The kernel's unread input is thrown away as well as the queued events.
  if (active_) tcflush(inFd_, TCIFLUSH);
}

void TerminalConsole::SetMouse(bool on) {
  if (mouseButtons_ == 0 || on == mouseOn_) return;
  // The wanted state is kept while suspended, and Resume sends it again.
  mouseOn_ = on;
  if (active_ && !suspended_) WriteRaw(on ? kMouseOn : kMouseOff);
}

void TerminalConsole::Suspend() {
  if (!active_ || suspended_) return;
  if (mouseOn_) WriteRaw(kMouseOff);
  // The terminal's own Alt handling comes back while another program runs.
  WriteRaw(altKeyModes_.restore);
  curs_set(1);
  endwin();
  suspended_ = true;
}

void TerminalConsole::Resume() {
  if (!active_ || !suspended_) return;
  // Cleared first, because SyncSize, SetCursorSize and Show each do nothing while suspended.
  suspended_ = false;
  // Brings back the terminal modes curses saved when endwin was called in Suspend.
  reset_prog_mode();
  WriteRaw(altKeyModes_.set);
  // The terminal may have been resized while another program had it.
  SyncSize();
  clearok(curscr, TRUE);
  SetCursorSize(cursorSize_);
  PaintAll();
  Show();
  if (mouseOn_) WriteRaw(kMouseOn);
}

}  // namespace vur
