// VURPRINT: started by the module with no arguments, once its spool is closed.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "apps/vurprint/vurprint.h"
#include "platform/terminal_console.h"

int main() {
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
