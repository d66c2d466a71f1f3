// Why a file could not be written or read, said in the user's language:
// the cause a user can act on (a full disk, a read-only disk, no permission,
// a missing folder, a link planted in the file's place, another program
// holding it) rather than a bare error number.
#pragma once

#include <string>

#include "core/language.h"

namespace vur {

// The cause for an errno value (code page 850); an error without a cause of
// its own is given by its number.
std::string FileErrorCause(int error, Language language);

// A file that is there and cannot be read (its path as messages show it,
// code page 850), with the cause: "NO ES POT LLEGIR EL FITXER path: cause."
std::string UnreadableFileMessage(const std::string& shownPath, int error, Language language);

}  // namespace vur
