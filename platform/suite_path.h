// Suite paths ("DADES\FinquesH", "FORMS\QUOTAREP.VFR", folders ending in "\")
// to host paths. Every file the suite opens goes through HostPath.
#pragma once

#include <string>

namespace vur {

// Turns a suite path (code page 850 bytes) into a host path (UTF-8): "\"
// becomes "/", a drive prefix such as "C:" is dropped, and each component
// that does not exist as written is matched case-insensitively in its folder.
// Components that match nothing stay as written, so a file about to be
// created keeps the name it was given. A trailing separator is kept.
std::string HostPath(const std::string& suitePath);

// Case-insensitive equality of two UTF-8 file names (ASCII and Latin-1 letters).
bool SameNameIgnoringCase(const std::string& a, const std::string& b);

}  // namespace vur
