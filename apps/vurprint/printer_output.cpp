#include "apps/vurprint/printer_output.h"

#include <cstdlib>

#include "apps/vurprint/text_output.h"
#include "platform/cp850.h"
#include "platform/posix_processes.h"

namespace vur {
namespace {

// lp returns once the job is queued; this only guards against a print command
// that hangs for ever.
constexpr int kPrintCommandLimitMs = 10 * 60 * 1000;

}  // namespace

std::vector<std::string> PrintCommandArguments(const std::string& program, bool isLpr,
                                               const std::string& queue) {
  std::vector<std::string> argv{program};
  if (!queue.empty()) {
    // lp names the destination with -d, lpr with -P; either takes the next
    // argument as the name even when it starts with "-".
    argv.emplace_back(isLpr ? "-P" : "-d");
    argv.push_back(Cp850ToUtf8(queue));
  }
  return argv;
}

PrintFailure SendToPrinter(const PrintJob& job, const std::string& queue,
                           const PrintCommandRunner& runner) {
  PrintFailure failure;
  bool isLpr = false;
  std::string program = runner.findProgram("lp");
  if (program.empty()) {
    program = runner.findProgram("lpr");
    isLpr = true;
  }
  if (program.empty()) {
    failure.error = PrintError::kNoPrintCommand;
    return failure;
  }
  if (job.pages.empty()) return failure;
  const int code = runner.run(PrintCommandArguments(program, isLpr, queue), RenderListingText(job));
  if (code != 0) {
    failure.error = PrintError::kPrinterRefused;
    failure.subject = queue;
    failure.code = code;
  }
  return failure;
}

PrintCommandRunner SystemPrintCommandRunner() {
  PrintCommandRunner runner;
  runner.findProgram = [](const std::string& name) {
    const char* path = std::getenv("PATH");
    return ResolveProgram(name, path ? path : "/usr/local/bin:/usr/bin:/bin");
  };
  runner.run = [](const std::vector<std::string>& argv, const std::string& input) {
    return RunTool(argv, input, nullptr, kPrintCommandLimitMs);
  };
  return runner;
}

}  // namespace vur
