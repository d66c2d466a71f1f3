// Why a file could not be read or written, said in the user's language: the
// cause a user can act on (no such file, no permission, a full or read-only
// disk, a link planted in the file's place, another program holding it)
// rather than the C library's English words or a bare error number. One
// table for the suite's programs: QUOTAREP and VURPRINT say the cause in
// capitals inside their messages, vurdata inside a sentence, in English too.
#pragma once

#include <optional>
#include <string>

#include "core/language.h"

namespace vur {

// The cause of an errno value, lower case to follow a colon ("no such file
// or folder"), in code page 850: in one of the suite's languages, or in
// English when `language` is empty. nullopt for an error without a cause
// of its own.
std::optional<std::string> FileErrorText(int error, std::optional<Language> language);

// An error without a cause of its own: its number and, where the C library
// names it, its name ("74 (EBADMSG)").
std::string ErrorNumberText(int error);

// The cause of a failed write (a missing file there means a missing
// folder), in capitals for the module's and the print program's messages:
// "DISC PLE", "ERROR 74 (EBADMSG)".
std::string FileErrorCause(int error, Language language);

// A file that is there and cannot be read (its path as messages show it,
// code page 850), with the cause: "NO ES POT LLEGIR EL FITXER path: cause."
std::string UnreadableFileMessage(const std::string& shownPath, int error, Language language);

}  // namespace vur
