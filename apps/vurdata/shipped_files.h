// The installation's own files of the module (the form, the message
// catalogues, the help texts), built from their readable sources: those in
// share/quotarep beside the program's bin/ folder when it is installed, the
// source tree's resources/ when it runs from a build.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vur {

struct ShippedFile {
  std::string path;   // suite path under the root folder, "FORMS\QUOTAREP.VFR"
  std::string bytes;  // the file as installed: code page 850
};

// A readable source: its path in the sources' folder and its text.
struct ShippedSource {
  std::string name;  // "FORMS/QUOTAREP.VFR", "AJUDA/KEYGUIDE.HLP.txt"
  std::string text;  // UTF-8
};
// The folder the sources are read from (empty when there is none).
std::string ShippedSourceFolder();
// Every source in that folder, in name order; nothing, with `error` saying
// why, when the folder is missing or a file cannot be read.
std::optional<std::vector<ShippedSource>> ReadShippedSources(std::string& error);

// A UTF-8 text as a suite text file: code page 850, every line ended by CR LF.
// With `dropNotes`, lines starting with "#" are left out. On failure `error`
// names the line.
std::optional<std::string> TextFileFromSource(std::string_view utf8, bool dropNotes,
                                              std::string& error);

// A help source as a help file of fixed `width`-byte lines without line ends.
// Each source line is one line of help ("#" lines are notes and left out);
// *text* is highlighted, ~text~ in the input colour, ^text^ reversed (the
// switch bytes 30, 31 and 16), and a backslash writes the next character as
// it is. A line may show at most `shown` characters and its marks must pair.
std::optional<std::string> HelpFileFromSource(std::string_view utf8, int16_t width, int16_t shown,
                                              std::string& error);

// Every file of the module, built from the sources. Fails when the sources
// cannot be read or one is broken, naming it in `error`.
std::optional<std::vector<ShippedFile>> BuildShippedFiles(std::string& error);

}  // namespace vur
