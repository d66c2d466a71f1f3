// The installation's own files of the module (the form, the message
// catalogue, the help texts), built from the readable sources kept in
// resources/ and compiled into the program, so no source tree is needed to
// lay out an installation.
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

// A source compiled into the program: its path under resources/ and its text.
struct EmbeddedSource {
  std::string_view name;  // "FORMS/QUOTAREP.VFR", "AJUDA/KEYGUIDE.HLP.txt"
  std::string_view text;  // UTF-8
};
std::vector<EmbeddedSource> EmbeddedSources();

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

// Every file of the module, built from the compiled-in sources. Fails only
// when a source is broken, naming it in `error`.
std::optional<std::vector<ShippedFile>> BuildShippedFiles(std::string& error);

}  // namespace vur
