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
// The screen view's status line: the word before the page number, the keys
// that scroll, the keys that find and the key that leaves.
std::string PageWord(Language language);
std::string ViewerKeysText(Language language);
std::string ViewerFindKeysText(Language language);
std::string ViewerLeaveText(Language language);
// What the view asks for on its bottom row, and says when it cannot go
// there (each followed by what was asked for).
std::string SearchPrompt(Language language);
std::string PagePrompt(Language language);
std::string CommunityPrompt(Language language);
std::string NotFoundText(Language language);
std::string NoSuchPageText(Language language);
std::string NoSuchCommunityText(Language language);

}  // namespace vur
