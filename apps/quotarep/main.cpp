// QUOTAREP: the list of participation coefficients, in the terminal.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "apps/quotarep/program.h"
#include "platform/desktop_clipboard.h"
#include "platform/posix_processes.h"
#include "platform/terminal_console.h"

int main() {
  // The module changes to the installation's folder; the print program takes
  // a relative output path from the folder the user started in, which it
  // finds here.
  if (char* start = ::getcwd(nullptr, 0)) {
    ::setenv("VURSTART", start, 1);
    std::free(start);
  }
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
