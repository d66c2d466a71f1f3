// Child processes on a POSIX system: the suite's programs started from a
// command line and waited for, and small helper tools run with their input
// and output through pipes (the clipboard, test harnesses).
#pragma once

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/services.h"

namespace vur {

// Splits a command line into program and arguments at blanks (spaces and
// tabs; runs of them count as one). There is no quoting, as in the suite.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// The host path of a program named in a command line (code page 850), or ""
// when there is none that can be run. A name with a folder is taken as given
// and, failing that, through HostPath (case-insensitive per component); a
// bare name is looked up in the folders of `searchPath` (the PATH value),
// exactly first and then ignoring case.
std::string ResolveProgram(const std::string& program, const std::string& searchPath);

// Runs a helper tool without a shell: argv[0] is a path or a name looked up
// in PATH. `input` is written to its standard input; its standard output is
// collected into `output` when given (else discarded); standard error is
// discarded. A tool still running after `timeoutMs` is killed. Returns the
// exit code, or -1 when it could not be started or was killed.
int RunTool(const std::vector<std::string>& argv, const std::string& input, std::string* output,
            int timeoutMs);

class PosixProcesses : public Processes {
 public:
  // With a console, the terminal is handed to the child while it runs and
  // repainted when it ends.
  explicit PosixProcesses(Console* console = nullptr) : console_(console) {}
  // The child inherits the environment, the current folder and standard
  // input, output and error, and no other open file. Returns its exit code,
  // 128 + the signal number when a signal ended it, or -1 when it could not
  // be started. There is no time limit.
  //
  // SIGTERM, SIGHUP and SIGINT sent to this process while it waits are
  // passed on to the child; once the child has ended the signal is raised
  // again here, so this process ends after its child and never hands the
  // terminal back while the child still uses it. Ctrl+C typed at the
  // terminal reaches the child by itself and leaves this process waiting.
  int RunAndWait(const std::string& commandLine) override;
  // The arguments reach the child as they are, blanks included: nothing in
  // them can split or change the command.
  int RunProgramAndWait(const std::vector<std::string>& arguments) override;

 private:
  Console* console_;
};

}  // namespace vur
