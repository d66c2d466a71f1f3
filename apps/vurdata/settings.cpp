/*
 * Edits an installation's settings files from the command line. WithSetting rewrites one key in
 * INI-style text and leaves the rest of the bytes as they were. RunSettings checks every requested
 * change before writing anything. It then applies the changes through WithSetting, first to the
 * suite file and then to the terminal file, writes a file only when something in it changed, and
 * finally prints the values read back. RunFirm shows or replaces the eight-line record of
 * INSTAL.TXT. Command-line text passes through ToSuiteText, so the files get code page 850 bytes.
 */
#include "apps/vurdata/settings.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "apps/vurdata/installation.h"
#include "core/settings.h"
#include "core/text.h"
#include "platform/cp850.h"
#include "platform/private_file.h"

namespace vur::vurdata {
namespace {

// The INSTAL.TXT record is 8 lines, each at most 35 code page 850 bytes.
constexpr std::size_t kRecordLines = 8, kRecordWidth = 35;

// A value from the command line as code page 850 bytes, one line of text.
std::optional<Message> ToSuiteText(std::string_view utf8, std::string& bytes) {
  std::size_t bad = 0;
  std::optional<std::string> converted = Utf8ToCp850(utf8, &bad);
  if (!converted) {
    std::size_t at = bad;
    // On failure bad is the offset of the first character that has no byte. DecodeUtf8 moves at
    // past that one character, so the message quotes all of its bytes.
    DecodeUtf8(utf8, at);
    return Say(Msg::kNoCodePageByte, {std::string(utf8.substr(bad, at - bad)), "?"});
  }
  for (char c : *converted)
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) return Say(Msg::kControlCharacter);
  bytes = std::move(*converted);
  return std::nullopt;
}

}  // namespace

// Section and key match without regard to case after blanks and tabs are trimmed. For example,
// "[Usuari]\r\nIdioma=CAT\r\n" with Idioma set to SPA becomes "[Usuari]\r\nIdioma=SPA\r\n". A key
// that is not found is inserted after the section's last key line or after its header. A missing
// section is appended with the entry.
std::string WithSetting(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view value) {
  const std::string wantSection = AsciiUpper(section), wantKey = AsciiUpper(key);
  std::size_t at = 0, insertAt = std::string_view::npos;
  bool inSection = false, sectionFound = false;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(at, next - at);
    std::string_view body = line;
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
    const std::string_view trimmed = TrimBlanksAndTabs(body);
    if (!trimmed.empty() && trimmed.front() == '[') {
      // The search stops at the next header after the matching section, so only the first section
      // of that name is searched or extended.
      if (inSection) break;  // the section ends here
      const std::size_t close = trimmed.find(']');
      inSection = close != std::string_view::npos &&
                  AsciiUpper(TrimBlanksAndTabs(trimmed.substr(1, close - 1))) == wantSection;
      if (inSection) {
        sectionFound = true;
        insertAt = next;
      }
    } else if (inSection && !trimmed.empty() && trimmed.front() != ';') {
      const std::size_t equals = body.find('=');
      if (equals != std::string_view::npos &&
          AsciiUpper(TrimBlanksAndTabs(body.substr(0, equals))) == wantKey) {
        std::string out(text.substr(0, at));
        // The key keeps its spelling and spacing up to and including '='.
        out += body.substr(0, equals + 1);
        out += value;
        out += line.substr(body.size());  // the line's own end
        out += text.substr(next);
        return out;
      }
      insertAt = next;
    }
    at = next;
  }
  // New lines end as the file's own do: CR LF, or LF in a file a Linux
  // editor saved.
  const bool lf =
      text.find('\n') != std::string_view::npos && text.find("\r\n") == std::string_view::npos;
  const std::string_view end = lf ? "\n" : "\r\n";
  std::string entry = std::string(key) + "=" + std::string(value) + std::string(end);
  std::string out(text);
  if (sectionFound) {
    // When the section ends the text without a newline, one is added before the new entry.
    if (insertAt > 0 && out[insertAt - 1] != '\n') {
      out.insert(insertAt, end);
      insertAt += end.size();
    }
    out.insert(insertAt, entry);
    return out;
  }
  if (!out.empty() && out.back() != '\n') out += end;
  return out + "[" + std::string(section) + "]" + std::string(end) + entry;
}

