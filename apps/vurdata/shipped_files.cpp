/*
 * Turns the UTF-8 sources from ReadShippedSources into the code page 850 bytes the suite installs.
 * BuildShippedFiles walks the sources in name order, sends each ".HLP.txt" source through
 * HelpFileFromSource and every other one through TextFileFromSource, then turns its name into a
 * suite path. Both builders split text with ForEachLine and convert each line through ToCp850,
 * which on failure writes the line number into the shared error text. The first failing line stops
 * the whole build.
 */
#include "apps/vurdata/shipped_files.h"

#include "platform/cp850.h"

namespace vur {
namespace {

constexpr uint8_t kHighlight = 30, kInputColour = 31, kReverse = 16;

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Calls `line` for each line of the text (without its line end); stops at false.
template <typename F>
bool ForEachLine(std::string_view text, F line) {
  // Lines count from 1, and a CR before the LF is dropped. A last line without an LF still counts,
  // while text ending in an LF yields no extra empty line: "a\r\nb\n" gives "a" (1) and "b" (2).
  int32_t number = 0;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view l = text.substr(0, lf);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    if (!line(l, ++number)) return false;
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return true;
}

std::optional<std::string> ToCp850(std::string_view utf8, int32_t line, std::string& error) {
  std::optional<std::string> bytes = Utf8ToCp850(utf8);
  if (!bytes) error = "line " + std::to_string(line) + ": a character code page 850 lacks";
  return bytes;
}

}  // namespace

std::optional<std::string> TextFileFromSource(std::string_view utf8, bool dropNotes,
                                              std::string& error) {
  std::string out;
  const bool ok = ForEachLine(utf8, [&](std::string_view line, int32_t number) {
    if (dropNotes && !line.empty() && line.front() == '#') return true;
    std::optional<std::string> bytes = ToCp850(line, number, error);
    if (!bytes) return false;
    out += *bytes;
    out += "\r\n";
    return true;
  });
  if (!ok) return std::nullopt;
  return out;
}

std::optional<std::string> HelpFileFromSource(std::string_view utf8, int16_t width, int16_t shown,
                                              std::string& error) {
  std::string out;
  const bool ok = ForEachLine(utf8, [&](std::string_view line, int32_t number) {
    if (!line.empty() && line.front() == '#') return true;
    std::optional<std::string> bytes = ToCp850(line, number, error);
    if (!bytes) return false;
    std::string help;
    int visible = 0;
    bool on[3] = {false, false, false};
    for (std::size_t i = 0; i < bytes->size(); ++i) {
      const char c = (*bytes)[i];
      // Each mark flips its own switch and writes one switch byte. So "*Key* x" gives byte 30,
      // "Key", byte 30, then " x": 7 bytes, 5 of them visible, later padded with spaces to the
      // width.
      const int mark = c == '*' ? 0 : c == '~' ? 1 : c == '^' ? 2 : -1;
      if (mark >= 0) {
        on[mark] = !on[mark];
        help.push_back(char(mark == 0 ? kHighlight : mark == 1 ? kInputColour : kReverse));
        continue;
      }
      // The backslash is dropped and the byte after it is kept as it is, marks included. A
      // backslash ending the line has nothing after it, so it stays as a visible byte.
      if (c == '\\' && i + 1 < bytes->size()) ++i;
      help.push_back((*bytes)[i]);
      ++visible;
    }
    const std::string where = "line " + std::to_string(number) + ": ";
    if (on[0] || on[1] || on[2]) {
      error = where + "a mark is opened and not closed";
      return false;
    }
    // The visible count leaves out switch bytes but the width check includes them. So a line
    // showing 76 bytes can carry at most four marks in an 80-byte line.
    if (visible > shown || help.size() > std::size_t(width)) {
      error = where + "longer than the help window shows";
      return false;
    }
    help.resize(std::size_t(width), ' ');
    out += help;
    return true;
  });
  if (!ok) return std::nullopt;
  return out;
}

std::optional<std::vector<ShippedFile>> BuildShippedFiles(std::string& error) {
  std::vector<ShippedFile> files;
  const std::optional<std::vector<ShippedSource>> sources = ReadShippedSources(error);
  if (!sources) return std::nullopt;
  for (const ShippedSource& source : *sources) {
    std::string path(source.name);
    std::optional<std::string> bytes;
    std::string why;
    // "AJUDA/KEYGUIDE.HLP.txt" loses its ".txt" and becomes "AJUDA\KEYGUIDE.HLP". Of the other
    // files, only ".LNG" catalogues drop their "#" lines; the rest keep them.
    if (EndsWith(path, ".HLP.txt")) {
      path.resize(path.size() - 4);
      // Help lines are as wide as an 80-column console; the window shows 76.
      bytes = HelpFileFromSource(source.text, 80, 76, why);
    } else {
      bytes = TextFileFromSource(source.text, EndsWith(path, ".LNG"), why);
    }
    if (!bytes) {
      error = std::string(source.name) + ", " + why;
      return std::nullopt;
    }
    for (char& c : path)
      if (c == '/') c = '\\';
    files.push_back({path, std::move(*bytes)});
  }
  return files;
}

}  // namespace vur
