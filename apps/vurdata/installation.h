// An installation's folders and text files: the suite settings, the
// installation record, the work-folder templates, and where each file of an
// installation lies on the host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "apps/vurdata/messages.h"

namespace vur::vurdata {

// The host path of a suite file under the installation root (a host path):
// InstallationFile("/srv/orvo", "DADES\\FinquesH.dat"). Folder and file names
// are matched without regard to case, as the suite does. nullopt when the
// root's name holds characters code page 850 cannot, which the suite could
// not name either.
std::optional<std::string> InstallationFile(const std::string& root, std::string_view suitePath);
// The same as a suite path (code page 850), for readers that take one.
std::optional<std::string> InstallationSuitePath(const std::string& root,
                                                 std::string_view suitePath);

// A suite text file: the lines (UTF-8 here) in code page 850, each ended by
// CR LF.
std::string SuiteTextFile(std::initializer_list<std::string_view> utf8Lines);

std::string SuiteSettingsText();                                     // Orvo.ini
std::string InstallationRecordText();                                // INSTAL.TXT, eight lines
std::string SessionSettingsText(const std::string& terminalFolder);  // TMP/Sessio.ini
std::string TerminalSettingsText(const std::string& today);          // TMP/OrvoTerm.ini

// The data files' owner name: Orvo.ini, section Dades, key Propietari.
// Empty when the file, section or key is missing.
std::string ReadDataOwnerName(const std::string& root);

// Whole-file reads and writes of bytes; false with `error` set on failure
// ("path: cause", the cause in the user's words).
// A file written is an installation's: shared as the umask and the folder
// say, made under a fresh name and put in place whole.
bool ReadFileBytes(const std::string& hostPath, std::string& bytes, Message& error);
bool WriteFileBytes(const std::string& hostPath, const std::string& bytes, Message& error);

// Removes the temporaries that runs which died left beside the files of the
// installation at root (its own folders and its work folder, not the data
// files', which the record manager looks after).
void RemoveStaleInstallationTemporaries(const std::string& root);

// A host folder in the suite's own notation, "\" separators and a trailing
// "\", as a settings file names it.
std::string SuiteFolderText(const std::string& hostFolder);

}  // namespace vur::vurdata
