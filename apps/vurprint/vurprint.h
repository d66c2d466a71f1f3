// VURPRINT, the suite's print program: reads the spool the module left in the
// work folder ("vurprint.tmp") and puts the listing where its device record
// says: the terminal, a PDF, a text file or a printer.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "apps/vurprint/messages.h"
#include "apps/vurprint/page_layout.h"
#include "apps/vurprint/printer_output.h"
#include "core/session.h"
#include "platform/console.h"
#include "platform/services.h"

namespace vur {

// What one run of the print program uses, handed in by main (or a test).
struct PrintServices {
  const Environment& environment;
  // The terminal, opened on first use; null when there is none (standard
  // input is not a terminal, or it cannot be opened).
  std::function<Console*()> terminal;
  PrintCommandRunner printCommand;
  // Where a failure is written when there is no terminal (UTF-8 text).
  std::function<void(const std::string&)> writeError;
  // Where the place of a saved listing is said when there is no terminal.
  std::function<void(const std::string&)> writeNote;
  // The time a PDF says it was made; empty: the system's clock.
  std::function<std::chrono::system_clock::time_point()> now = {};
};

// The host path a listing file goes to: the device's path, and a relative
// one taken from the folder the user started in (VURSTART, which the module
// sets before it changes to the installation's folder; else the current
// folder), as a full path.
std::string ListingFilePath(const std::string& target, const Environment& environment);

// Puts an already laid-out listing on its output. The screen needs a terminal.
PrintFailure DeliverListing(const PrintJob& job, const Session& session, PrintServices& services);

// Reads the spool and lays it out; a spool that cannot be read or is
// malformed gives the failure.
PrintFailure LoadListing(const Session& session, PrintJob& job);

// The whole run: session, spool, output. A failure is shown in the terminal
// with a key to continue, or written through writeError when there is no
// terminal; so is the full path of a listing saved to a file (through
// writeNote). Returns the exit code: 0 when the listing went out, 1
// otherwise.
int RunPrintProgram(PrintServices& services);

}  // namespace vur
