// QUOTAREP's main sequence and print loop, and the runtime that owns the
// state of every layer for one run and wires the hooks between them.
#pragma once

#include <cstdint>

#include "browse/browse.h"
#include "core/catalogue.h"
#include "core/session.h"
#include "format/formatting.h"
#include "forms/form_loader.h"
#include "forms/forms.h"
#include "input/input.h"
#include "platform/services.h"
#include "recman/record_manager.h"
#include "records/data_layer.h"
#include "report/module_files.h"
#include "report/report.h"
#include "report/spool.h"
#include "screen/screen.h"

namespace vur {

inline constexpr const char* kModuleName = "QUOTAREP";

// Everything one run holds, built in layer order; the hooks that let a lower
// layer reach a higher one are set by the constructor.
struct Runtime {
  Runtime(Platform& platform, RecordManager& recman);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Platform& platform;
  Session session;
  InstallationLines installation{};
  Screen screen;
  Input input;
  Catalogue catalogue;
  Forms forms;
  Formatting formatting;
  DataLayer data;
  ModuleFiles files;
  Spool spool;
  Report report;
  Browse browse;
};

// The start-up steps, in this order (the program changes to the root folder
// between the first two). Tests and benchmarks run the module headless with
// the same steps.
// The installation record, then the session (and where the user's number
// and date characters are read from).
void LoadRunSession(Runtime& runtime);
// The module's name, then its form; the form's load result.
FormLoadResult LoadModuleForm(Runtime& runtime);
// Both data files open, with the installation's owner name; a file that can
// be neither opened nor created ends the run inside the data layer.
void OpenModuleData(Runtime& runtime);

// The report of the selection in the form, into the open spool, from one
// state of the data files (a read snapshot held for its length).
ReportResult RunReport(Runtime& rt);

// The whole run: session, form, data files, print loop, files closed. Always
// returns 0, the program's exit code, also when the data layer ends the run
// early (a data file that can be neither opened nor created) or the form
// cannot be read. The caller gives the terminal back afterwards.
int ProgramMain(Platform& platform, RecordManager& recman);

// The form, the report and the print program, until Esc on the form.
void PrintLoop(Runtime& runtime);

// The command that starts the print program: ProgramFolder + "VURPRINT".
std::string PrintProgram(const Session& session);

}  // namespace vur
