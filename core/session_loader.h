// Start-up loading of the installation record and of the session values from
// the environment and the settings files "Sessio.ini", "OrvoTerm.ini" and
// "Orvo.ini". Nothing here fails: missing values give empties or defaults.
#pragma once

#include <optional>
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

// A file that start-up reads, there but unreadable (no permission, a folder
// in its place, a failing disk): its host path and the errno. A file that is
// not there is no problem: its values are empty or take their defaults.
struct UnreadableFile {
  std::string hostPath;
  int error = 0;
};

// The file at a suite path, when it is there and cannot be read.
std::optional<UnreadableFile> UnreadableFileAt(const std::string& suitePath);
// The installation record (VURROOT + "INSTAL.TXT"), when it is there and
// cannot be read: never to be taken as an empty record.
std::optional<UnreadableFile> UnreadableInstallationRecord(const Environment& env);
// The first of the session's settings files (Sessio.ini, OrvoTerm.ini,
// Orvo.ini, where LoadSession reads them) that is there and cannot be read.
std::optional<UnreadableFile> UnreadableSessionFile(const Environment& env, const Session& session);

// A folder text gets one "\" when it is not empty and ends in none of "\",
// "/" (a folder written the Linux way) and ":" (so "C:" stays as it is).
std::string WithTrailingSeparator(std::string folder);

// The colour table from a Col<n> text: five groups of four digits, two for
// the foreground and two for the background of each pair.
ColourTable ColoursFromText(std::string_view text);

}  // namespace vur
