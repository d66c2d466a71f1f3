// QUOTAREP: the list of participation coefficients, in the terminal.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "apps/quotarep/program.h"
#include "platform/desktop_clipboard.h"
#include "platform/posix_processes.h"
#include "platform/terminal_console.h"

int main() {
  std::string error;
  std::unique_ptr<vur::TerminalConsole> console = vur::TerminalConsole::Open(&error);
  if (!console) {
    std::fprintf(stderr, "QUOTAREP: %s\n", error.c_str());
    return 0;
  }
  vur::ProcessEnvironment environment;
  vur::SystemClock clock;
  vur::DesktopClipboard clipboard;
  // The terminal is handed to the print program while it runs.
  vur::PosixProcesses processes(console.get());
  vur::Platform platform{*console, environment, clock, clipboard, processes};
  std::unique_ptr<vur::RecordManager> recman = vur::NewRecordManager();

  std::string failure;
  try {
    vur::ProgramMain(platform, *recman);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  recman.reset();
  console->Restore();
  if (!failure.empty()) std::fprintf(stderr, "QUOTAREP: %s\n", failure.c_str());
  return 0;
}
