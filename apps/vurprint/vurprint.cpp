/*
 * Runs the print program from session to closing message. RunPrintProgram loads the session, stops
 * when a settings file is there but unreadable, then calls LoadListing to read and lay out the
 * spool and DeliverListing to send the job where ChooseOutput points. Each step runs only while no
 * earlier one failed, so one PrintFailure carries the first error through to the message.
 * ListingFilePath anchors relative targets at VURSTART or the current folder. The closing message
 * goes to the terminal when there is one, else through writeError or writeNote.
 */
#include "apps/vurprint/vurprint.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/vurprint/device.h"
#include "apps/vurprint/pdf_output.h"
#include "apps/vurprint/screen_view.h"
#include "apps/vurprint/spool_reader.h"
#include "apps/vurprint/text_output.h"
#include "core/session_loader.h"
#include "core/text.h"
#include "platform/cp850.h"
#include "platform/suite_path.h"

namespace vur {
namespace {

constexpr const char* kSpoolName = "vurprint.tmp";

std::optional<std::string> ReadWholeFile(const std::string& hostPath) {
  // Binary mode hands CR LF pairs to ReadSpool untouched, where they are stripped per record.
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return bytes.str();
}

PrintFailure Failure(PrintError error, std::string subject = {}) {
  PrintFailure failure;
  failure.error = error;
  failure.subject = std::move(subject);
  return failure;
}

// Messages name files as they are on this system.
std::string ShownPath(const std::string& hostPath) {
  return Utf8ToCp850Lossy(hostPath);
}

PrintFailure WriteFileOutput(const std::string& hostPath, const std::string& bytes) {
  if (const int error = WriteListingFile(hostPath, bytes); error != 0) {
    PrintFailure failure = Failure(PrintError::kOutputUnwritable, ShownPath(hostPath));
    failure.code = error;
    return failure;
  }
  return {};
}

// A suite path that starts at the top of its drive: "\x", "/x", "C:\x".
bool IsAbsolute(std::string_view path) {
  // Dropping a drive letter and colon first makes "C:\x" absolute, while "C:x" and "x" stay
  // relative.
  if (path.size() >= 2 && path[1] == ':') path.remove_prefix(2);
  return !path.empty() && (path[0] == '\\' || path[0] == '/');
}

// The PDF's title: the menu's, else the firm's line heading the first page
// (without the page number, which stands apart at its right).
std::string ListingTitle(const Session& session, const PrintJob& job) {
  const std::string_view menu = TrimBlanks(session.MenuTitle);
  if (!menu.empty()) return std::string(menu);
  if (job.pages.empty() || job.pages.front().lines.empty()) return {};
  const std::string_view first = job.pages.front().lines.begin()->second.text;
  // The title is the text before the first run of three blanks; with no such run, find gives npos
  // and substr keeps the whole first line, trimmed.
  return std::string(TrimBlanks(first.substr(0, first.find("   "))));
}

}  // namespace

std::string ListingFilePath(const std::string& target, const Environment& environment) {
  std::string suitePath = target;
  // With VURSTART "D:\WORK", target "out\a.txt" becomes "D:\WORK\out\a.txt", then HostPath maps it
  // and lexically_normal folds any "." and ".." parts.
  if (!IsAbsolute(target)) {
    std::string start = environment.Get("VURSTART");
    if (start.empty()) {
      // This form of current_path gives an empty path instead of throwing; an empty start then
      // leaves the target as it was.
      std::error_code ignored;
      start = Utf8ToCp850Lossy(std::filesystem::current_path(ignored).string());
    }
    if (!start.empty()) suitePath = start + "\\" + target;
  }
  return std::filesystem::path(HostPath(suitePath)).lexically_normal().string();
}

PrintFailure LoadListing(const Session& session, PrintJob& job) {
  const std::string hostPath = HostPath(session.WorkFolder + kSpoolName);
  const std::string spoolPath = ShownPath(hostPath);
  const std::optional<std::string> bytes = ReadWholeFile(hostPath);
  if (!bytes) return Failure(PrintError::kSpoolUnreadable, spoolPath);
  // The module writes a spool whole or not at all: an empty one was never
  // finished (written by hand, or by a program that failed).
  if (bytes->empty()) return Failure(PrintError::kSpoolEmpty, spoolPath);
  const SpoolReadResult spool = ReadSpool(*bytes);
  if (!spool.ok()) {
    PrintFailure failure = Failure(PrintError::kSpoolMalformed, spoolPath);
    failure.line = spool.errorLine;
    failure.record = spool.errorRecord;
    return failure;
  }
  // The job is assigned only after a clean parse, so a failure leaves the caller's job untouched.
  job = LayOutSpool(spool.records);
  return {};
}

PrintFailure DeliverListing(const PrintJob& job, const Session& session, PrintServices& services) {
  const OutputChoice output = ChooseOutput(job.device);
  switch (output.kind) {
    case OutputKind::kScreen: {
      // Within delivery, only the screen output opens the terminal.
      Console* console = services.terminal ? services.terminal() : nullptr;
      if (!console) return Failure(PrintError::kNoTerminal);
      Screen screen(*console, session);
      ShowListing(screen, job);
      return {};
    }
    case OutputKind::kPdf: {
      const std::string path = ListingFilePath(output.target, services.environment);
      const PdfDocumentInfo info{ListingTitle(session, job),
                                 services.now ? services.now() : std::chrono::system_clock::now()};
      const PdfRendering pdf = RenderPdf(job, DefaultPdfFonts(), info);
      if (!pdf.ok()) {
        PrintFailure failure = Failure(PrintError::kPdfFailed, ShownPath(path));
        failure.code = int(pdf.libraryError);
        return failure;
      }
      return WriteFileOutput(path, pdf.bytes);
    }
    case OutputKind::kTextFile:
      return WriteFileOutput(ListingFilePath(output.target, services.environment),
                             RenderListingText(job));
    case OutputKind::kPrinter:
      return SendToPrinter(job, output.target, services.printCommand);
  }
  // Reached only for an output kind outside the four cases, and counted as success.
  return {};
}

int RunPrintProgram(PrintServices& services) {
  const Session session = LoadSession(services.environment);
  PrintJob job;
  PrintFailure failure;
  // A settings file there but unreadable would give the listing another
  // output or language without a word.
  if (const std::optional<UnreadableFile> unreadable =
          UnreadableSessionFile(services.environment, session)) {
    failure = Failure(PrintError::kSettingsUnreadable, ShownPath(unreadable->hostPath));
    failure.code = unreadable->error;
  }
  if (!failure.failed()) failure = LoadListing(session, job);
  if (!failure.failed()) failure = DeliverListing(job, session, services);

  std::string message;
  if (failure.failed()) {
    message = PrintErrorMessage(failure, session.Language);
  } else {
    // A listing saved to a file says where it went; the others show it.
    const OutputChoice output = ChooseOutput(job.device);
    // Screen and printer outputs end here with exit code 0 and no message.
    if (output.kind != OutputKind::kPdf && output.kind != OutputKind::kTextFile) return 0;
    message = SavedMessage(ShownPath(ListingFilePath(output.target, services.environment)),
                           session.Language);
  }
  Console* console = services.terminal ? services.terminal() : nullptr;
  if (console) {
    Screen screen(*console, session);
    ShowMessageAndWait(screen, message);
  } else {
    // Failures go to writeError and saved-file notes to writeNote, converted from code page 850 to
    // UTF-8; an empty function writes nothing.
    const auto& write = failure.failed() ? services.writeError : services.writeNote;
    if (write) write("VURPRINT: " + Cp850ToUtf8(message) + "\n");
  }
  return failure.failed() ? 1 : 0;
}

}  // namespace vur
