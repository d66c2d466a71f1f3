// Printing through the system's print command: lp (or lpr where there is no
// lp), started without a shell, the listing's UTF-8 text on its standard input.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "apps/vurprint/messages.h"
#include "apps/vurprint/page_layout.h"

namespace vur {

// How the print program reaches the print command; tests hand in fakes.
struct PrintCommandRunner {
  // The host path of a program found in PATH, or "" when there is none.
  std::function<std::string(const std::string& name)> findProgram;
  // Runs argv (argv[0] a host path) with `input` on its standard input and
  // returns its exit code, or -1 when it could not be run.
  std::function<int(const std::vector<std::string>& argv, const std::string& input)> run;
};

// The command for a queue (code page 850; empty for the default printer):
// "lp [-d queue]" or "lpr [-P queue]", the queue as one argument of its own.
std::vector<std::string> PrintCommandArguments(const std::string& program, bool isLpr,
                                               const std::string& queue);

// Sends the listing's text to the queue. A listing without pages prints
// nothing.
PrintFailure SendToPrinter(const PrintJob& job, const std::string& queue,
                           const PrintCommandRunner& runner);

// The runner of this system: PATH lookup and a child process with a pipe.
PrintCommandRunner SystemPrintCommandRunner();

}  // namespace vur
