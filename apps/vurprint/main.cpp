// VURPRINT: started by the module with no arguments, once its spool is closed.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "apps/vurprint/vurprint.h"
#include "platform/temporary_files.h"
#include "platform/terminal_console.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("VURPRINT %s\n", VUR_VERSION);
    return 0;
  }
  // A listing being written when SIGTERM, SIGHUP or SIGINT ends the program
  // goes with it. (A listing is written before the terminal is opened for
  // its message, whose console then answers the signals itself.)
  vur::RemoveTemporariesOnEndingSignals();
  vur::ProcessEnvironment environment;
  std::unique_ptr<vur::TerminalConsole> terminal;
  bool triedTerminal = false;
  vur::PrintServices services{
      environment,
      [&]() -> vur::Console* {
        if (!triedTerminal) {
          triedTerminal = true;
          std::string error;
          if (::isatty(STDIN_FILENO)) terminal = vur::TerminalConsole::Open(&error);
        }
        return terminal.get();
      },
      vur::SystemPrintCommandRunner(),
      [](const std::string& text) { std::fputs(text.c_str(), stderr); },
      [](const std::string& text) { std::fputs(text.c_str(), stdout); },
  };
  const int code = vur::RunPrintProgram(services);
  if (terminal) terminal->Restore();
  return code;
}
