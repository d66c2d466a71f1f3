// The session and the installation record read at start-up. Either the input
// writes the settings files with values of its choosing (a colour scheme of
// five pairs, a working date, a language in the terminal's file or, when that
// is blank, in the suite's, an output device, a menu title) and the installation
// record's lines with any line ends, and each must come back as written; or
// the input is the files as they stand, and what is read must still be a
// session the program can use: colours 0 to 99, a three-byte language code
// and the language it names, a date of packed digits, folders with their
// separator, the record's eight lines each a piece of one line of the file.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/language.h"
#include "core/packed_digits.h"
#include "core/session_loader.h"
#include "core/text.h"
#include "fuzz/scratch_folder.h"
#include "platform/services.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Root() {
  static const fs::path root = vur::fuzzing::ScratchFolder("session");
  return root;
}

[[noreturn]] void Fail(const std::string& what) {
  vur::fuzzing::RemoveFolder(Root());
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

void Write(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

vur::MemoryEnvironment Environment() {
  vur::MemoryEnvironment env;
  env.Set("VURROOT", Root().string() + "/");
  env.Set("VURTMP", (Root() / "TMP").string());  // the separator added at load
  return env;
}

// The installation record's lines as the file holds them: CR LF, a lone CR
// or a lone LF end a line.
std::vector<std::string> LinesOf(const std::string& bytes) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' || bytes[i] == '\n') {
      if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += bytes[i];
    }
  }
  return lines;
}

void CheckRecord(const std::string& bytes) {
  Write(Root() / "INSTAL.TXT", bytes);
  const vur::InstallationLines got = vur::LoadInstallationRecord(Environment());
  // A record in UTF-8 text is read in code page 850.
  const std::vector<std::string> lines = LinesOf(vur::TextFileAsCp850(bytes));
  for (std::size_t i = 0; i < got.size(); ++i) {
    const std::string expected = i < lines.size() ? lines[i].substr(0, 35) : std::string();
    if (got[i] != expected)
      Fail("installation line " + std::to_string(i + 1) + ": [" + got[i] + "], written [" +
           expected + "]");
  }
}

// A setting's value: anything but a line end, a comment mark, Ctrl+Z, and
// blanks or quotes at either end (which the reader may take off).
std::string Value(FuzzedDataProvider& in, std::size_t most) {
  std::string v = in.ConsumeRandomLengthString(most);
  for (char& c : v)
    if (c == '\r' || c == '\n' || c == ';' || c == '\x1a' || c == '"' || c == ' ') c = '_';
  return v;
}

std::string Digits(FuzzedDataProvider& in, std::size_t n) {
  std::string d;
  for (std::size_t i = 0; i < n; ++i) d += char('0' + in.ConsumeIntegralInRange(0, 9));
  return d;
}

