#include "core/settings.h"

#include <algorithm>
#include <optional>

#include "core/field_reader.h"
#include "core/text.h"

namespace vur {
namespace {

constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;
constexpr char kEndOfFileMark = 26;

// Settings lines end at a CR, a CR LF or an LF alike: the suite writes CR LF,
// a Linux editor LF. Ctrl+Z ends the file, also mid-line.
class SettingsLines {
 public:
  explicit SettingsLines(std::string_view text) : text_(text) {}

  // False at the end of the file; otherwise the next line, without its end.
  bool Next(std::string_view& line) {
    if (at_ >= text_.size()) return false;
    std::size_t end = at_;
    while (end < text_.size() && text_[end] != kCarriageReturn && text_[end] != kLineFeed) ++end;
    line = text_.substr(at_, end - at_);
    at_ = end + 1;
    if (end < text_.size() && text_[end] == kCarriageReturn && at_ < text_.size() &&
        text_[at_] == kLineFeed)
      ++at_;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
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
  std::optional<std::string> bytes = ReadFileBytes(filePath);
  if (!bytes) return {};
  // Nothing after a Ctrl+Z counts, not even for telling UTF-8 from code page 850.
  bytes->resize(std::min(bytes->size(), bytes->find(kEndOfFileMark)));
  const std::string text = TextFileAsCp850(std::move(*bytes));

  const std::string wantedSection = UpperCase850(TrimBlanks(sectionName));
  const std::string wantedKey = UpperCase850(TrimBlanks(keyName));
  std::string value;
  bool inSection = false;
  SettingsLines lines(text);
  std::string_view raw;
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
