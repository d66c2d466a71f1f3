// Settings files read back. Either the input writes a settings file line by
// line (sections, entries, comments, blank and stray lines, names in any
// letter case and with blanks around, CR LF, CR or LF line ends, a Ctrl+Z
// with more after it) and the reader must give exactly the value the first
// entry of the first matching section holds, in code page 850 when the file
// is UTF-8 text; or the input is the file as it stands, and whatever the
// reader gives must be a piece of one line of its text.
#include <fuzzer/FuzzedDataProvider.h>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/settings.h"
#include "core/text.h"
#include "fuzz/scratch_folder.h"

namespace {

const std::string& ScratchFile() {
  static const std::string path = vur::fuzzing::ScratchFolder("setting").string() + ".ini";
  return path;
}

std::string ReadBack(const std::string& content, const std::string& section,
                     const std::string& key) {
  std::FILE* file = std::fopen(ScratchFile().c_str(), "wb");
  if (!file) std::abort();
  std::fwrite(content.data(), 1, content.size(), file);
  std::fclose(file);
  std::string value = vur::ReadSetting(ScratchFile(), section, key);
  std::remove(ScratchFile().c_str());
  return value;
}

void Check(bool ok, const char* what, const std::string& got) {
  if (ok) return;
  std::fprintf(stderr, "%s: got [%s]\n", what, got.c_str());
  std::abort();
}

// Names as the suite writes them, one with an accented letter whose capital
// the code page has.
constexpr std::array<const char*, 4> kSections = {"Menu", "Sistema", "P\x85gina", "Dades"};
constexpr std::array<const char*, 5> kKeys = {"Titol", "Dir", "Idioma", "Col1", "Col10"};

// The name with each letter's case and the blanks around it from the input.
std::string Spelled(FuzzedDataProvider& in, const char* name) {
  std::string out(in.ConsumeIntegralInRange<std::size_t>(0, 2), ' ');
  for (const char* p = name; *p; ++p) {
    const bool upper = in.ConsumeBool();
    out += upper ? vur::UpperCase850(*p) : *p;
  }
  out.append(in.ConsumeIntegralInRange<std::size_t>(0, 2), ' ');
  return out;
}

// Bytes of a value or a comment: anything but the line ends, the comment
// mark and Ctrl+Z.
std::string Text(FuzzedDataProvider& in) {
  std::string out = in.ConsumeRandomLengthString(12);
  for (char& c : out)
    if (c == '\r' || c == '\n' || c == ';' || c == '\x1a') c = '.';
  return out;
}

// The file's text as the reader sees it: up to its Ctrl+Z, and in code page
// 850 when it is UTF-8.
std::string TextOf(const std::string& content) {
  return vur::TextFileAsCp850(content.substr(0, content.find('\x1a')));
}

void Written(FuzzedDataProvider& in) {
  const std::string wantedSection = Spelled(in, kSections[in.ConsumeIntegralInRange(0, 3)]);
  const std::string wantedKey = Spelled(in, kKeys[in.ConsumeIntegralInRange(0, 4)]);
  const std::string section = vur::UpperCase850(vur::TrimBlanks(wantedSection));
  const std::string key = vur::UpperCase850(vur::TrimBlanks(wantedKey));

  std::string content;
  std::optional<std::string> expected;
  bool inSection = false, sectionSeen = false;
  const int lines = in.ConsumeIntegralInRange(0, 24);
  for (int n = 0; n < lines && in.remaining_bytes() > 0; ++n) {
    std::string line(in.ConsumeIntegralInRange<std::size_t>(0, 2), ' ');
    switch (in.ConsumeIntegralInRange(0, 5)) {
      case 0: {  // a section
        const std::string name = Spelled(in, kSections[in.ConsumeIntegralInRange(0, 3)]);
        line += "[" + name;
        if (in.ConsumeBool()) line += "]" + Text(in);  // else the name runs to the line end
        const bool match = vur::UpperCase850(vur::TrimBlanks(name)) == section;
        inSection = match && !sectionSeen;
        sectionSeen = sectionSeen || match;
        break;
      }
      case 1:
      case 2: {  // an entry, now and then with a comment after it
        const std::string name = Spelled(in, kKeys[in.ConsumeIntegralInRange(0, 4)]);
        std::string value = in.ConsumeBool() ? "\"" + Text(in) + "\"" : Text(in);
        const bool comment = in.ConsumeBool();
        line += name + "=" + value + (comment ? " ;" + Text(in) : "");
        if (comment) value += ' ';
        if (inSection && !expected && vur::UpperCase850(vur::TrimBlanks(name)) == key) {
          if (value.size() > 1 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
          expected = value;
        }
        break;
      }
      case 3:  // a comment
        line += ";" + Text(in);
        break;
      case 4:  // a line without "=" that is no section
        line += "x" + Text(in);
        for (char& c : line)
          if (c == '=') c = '-';
        break;
      default:  // blank
        break;
    }
    constexpr std::array<const char*, 3> kEnds = {"\r\n", "\r", "\n"};
    content += line + kEnds[in.ConsumeIntegralInRange(0, 2)];
  }
  // Past a Ctrl+Z nothing counts.
  if (in.ConsumeBool())
    content += "\x1a[" + std::string(kSections[0]) + "]\r\n" + kKeys[0] + "=after the end\r\n";
  const std::string got = ReadBack(content, wantedSection, wantedKey);
  // Names are ASCII or code page 850 that is no UTF-8, so only values change.
  if (expected && vur::IsUtf8Text(content.substr(0, content.find('\x1a'))))
    expected = vur::Utf8TextToCp850(*expected);
  Check(got == expected.value_or(""), "the value written", got);
}

void AsItStands(FuzzedDataProvider& in) {
  const std::string section = in.ConsumeRandomLengthString(16);
  const std::string key = in.ConsumeRandomLengthString(16);
  const std::string content = in.ConsumeRemainingBytesAsString();
  const std::string got = ReadBack(content, section, key);
  Check(got.empty() || TextOf(content).find(got) != std::string::npos, "a piece of the file", got);
  Check(got.find_first_of("\r\n;\x1a") == std::string::npos, "one line before its comment", got);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool())
    Written(in);
  else
    AsItStands(in);
  return 0;
}
