#include "apps/vurprint/vurprint.h"

#include <fstream>
#include <sstream>

#include "apps/vurprint/device.h"
#include "apps/vurprint/pdf_output.h"
#include "apps/vurprint/screen_view.h"
#include "apps/vurprint/spool_reader.h"
#include "apps/vurprint/text_output.h"
#include "core/session_loader.h"
#include "platform/cp850.h"
#include "platform/suite_path.h"

namespace vur {
namespace {

constexpr const char* kSpoolName = "vurprint.tmp";

std::optional<std::string> ReadWholeFile(const std::string& hostPath) {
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

PrintFailure WriteFileOutput(const std::string& suitePath, const std::string& bytes) {
  const std::string hostPath = HostPath(suitePath);
  if (const int error = WriteListingFile(hostPath, bytes); error != 0) {
    PrintFailure failure = Failure(PrintError::kOutputUnwritable, ShownPath(hostPath));
    failure.code = error;
    return failure;
  }
  return {};
}

}  // namespace

PrintFailure LoadListing(const Session& session, PrintJob& job) {
  const std::string hostPath = HostPath(session.WorkFolder + kSpoolName);
  const std::string spoolPath = ShownPath(hostPath);
  const std::optional<std::string> bytes = ReadWholeFile(hostPath);
  if (!bytes) return Failure(PrintError::kSpoolUnreadable, spoolPath);
  const SpoolReadResult spool = ReadSpool(*bytes);
  if (!spool.ok()) {
    PrintFailure failure = Failure(PrintError::kSpoolMalformed, spoolPath);
    failure.line = spool.errorLine;
    failure.record = spool.errorRecord;
    return failure;
  }
  job = LayOutSpool(spool.records);
  return {};
}

PrintFailure DeliverListing(const PrintJob& job, const Session& session, PrintServices& services) {
  const OutputChoice output = ChooseOutput(job.device);
  switch (output.kind) {
    case OutputKind::kScreen: {
      Console* console = services.terminal ? services.terminal() : nullptr;
      if (!console) return Failure(PrintError::kNoTerminal);
      Screen screen(*console, session);
      ShowListing(screen, job);
      return {};
    }
    case OutputKind::kPdf: {
      const PdfRendering pdf = RenderPdf(job);
      if (!pdf.ok()) {
        PrintFailure failure = Failure(PrintError::kPdfFailed, ShownPath(HostPath(output.target)));
        failure.code = int(pdf.libraryError);
        return failure;
      }
      return WriteFileOutput(output.target, pdf.bytes);
    }
    case OutputKind::kTextFile:
      return WriteFileOutput(output.target, RenderListingText(job));
    case OutputKind::kPrinter:
      return SendToPrinter(job, output.target, services.printCommand);
  }
  return {};
}

int RunPrintProgram(PrintServices& services) {
  const Session session = LoadSession(services.environment);
  PrintJob job;
  PrintFailure failure = LoadListing(session, job);
  if (!failure.failed()) failure = DeliverListing(job, session, services);
  if (!failure.failed()) return 0;

  const std::string message = PrintErrorMessage(failure, session.Language);
  Console* console = services.terminal ? services.terminal() : nullptr;
  if (console) {
    Screen screen(*console, session);
    ShowFailureAndWait(screen, message);
  } else if (services.writeError) {
    services.writeError("VURPRINT: " + Cp850ToUtf8(message) + "\n");
  }
  return 1;
}

}  // namespace vur
