// The module's message catalogue: every text of the module is written in
// Catalan, and shown in the session's language through the catalogue file
// LOCALE\<CatalogueName>.LNG under the root folder, whose entries are four
// fields: the Catalan text (the key), Galician, Aranese and Spanish.
#pragma once

#include <string>
#include <string_view>

#include "core/session.h"

namespace vur {

struct Catalogue {
  // Empty until the first lookup, which sets it to the session's ModuleName.
  std::string CatalogueName;
};

// The text in the session's language: unchanged for "CAT" (no file is
// touched); otherwise the catalogue is created empty when missing and the
// first entry whose key equals the text byte for byte gives the field of
// "SPA", "GLG" or "OCI", even when empty. Any other language, a text that is
// not in the catalogue or a catalogue that cannot be read gives the text. A
// catalogue saved in UTF-8 is read as its code page 850 text.
std::string TranslateText(Catalogue& catalogue, const Session& session, std::string_view text);

}  // namespace vur
