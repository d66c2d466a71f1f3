// Start-up loading of the installation record and of the session values from
// the environment and the settings files "Sessio.ini", "OrvoTerm.ini" and
// "Orvo.ini". Nothing here fails: missing values give empties or defaults.
#pragma once

#include <string>

#include "core/session.h"
#include "platform/services.h"

namespace vur {

// The installation record: the text file INSTAL.TXT in the root folder
// (VURROOT, its separator added when missing, + "INSTAL.TXT"), code page 850 or UTF-8, lines ended
// by CR LF, CR or LF. The first eight lines, each cut to 35 bytes of code page 850; missing lines
// (or a missing file) are empty.
InstallationLines LoadInstallationRecord(const Environment& env);

// All session values but ModuleName, which the program sets itself.
Session LoadSession(const Environment& env);

// A folder text gets one "\" when it is not empty and ends in none of "\",
// "/" (a folder written the Linux way) and ":" (so "C:" stays as it is).
std::string WithTrailingSeparator(std::string folder);

// The colour table from a Col<n> text: five groups of four digits, two for
// the foreground and two for the background of each pair.
ColourTable ColoursFromText(std::string_view text);

}  // namespace vur
