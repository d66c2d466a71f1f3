// The installation's user settings and its installation record, set from the
// command line so that nobody has to edit code page 850 files by hand.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/vurdata/tool.h"

namespace vur::vurdata {

// A settings file's text with one key set: its line rewritten in place (the
// key keeps its spelling), else added after the section's last entry, else
// added at the end with its section. Every other byte stays as it was.
std::string WithSetting(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view value);

// Replaces a file of the installation whole: a new file as the umask and
// the folder's group say, one that replaces another with the other's mode
// and group. Returns 0 or the errno.
int ReplaceInstallationFile(const std::string& hostPath, std::string_view bytes);
// Replaces a terminal's work file whole (Sessio.ini, OrvoTerm.ini),
// readable by its user alone. Returns 0 or the errno.
int ReplaceWorkFile(const std::string& hostPath, std::string_view bytes);

// Without lines, shows the installation record; with lines (at most eight,
// 35 code page 850 bytes each), writes them as the record.
int RunFirm(const Tool& tool, const std::string& root, const std::vector<std::string>& lines);

struct SettingsChange {
  std::optional<std::string> language;       // CAT, SPA, GLG or OCI
  std::optional<std::string> decimalMark;    // DecCaracter
  std::optional<std::string> thousandsMark;  // MilCaracter
  std::optional<std::string> dateSeparator;  // DatCaracter
  std::optional<std::string> dateOrder;      // DatOrdre: DMA, MDA or AMD
  std::optional<std::string> output;         // the terminal's Sortida
  bool Empty() const {
    return !language && !decimalMark && !thousandsMark && !dateSeparator && !dateOrder && !output;
  }
};

// Sets what the change names, then shows the settings.
int RunSettings(const Tool& tool, const std::string& root, const SettingsChange& change);

}  // namespace vur::vurdata
