#include "apps/quotarep/program.h"

#include <unistd.h>

#include "apps/quotarep/messages.h"
#include "core/file_errors.h"
#include "core/session_loader.h"
#include "forms/form_driver.h"
#include "forms/form_loader.h"
#include "input/calculator_popup.h"
#include "input/calculator_state_file.h"
#include "input/calendar.h"
#include "input/key_input.h"
#include "platform/cp850.h"
#include "platform/private_file.h"
#include "platform/suite_path.h"
#include "platform/temporary_files.h"
#include "platform/work_folder_lock.h"
#include "report/lookup_hooks.h"
#include "screen/window_stack.h"

namespace vur {
namespace {

// Thrown by the data layer's end-of-process hook and caught by ProgramMain,
// so the run unwinds to main, which gives the terminal back before exiting.
struct ProgramEnd {};

void WaitForAnyKey(Input& input) {
  WaitKey(input);
}

// The run cannot start (its form or a settings file cannot be read, its
// work folder is another run's): say so and wait for a key.
void ShowStartFailure(Runtime& runtime, const std::string& message) {
  SetAttribute(runtime.screen, "n");
  runtime.platform.console.Clear();
  ShowMessage(runtime.screen, 12, message);
  runtime.platform.console.Beep();
  runtime.platform.console.DiscardInput();
  WaitForAnyKey(runtime.input);
  PopWindow(runtime.screen);
}

// A message over the form that waits for a key, then the form as it was.
void ShowMessageAndWait(Runtime& runtime, const std::string& text) {
  ShowMessage(runtime.screen, 12, text);
  runtime.platform.console.Beep();
  runtime.platform.console.DiscardInput();
  WaitForAnyKey(runtime.input);
  PopWindow(runtime.screen);
}

// Only this run uses the work folder now: what runs that ended there
// without removing their files left (a spool being written, the window
// stack, the browse's lines) goes, and so do the calculator's temporaries of
// runs that are gone in the terminal folder.
void RemoveWhatEndedRunsLeft(const Session& session) {
  RemoveStaleTemporaries(HostPath(session.WorkFolder));
  RemoveLeftWorkFile(HostPath(session.WorkFolder + std::string(kWindowSaveFile)));
  RemoveLeftWorkFile(HostPath(session.WorkFolder + std::string(kLineFileName)));
  RemoveStaleTemporaries(HostPath(session.TerminalFolder), kCalculatorStateFile);
}

void WireHooks(Runtime& rt) {
  Console& console = rt.platform.console;

  rt.data.showMessage = [&rt](int16_t row, const std::string& text) {
    ShowMessage(rt.screen, row, text);
  };
  rt.data.removeMessage = [&rt] { PopWindow(rt.screen); };
  rt.data.beep = [&console] { console.Beep(); };
  rt.data.discardTypedKeys = [&rt, &console] {
    console.DiscardInput();
    rt.input.PendingKeys.clear();
  };
  rt.data.waitForKey = [&rt] { WaitForAnyKey(rt.input); };
  // The spool is the only ordinary file kept open across calls; one still
  // open when the run ends is unfinished, and is dropped.
  rt.data.closeOrdinaryFiles = [&rt] { DiscardSpool(rt.spool); };
  rt.data.endProcess = [] { throw ProgramEnd{}; };

  rt.input.calculatorPopup = [&rt] { return CalculatorPopup(rt.input, rt.formatting, rt.session); };
  rt.input.calendarPopup = [&rt] { return CalendarPopup(rt.input, rt.formatting, rt.session); };

  rt.forms.checkSelection = [&rt](int16_t page, int16_t key) {
    return CheckSelection(rt.report, page, key);
  };
  // F4 on the property fields: the browse over the property file.
  WireLookupHooks(rt.browse, rt.files);
}

}  // namespace

Runtime::Runtime(Platform& p, RecordManager& recman)
    : platform(p),
      screen(p.console, session),
      input(screen, p),
      forms(input, session, catalogue),
      data{recman, p.clock, session},
      report{data, files, spool, catalogue, session, installation, formatting, forms},
      browse(forms, data) {
  WireHooks(*this);
}

std::string PrintProgram(const Session& session) {
  return session.ProgramFolder + "VURPRINT";
}

ReportResult RunReport(Runtime& rt) {
  // One state of the data for the whole report, however long it takes: no
  // community mixes two imports, and the properties agree with the units.
  // Given back before the print program starts.
  const ReadSnapshot snapshot(rt.data.recman);
  return PrintReport(rt.report);
}

// The data files ready for a report: on a server whose connection was found
// lost (by a report or a lookup), connected and opened again. False when
// the server still cannot be reached, after saying so.
bool DataReady(Runtime& rt) {
  DataLayer& data = rt.data;
  if (data.server.connection.empty()) return true;
  const bool open = FindFileSlot(data, kPropertyFileId) > 0 && FindFileSlot(data, kOwnerFileId) > 0;
  if (open && data.recman.DataServerTrouble().problem != ServerProblem::kLost) return true;
  ResetDataFiles(data);
  if (const int16_t s = data.recman.UseDataServer(data.server)) {
    ShowMessageAndWait(rt, ReconnectFailureMessage(rt.session, data.recman.DataServerTrouble(), s));
    return false;
  }
  OpenModuleFiles(data, rt.files);
  return true;
}

void PrintLoop(Runtime& rt) {
  SetAttribute(rt.screen, "n");
  rt.platform.console.Clear();
  KeyCode key = 0;
  for (;;) {
    // The key that left the last run is handed to the next.
    key = RunForm(rt.forms, 1, {.handedKey = key});
    if (key == key::kEsc) break;
    if (!DataReady(rt)) continue;
    OpenSpool(rt.spool, rt.session, rt.session.OutputDevice);
    if (!rt.spool.ok()) {
      ShowMessageAndWait(rt, SpoolFailureMessage(rt.session, rt.spool.path, rt.spool.error));
      continue;
    }
    const ReportResult report = RunReport(rt);
    if (report.CutShort()) {
      // A report with properties or units missing must not look complete:
      // it is dropped, and the print program is not started.
      DiscardSpool(rt.spool);
      ShowMessageAndWait(rt, ReportCutShortMessage(rt.session, report, rt.data));
      continue;
    }
    CloseSpool(rt.spool);
    if (!rt.spool.ok()) {
      // The print program would find the last report, or none.
      ShowMessageAndWait(rt, SpoolFailureMessage(rt.session, rt.spool.path, rt.spool.error));
      continue;
    }
    if (report.propertiesPrinted == 0) {
      // Only the device record: nothing for the print program to show.
      ShowMessageAndWait(rt, EmptySelectionMessage(rt.session));
      continue;
    }
    // The program is passed whole, never split at blanks: a folder holding a
    // blank must not turn into another program with arguments. Its exit code
    // does not matter; one that cannot start is said, and the report stays
    // in the spool.
    const std::string program = PrintProgram(rt.session);
    if (rt.platform.processes.RunProgramAndWait({program}) == -1)
      ShowMessageAndWait(rt, PrintProgramFailureMessage(rt.session, HostPath(program)));
  }
}

void LoadRunSession(Runtime& rt) {
  rt.installation = LoadInstallationRecord(rt.platform.environment);
  rt.session = LoadSession(rt.platform.environment);
  rt.formatting.RootFolder = rt.session.RootFolder;
}

FormLoadResult LoadModuleForm(Runtime& rt) {
  rt.session.ModuleName = kModuleName;
  return LoadForm(rt.forms.tables, rt.catalogue, rt.session);
}

void OpenModuleData(Runtime& rt) {
  rt.data.ownerName = DataOwnerName(rt.session.RootFolder);
  OpenModuleFiles(rt.data, rt.files);
}

int ProgramMain(Platform& platform, RecordManager& recman) {
  Runtime rt(platform, recman);
  try {
    platform.console.SetCursorSize(0);
    LoadRunSession(rt);
    if (!rt.session.RootFolder.empty()) {
      // A root that cannot be entered leaves the folder as it was; the files
      // are named from RootFolder all the same.
      [[maybe_unused]] const int ignored = ::chdir(HostPath(rt.session.RootFolder).c_str());
    }
    // The work folder is this run's alone for as long as it runs.
    const WorkFolderLock lock = WorkFolderLock::Take(HostPath(rt.session.WorkFolder));
    if (!lock.MayRun()) {
      // Not even a window of this run goes into the other run's folder, nor
      // the calculator's tape into its terminal folder.
      rt.screen.windowsInMemory = true;
      rt.input.calculatorPopup = nullptr;
      rt.input.calendarPopup = nullptr;
      ShowStartFailure(rt, WorkFolderRefusalMessage(rt.session, lock));
      return 0;
    }
    if (lock.GetState() == WorkFolderLock::State::kHeld) RemoveWhatEndedRunsLeft(rt.session);
    std::optional<UnreadableFile> unreadable = UnreadableInstallationRecord(platform.environment);
    if (!unreadable) unreadable = UnreadableSessionFile(platform.environment, rt.session);
    if (unreadable) {
      // Taken as empty, it would head the report with nothing, or give it
      // another language or owner name, without a word.
      ShowStartFailure(rt, UnreadableFileMessage(Utf8ToCp850Lossy(unreadable->hostPath),
                                                 unreadable->error, rt.session.Language));
      return 0;
    }
    const FormLoadResult form = LoadModuleForm(rt);
    if (!form.ok()) {
      ShowStartFailure(rt, FormErrorMessage(form, rt.session));
      return 0;
    }

    OpenModuleData(rt);
    PrintLoop(rt);
    CloseModuleFiles(rt.data);
  } catch (const ProgramEnd&) {
    // The data layer has shown its message and closed everything.
  }
  return 0;
}

}  // namespace vur
