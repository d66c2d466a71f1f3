#include "core/settings.h"

#include <cstdio>
#include <memory>

#include "core/text.h"
#include "platform/suite_path.h"

namespace vur {
namespace {

constexpr int kCarriageReturn = 13;
constexpr int kLineFeed = 10;
constexpr int kEndOfFileMark = 26;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Settings lines end at a CR; an LF right after it belongs to the line end,
// any other LF is part of the line. Ctrl+Z ends the file, also mid-line.
class SettingsLines {
 public:
  explicit SettingsLines(std::FILE* file) : file_(file) {}

  // False at the end of the file; otherwise the next line, without its end.
  bool Next(std::string& line) {
    line.clear();
    if (ended_) return false;
    int c = std::getc(file_);
    if (c == EOF || c == kEndOfFileMark) {
      ended_ = true;
      return false;
    }
    while (true) {
      if (c == EOF || c == kEndOfFileMark) {
        ended_ = true;
        return true;
      }
      if (c == kCarriageReturn) {
        int next = std::getc(file_);
        if (next != kLineFeed && next != EOF) std::ungetc(next, file_);
        return true;
      }
      line.push_back(char(c));
      c = std::getc(file_);
    }
  }

 private:
  std::FILE* file_;
  bool ended_ = false;
};

// The line cut before its comment and without its leading blanks.
std::string_view SignificantPart(std::string_view line) {
  std::size_t comment = line.find(';');
  if (comment != std::string_view::npos) line = line.substr(0, comment);
  return TrimLeadingBlanks(line);
}

std::string SectionNameOf(std::string_view header) {
  std::string_view name = header.substr(1);
  std::size_t close = name.find(']');
  if (close != std::string_view::npos) name = name.substr(0, close);
  return UpperCase850(TrimBlanks(name));
}

}  // namespace

std::string ReadSetting(const std::string& filePath, std::string_view sectionName,
                        std::string_view keyName) {
  File file(std::fopen(HostPath(filePath).c_str(), "rb"));
  if (!file) return {};

  const std::string wantedSection = UpperCase850(TrimBlanks(sectionName));
  const std::string wantedKey = UpperCase850(TrimBlanks(keyName));
  std::string value;
  bool inSection = false;
  SettingsLines lines(file.get());
  std::string raw;
  while (lines.Next(raw)) {
    std::string_view line = SignificantPart(raw);
    if (TrimTrailingBlanks(line).empty()) continue;
    if (!inSection) {
      if (line.front() == '[' && SectionNameOf(line) == wantedSection) inSection = true;
      continue;
    }
    if (line.front() == '[') break;  // the section ended without the key
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (UpperCase850(TrimTrailingBlanks(line.substr(0, equals))) == wantedKey) {
      value.assign(line.substr(equals + 1));
      break;
    }
  }

  if (value.size() > 1 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  return value;
}

}  // namespace vur
