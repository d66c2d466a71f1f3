// End-to-end test harness: runs a program in a real terminal (a detached tmux
// session, 80x25 by default) and drives it like an operator would.
//
//   vur::tty::TmuxSession s("probe", VUR_BIN_DIR "/console_probe");
//   ASSERT_TRUE(s.Started());
//   ASSERT_TRUE(s.WaitForText("READY"));
//   s.SendKeys({"F4", "S-Tab", "C-Left", "M-x"});   // tmux key names
//   s.SendText("Plaça");                           // literal UTF-8 text
//   s.SendBytes("\x1b[<0;10;5M\x1b[<0;10;5m");      // raw bytes (mouse reports)
//   EXPECT_TRUE(s.WaitForText("..."));
//   std::string screen = s.Capture();              // the visible screen, UTF-8
//   auto status = s.WaitForExit();                 // exit status once it ends
//
// Every session has its own tmux server (a socket named after the label, the
// process id and the object), so tests run in parallel; the destructor kills
// it and removes its socket and status file. The command runs through the shell, so "prog; stty -a"
// works. The pane stays on screen after the command ends, for a last look.
#pragma once

#include <chrono>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vur::tty {

struct TmuxOptions {
  // Extra environment variables for the command.
  std::map<std::string, std::string> environment;
  // Folder the command starts in; the current folder when empty.
  std::string workingFolder;
  int rows = 25;
  int columns = 80;
  // The terminal type the program sees.
  std::string term = "tmux-256color";
};

class TmuxSession {
 public:
  TmuxSession(const std::string& label, const std::string& command,
              const TmuxOptions& options = {});
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Whether tmux started the session (false when tmux is missing).
  bool Started() const { return started_; }

  // tmux key names: "Enter", "Escape", "F4", "S-F5", "C-Left", "M-x", "BTab"
  // ("S-Tab" is accepted as BTab), "Home", "NPage", ...
  void SendKeys(std::initializer_list<std::string> keys);
  void SendKeys(const std::vector<std::string>& keys);
  // Literal text (UTF-8), typed character by character.
  void SendText(const std::string& utf8);
  // Raw bytes exactly as given, e.g. an SGR mouse report.
  void SendBytes(std::string_view bytes);

  // The visible screen as UTF-8 lines joined by "\n" (trailing blanks cut).
  std::string Capture() const;
  // One screen row (1-based), trailing blanks cut.
  std::string Row(int row) const;
  // The scroll-back history followed by the visible screen.
  std::string CaptureWithHistory() const;
  // The visible screen with the colours and attributes as escape sequences.
  std::string CaptureWithAttributes() const;

  // Polls the screen until `text` appears; false after `timeout`.
  bool WaitForText(const std::string& text,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Polls the screen until `text` is gone; false after `timeout`.
  bool WaitForTextGone(const std::string& text,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Waits for the command to end and gives its exit status (nullopt on timeout).
  std::optional<int> WaitForExit(
      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // Runs any other tmux command against this session's server; returns its output.
  std::string Tmux(const std::vector<std::string>& arguments, int* status = nullptr) const;

 private:
  std::string socket_;
  std::string statusFolder_;
  std::string statusFile_;
  bool started_ = false;
};

}  // namespace vur::tty
