// What the print program tells the operator, in the session's language.
// Texts are code page 850 bytes.
#pragma once

#include <cstdint>
#include <string>

#include "core/language.h"

namespace vur {

enum class PrintError : uint8_t {
  kNone,
  kSpoolUnreadable,     // subject: the spool's path on this system
  kSpoolEmpty,          // subject: the spool's path; it holds not even its device
  kSpoolMalformed,      // subject: the spool's path; line and record
  kOutputUnwritable,    // subject: the output file's path on this system; code: errno
  kPdfFailed,           // subject: the PDF's path; code: the PDF library's error
  kNoPrintCommand,      // neither lp nor lpr on this system
  kPrinterRefused,      // subject: the queue (empty: default printer); code
  kNoTerminal,          // the listing was for the screen, but there is none
  kSettingsUnreadable,  // subject: a settings file's path, there but unreadable; code: errno
};

struct PrintFailure {
  PrintError error = PrintError::kNone;
  std::string subject;
  int32_t line = 0;
  std::string record;
  int code = 0;  // the printer's exit code, or the errno of a file that failed
  bool failed() const { return error != PrintError::kNone; }
};

std::string PrintErrorMessage(const PrintFailure& failure, Language language);
// Where a listing saved to a file went (its full path, code page 850).
std::string SavedMessage(const std::string& path, Language language);
std::string PressAKeyText(Language language);
// The screen view's status line: the word before the page number, and the keys.
std::string PageWord(Language language);
std::string ViewerKeysText(Language language);

}  // namespace vur
