// What the print loop tells the operator when a report cannot go to the
// print program, in the session's language. Texts are code page 850 bytes.
#pragma once

#include <string>

#include "core/session.h"
#include "platform/work_folder_lock.h"
#include "records/data_layer.h"
#include "report/report.h"

namespace vur {

// A walk of the report stopped on a read error: the file (on a server, its
// schema and name there), its status, and that nothing was printed.
std::string ReportCutShortMessage(const Session& session, const ReportResult& result,
                                  const DataLayer& data);

// The connection to the data server, lost, could not be made again before
// a report: why (what the server answered, or its host), and that nothing
// was printed.
std::string ReconnectFailureMessage(const Session& session, const ServerTrouble& trouble,
                                    int16_t status);

// The spool could not be written or put in place (an errno value): its path
// on this system, the cause, and that nothing was printed.
std::string SpoolFailureMessage(const Session& session, const std::string& hostPath, int error);

// The print program could not be started: its path on this system.
std::string PrintProgramFailureMessage(const Session& session, const std::string& hostPath);

// No property of the selection has units: there is nothing to print.
std::string EmptySelectionMessage(const Session& session);

// The work folder cannot be this run's: another run holds it (which folder,
// and that each terminal needs its own, VURTMP), or something other than a
// lock file stands in the lock's place (the cause).
std::string WorkFolderRefusalMessage(const Session& session, const WorkFolderLock& lock);

}  // namespace vur
