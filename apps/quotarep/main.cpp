// QUOTAREP: the list of participation coefficients, in the terminal.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "apps/quotarep/program.h"
#include "platform/desktop_clipboard.h"
#include "platform/posix_processes.h"
#include "platform/suite_path.h"
#include "platform/temporary_files.h"
#include "platform/terminal_console.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("QUOTAREP %s\n", VUR_VERSION);
    return 0;
  }
  // The module changes to the installation's folder; the print program takes
  // a relative output path from the folder the user started in, which it
  // finds here. Relative folders in the environment are taken from there
  // too, before the change, and handed on whole to the print program.
  if (char* start = ::getcwd(nullptr, 0)) {
    ::setenv("VURSTART", start, 1);
    for (const char* name : {"VURROOT", "VUREXE", "VURTMP"}) {
      const char* value = std::getenv(name);
      if (value == nullptr) continue;
      const std::string whole = vur::FolderFromStart(value, start);
      if (whole != value) ::setenv(name, whole.c_str(), 1);
    }
    std::free(start);
  }
  std::string error;
  std::unique_ptr<vur::TerminalConsole> console = vur::TerminalConsole::Open(&error);
  if (!console) {
    std::fprintf(stderr, "QUOTAREP: %s\n", error.c_str());
    return 0;
  }
  // SIGTERM, SIGHUP and SIGINT remove the run's temporary files (the spool
  // being written, the window stack, the browse's lines), then the console
  // gives the terminal back and the process ends.
  vur::RemoveTemporariesOnEndingSignals();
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