int ReplaceInstallationFile(const std::string& hostPath, std::string_view bytes) {
  return ReplaceFileContents(hostPath, bytes, FileAccess::kShared, true);
}

int ReplaceWorkFile(const std::string& hostPath, std::string_view bytes) {
  return ReplaceFileContents(hostPath, bytes, FileAccess::kPrivate, true);
}

// With no lines it prints the eight record lines; otherwise it replaces the whole record with the
// lines given.
int RunFirm(const Tool& tool, const std::string& root, const std::vector<std::string>& lines) {
  const std::optional<std::string> path = InstallationFile(root, "INSTAL.TXT");
  std::error_code ec;
  if (!path || !std::filesystem::is_directory(root, ec))
    return tool.Fail(Say(Msg::kNoInstallation, {root}));
  if (lines.empty()) {
    std::string bytes;
    Message error;
    if (!ReadFileBytes(*path, bytes, error))
      return tool.Fail(Say(Msg::kCannotReadFile, {}, {error}));
    std::size_t at = 0;
    for (std::size_t n = 1; n <= kRecordLines; ++n) {
      std::size_t end = bytes.find('\n', at);
      // A file with fewer lines still prints eight numbered lines, the missing ones empty.
      std::string line = at < bytes.size() ? bytes.substr(at, end - at) : "";
      if (!line.empty() && line.back() == '\r') line.pop_back();
      tool.context.out << n << ": " << Cp850ToUtf8(line) << "\n";
      at = end == std::string::npos ? bytes.size() : end + 1;
    }
    return kExitSuccess;
  }
  if (lines.size() > kRecordLines)
    return tool.Fail(Say(Msg::kTooManyRecordLines, {std::to_string(lines.size())}));
  std::string record;
  for (std::size_t i = 0; i < kRecordLines; ++i) {
    std::string bytes;
    if (i < lines.size()) {
      if (std::optional<Message> bad = ToSuiteText(lines[i], bytes))
        return tool.Fail(Say(Msg::kRecordLineProblem, {std::to_string(i + 1)}, {*bad}));
      if (bytes.size() > kRecordWidth)
        return tool.Fail(
            Say(Msg::kRecordLineTooWide, {std::to_string(i + 1), std::to_string(bytes.size())}));
    }
    // Missing lines are written empty and each line ends in CR LF, so the file always holds eight
    // lines.
    record += bytes + "\r\n";
  }
  if (int e = ReplaceInstallationFile(*path, record))
    return tool.Fail(Say(Msg::kCannotWriteFile, {*path}, {SystemError(e)}));
  tool.Tell(Say(Msg::kWritten, {*path}));
  return kExitSuccess;
}

