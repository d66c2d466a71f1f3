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

// A suite path as messages show it: the host path (with "/", each part as
// the system names it), in code page 850.
std::string ShownSuitePath(const std::string& suitePath);

// A folder from the environment taken from the folder the program started
// in when it is relative (both as the environment gives them): "demo/" started in "/home/x"
// is "/home/x/demo/". Empty, absolute ("/", "\") and drive ("C:") folders
// stay as they are.
std::string FolderFromStart(const std::string& folder, const std::string& startFolder);

// Case-insensitive equality of two UTF-8 file names (ASCII and Latin-1 letters).
bool SameNameIgnoringCase(const std::string& a, const std::string& b);

}  // namespace vur
