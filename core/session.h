// The session: where the suite's folders are, the menu and operator the
// module runs for, colours, language, output device and run mode. Filled once
// at start-up and read by every layer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/language.h"

namespace vur {

struct ColourPair {
  int16_t foreground = 0;
  int16_t background = 0;
  bool operator==(const ColourPair&) const = default;
};

// Five colour pairs: 0 highlight, 1 normal, 2 reverse, 3 reverse+normal, 4 input.
using ColourTable = std::array<ColourPair, 5>;

struct Session {
  // Folders end in their separator: one is added when it was given without.
  std::string RootFolder;     // VURROOT
  std::string ProgramFolder;  // VUREXE
  std::string WorkFolder;     // VURTMP, else TerminalFolder
  std::string MenuTitle;      // " " + [Menu] Titol + " "
  std::string MenuName;
  std::string MenuEntry;
  std::string MenuChain;
  std::string OperatorName;
  int16_t OperatorType = 0;
  std::string TerminalFolder;
  ColourTable colours{};
  std::string WorkingDate;  // packed digits, 4 bytes (or empty)
  std::string OutputDevice;
  std::string languageCode = "   ";  // as read, exactly 3 bytes
  vur::Language Language = vur::Language::kCatalan;
  std::string RunMode = "DOS";  // "CGI", "WIN" or "DOS"
  std::string ModuleName;

  // Sets the code (its first three bytes, blank-padded) and the language it picks.
  void SetLanguage(std::string_view code) {
    languageCode.assign(code.substr(0, 3));
    languageCode.resize(3, ' ');
    Language = LanguageOf(languageCode);
  }
};

// The installation's eight text lines; line 1 heads every report page.
using InstallationLines = std::array<std::string, 8>;

}  // namespace vur