int RunSettings(const Tool& tool, const std::string& root, const SettingsChange& change) {
  const std::optional<std::string> suitePath = InstallationFile(root, "Orvo.ini");
  const std::optional<std::string> terminalPath = InstallationFile(root, "TMP\\OrvoTerm.ini");
  std::error_code ec;
  if (!suitePath || !terminalPath || !std::filesystem::is_regular_file(*suitePath, ec))
    return tool.Fail(Say(Msg::kNoInstallation, {root}));

  // value refers to the optional inside change, so comparing addresses later tells which field a
  // setting came from.
  struct Setting {
    const std::optional<std::string>& value;
    bool terminal;  // in the terminal file
    const char* section;
    const char* key;
  };
  std::vector<Setting> settings = {
      {change.language, false, "Usuari", "Idioma"},
      {change.decimalMark, false, "Usuari", "DecCaracter"},
      {change.thousandsMark, false, "Usuari", "MilCaracter"},
      {change.dateSeparator, false, "Usuari", "DatCaracter"},
      {change.dateOrder, false, "Usuari", "DatOrdre"},
      {change.output, true, "Sistema", "Sortida"},
      // The terminal's language wins over the installation's: both are set.
      {change.language, true, "Sistema", "Idioma"},
  };
  // Checked whole before anything is written.
  if (change.language) {
    const std::string code = AsciiUpper(*change.language);
    if (code != "CAT" && code != "SPA" && code != "GLG" && code != "OCI")
      return tool.Fail(Say(Msg::kBadLanguage, {*change.language}));
  }
  // A mark must be one byte that is neither a digit nor a control byte. The check runs on the
  // UTF-8 text, so a two-byte character such as "à" is refused.
  for (const auto* mark : {&change.decimalMark, &change.thousandsMark, &change.dateSeparator})
    if (*mark &&
        (mark->value().size() != 1 || (mark->value()[0] >= '0' && mark->value()[0] <= '9') ||
         static_cast<uint8_t>(mark->value()[0]) < 0x20))
      return tool.Fail(Say(Msg::kBadMark, {mark->value()}));
  {
    // When a mark is not given, its current value from Orvo.ini stands in. For example, setting
    // the decimal mark to "." fails if MilCaracter is already ".".
    std::string decimal = change.decimalMark.value_or(
        ReadSetting(*InstallationSuitePath(root, "Orvo.ini"), "Usuari", "DecCaracter"));
    std::string thousands = change.thousandsMark.value_or(
        ReadSetting(*InstallationSuitePath(root, "Orvo.ini"), "Usuari", "MilCaracter"));
    if (!decimal.empty() && decimal == thousands) return tool.Fail(Say(Msg::kSameMarks, {decimal}));
  }
  if (change.dateOrder) {
    const std::string order = AsciiUpper(*change.dateOrder);
    if (order != "DMA" && order != "MDA" && order != "AMD")
      return tool.Fail(Say(Msg::kBadDateOrder, {*change.dateOrder}));
  }
  std::string output;
  if (change.output)
    if (std::optional<Message> bad = ToSuiteText(*change.output, output)) return tool.Fail(*bad);

  // The suite file is written before the terminal file is read, so a failure on the terminal file
  // leaves the suite file changed.
  for (const bool terminal : {false, true}) {
    const std::string& path = terminal ? *terminalPath : *suitePath;
    bool changed = false;
    std::string text;
    Message error;
    if (!ReadFileBytes(path, text, error)) {
      // A terminal file that does not exist is skipped; any other read error fails.
      if (terminal && !std::filesystem::exists(path, ec)) continue;  // no terminal folder
      return tool.Fail(Say(Msg::kCannotReadFile, {}, {error}));
    }
    for (const Setting& s : settings) {
      if (s.terminal != terminal || !s.value) continue;
      std::string value = *s.value;
      // Output is written as its converted code page 850 bytes, language and date order in upper
      // case, and the marks as given.
      if (&s.value == &change.output)
        value = output;
      else if (&s.value == &change.language || &s.value == &change.dateOrder)
        value = AsciiUpper(value);
      text = WithSetting(text, s.section, s.key, value);
      changed = true;
    }
    if (!changed) continue;
    if (int e = terminal ? ReplaceWorkFile(path, text) : ReplaceInstallationFile(path, text))
      return tool.Fail(Say(Msg::kCannotWriteFile, {path}, {SystemError(e)}));
  }

  // The values shown are read back from the files, so they reflect what was actually written.
  const std::string suite = *InstallationSuitePath(root, "Orvo.ini");
  const std::string term = *InstallationSuitePath(root, "TMP\\OrvoTerm.ini");
  auto show = [&](Msg what, const std::string& file, const char* section, const char* key) {
    tool.Tell(Say(what, {Cp850ToUtf8(ReadSetting(file, section, key))}));
  };
  show(Msg::kShowLanguage, suite, "Usuari", "Idioma");
  show(Msg::kShowTerminalLanguage, term, "Sistema", "Idioma");
  show(Msg::kShowDecimalMark, suite, "Usuari", "DecCaracter");
  show(Msg::kShowThousandsMark, suite, "Usuari", "MilCaracter");
  show(Msg::kShowDateSeparator, suite, "Usuari", "DatCaracter");
  show(Msg::kShowDateOrder, suite, "Usuari", "DatOrdre");
  show(Msg::kShowOutput, term, "Sistema", "Sortida");
  return kExitSuccess;
}

}  // namespace vur::vurdata