void Written(FuzzedDataProvider& in) {
  // Colours: scheme n, its five pairs; sometimes another scheme first.
  const int scheme = in.ConsumeIntegralInRange(0, 12);
  std::array<int, 10> colours{};
  std::string colourText;
  for (int& c : colours) {
    c = in.ConsumeIntegralInRange(0, 99);
    colourText += char('0' + c / 10);
    colourText += char('0' + c % 10);
  }
  const bool schemeGiven = in.ConsumeBool();
  const std::string date = in.ConsumeBool() ? Digits(in, 8) : std::string();
  const std::string device = Value(in, 20);
  const std::string terminalLanguage = in.ConsumeBool() ? Value(in, 5) : std::string("   ");
  const std::string suiteLanguage = Value(in, 5);
  const std::string title = Value(in, 30);

  std::string terminal = "[Pantalla]\r\nSeleccio=" + std::to_string(scheme) + "\r\n";
  if (in.ConsumeBool())
    terminal += "Col" + std::to_string(scheme + 1) + "=99999999999999999999\r\n";
  if (schemeGiven) terminal += "Col" + std::to_string(scheme) + "=" + colourText + "\r\n";
  terminal += "[Sistema]\r\nData=" + date + "\r\nSortida=" + device +
              "\r\nIdioma=" + terminalLanguage + "\r\n";
  Write(Root() / "TMP" / "OrvoTerm.ini", terminal);
  Write(Root() / "TMP" / "Sessio.ini", "[Menu]\r\nTitol=" + title + "\r\n");
  Write(Root() / "Orvo.ini", "[Usuari]\r\nIdioma=" + suiteLanguage + "\r\n");

  const vur::Session s = vur::LoadSession(Environment());
  // A settings file that is UTF-8 text gives its values in code page 850.
  auto asRead = [](const std::string& file, const std::string& value) {
    return vur::IsUtf8Text(file) ? vur::Utf8TextToCp850(value) : value;
  };
  const std::string sessionFile = "[Menu]\r\nTitol=" + title + "\r\n";
  const std::string suiteFile = "[Usuari]\r\nIdioma=" + suiteLanguage + "\r\n";
  const std::array<int, 10> defaults = {15, 0, 7, 0, 0, 7, 0, 7, 0, 7};
  const std::array<int, 10>& want = schemeGiven ? colours : defaults;
  for (std::size_t i = 0; i < 5; ++i)
    if (s.colours[i].foreground != want[2 * i] || s.colours[i].background != want[2 * i + 1])
      Fail("colour pair " + std::to_string(i) + " of [" + colourText + "]");
  if (vur::UnpackDigits(s.WorkingDate) != date) Fail("working date of [" + date + "]");
  if (s.OutputDevice != asRead(terminal, device))
    Fail("device [" + s.OutputDevice + "] of [" + device + "]");
  if (s.MenuTitle != " " + asRead(sessionFile, title) + " ")
    Fail("title [" + s.MenuTitle + "] of [" + title + "]");
  // The terminal's language, or the suite's when the terminal's is blank.
  auto code = [](std::string v) {
    v.resize(3, ' ');
    return v.substr(0, 3);
  };
  const std::string terminalCode = code(asRead(terminal, terminalLanguage));
  const std::string language =
      terminalCode == "   " ? code(asRead(suiteFile, suiteLanguage)) : terminalCode;
  if (s.languageCode != language || s.Language != vur::LanguageOf(language))
    Fail("language [" + s.languageCode + "], written [" + language + "]");

  // The installation record: lines of any bytes but line ends, any line ends.
  std::string record;
  const int lines = in.ConsumeIntegralInRange(0, 10);
  for (int n = 0; n < lines; ++n) {
    std::string line = in.ConsumeRandomLengthString(40);
    for (char& c : line)
      if (c == '\r' || c == '\n') c = '.';
    constexpr std::array<const char*, 3> kEnds = {"\r\n", "\r", "\n"};
    record +=
        line + (n + 1 < lines || in.ConsumeBool() ? kEnds[in.ConsumeIntegralInRange(0, 2)] : "");
  }
  CheckRecord(record);
}

void AsTheyStand(FuzzedDataProvider& in) {
  Write(Root() / "TMP" / "OrvoTerm.ini", in.ConsumeRandomLengthString(400));
  Write(Root() / "TMP" / "Sessio.ini", in.ConsumeRandomLengthString(200));
  Write(Root() / "Orvo.ini", in.ConsumeRandomLengthString(200));
  const vur::Session s = vur::LoadSession(Environment());
  for (const vur::ColourPair& pair : s.colours)
    if (pair.foreground < 0 || pair.foreground > 99 || pair.background < 0 || pair.background > 99)
      Fail("a colour outside 0 to 99");
  if (s.languageCode.size() != 3 || s.Language != vur::LanguageOf(s.languageCode))
    Fail("language code [" + s.languageCode + "]");
  for (char b : s.WorkingDate)
    if (uint8_t(b) < 128 || uint8_t(b) > 227) Fail("a working date byte that is no digit pair");
  if (s.WorkFolder.empty() || (s.WorkFolder.back() != '\\' && s.WorkFolder.back() != '/'))
    Fail("work folder " + s.WorkFolder);
  if (s.MenuTitle.size() < 2 || s.MenuTitle.front() != ' ' || s.MenuTitle.back() != ' ')
    Fail("menu title [" + s.MenuTitle + "]");
  CheckRecord(in.ConsumeRemainingBytesAsString());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  fs::create_directories(Root() / "TMP");
  if (in.ConsumeBool())
    Written(in);
  else
    AsTheyStand(in);
  vur::fuzzing::RemoveFolder(Root());
  return 0;
}
