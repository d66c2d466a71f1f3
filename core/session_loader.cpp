#include "core/session_loader.h"

#include <optional>

#include "core/field_reader.h"
#include "core/packed_digits.h"
#include "core/settings.h"
#include "core/text.h"
#include "platform/suite_path.h"

namespace vur {
namespace {

constexpr std::size_t kInstallationLineLength = 35;
constexpr const char* kDefaultColours = "15000700000700070007";

// The number the leading digits of a two-character group form; a first
// character that is not a digit gives 0, and so do missing characters.
int16_t TwoDigitValue(std::string_view text, std::size_t at) {
  int16_t value = 0;
  for (std::size_t i = at; i < at + 2 && i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') break;
    value = int16_t(value * 10 + (text[i] - '0'));
  }
  return value;
}

bool AllBlanks(std::string_view text) {
  return text.find_first_not_of(' ') == std::string::npos;
}

}  // namespace

std::string WithTrailingSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/' && folder.back() != ':')
    folder.push_back('\\');
  return folder;
}

ColourTable ColoursFromText(std::string_view text) {
  ColourTable colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    colours[i].foreground = TwoDigitValue(text, i * 4);
    colours[i].background = TwoDigitValue(text, i * 4 + 2);
  }
  return colours;
}

InstallationLines LoadInstallationRecord(const Environment& env) {
  InstallationLines lines{};
  const std::optional<std::string> bytes =
      ReadFileBytes(WithTrailingSeparator(env.Get("VURROOT")) + "INSTAL.TXT");
  if (!bytes) return lines;
  const std::string text = TextFileAsCp850(*bytes);

  std::size_t index = 0;
  for (std::size_t at = 0; at < text.size() && index < lines.size(); ++at) {
    const char c = text[at];
    // CR LF ends a line; a lone CR or LF is taken as a line end as well.
    if (c == '\r' || c == '\n') {
      if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
      ++index;
      continue;
    }
    if (lines[index].size() < kInstallationLineLength) lines[index].push_back(c);
  }
  return lines;
}

Session LoadSession(const Environment& env) {
  Session session;
  // Every folder is joined to the names in it as it stands, so each gets its
  // separator here when it was given without one.
  session.RootFolder = WithTrailingSeparator(env.Get("VURROOT"));
  session.ProgramFolder = WithTrailingSeparator(env.Get("VUREXE"));
  session.WorkFolder = WithTrailingSeparator(env.Get("VURTMP"));

  // With no work folder yet, the session file is looked up in the current folder.
  const std::string sessionFile = session.WorkFolder + "Sessio.ini";
  session.MenuTitle = " " + ReadSetting(sessionFile, "Menu", "Titol") + " ";
  session.MenuName = ReadSetting(sessionFile, "Menu", "NomMenu");
  session.MenuEntry = ReadSetting(sessionFile, "Menu", "Menu");
  session.MenuChain = ReadSetting(sessionFile, "Menu", "ChnMenu");
  session.OperatorName = ReadSetting(sessionFile, "Menu", "Operador");
  session.OperatorType = RoundToInt16(NumericValue(ReadSetting(sessionFile, "Menu", "VurTipOper")));

  std::string terminal = ReadSetting(sessionFile, "Terminal", "Dir");
  if (terminal.empty()) terminal = env.Get("TERM");
  session.TerminalFolder = WithTrailingSeparator(terminal);
  if (session.WorkFolder.empty()) session.WorkFolder = session.TerminalFolder;

  const std::string terminalFile = session.WorkFolder + "OrvoTerm.ini";
  int32_t scheme = RoundToInt32(NumericValue(ReadSetting(terminalFile, "Pantalla", "Seleccio")));
  std::string colours = ReadSetting(terminalFile, "Pantalla", "Col" + std::to_string(scheme));
  if (colours.empty()) colours = kDefaultColours;
  session.colours = ColoursFromText(colours);

  std::string date = ReadSetting(terminalFile, "Sistema", "Data");
  session.WorkingDate = date.empty() ? std::string() : PackDigits(date);
  session.OutputDevice = ReadSetting(terminalFile, "Sistema", "Sortida");
  session.SetLanguage(ReadSetting(terminalFile, "Sistema", "Idioma"));
  if (AllBlanks(session.languageCode))
    session.SetLanguage(ReadSetting(session.RootFolder + "Orvo.ini", "Usuari", "Idioma"));

  if (!env.Get("HTTP_USER_AGENT").empty() || !env.Get("HTTP_ACCEPT").empty())
    session.RunMode = "CGI";
  else if (!env.Get("WINDIR").empty() || !env.Get("SYSTEMROOT").empty())
    session.RunMode = "WIN";
  else
    session.RunMode = "DOS";
  return session;
}

}  // namespace vur
