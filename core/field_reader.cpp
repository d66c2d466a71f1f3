/*
 * Splits a file's bytes into fields and lines with one read position that moves forward until
 * end_, which is the first Ctrl+Z or the end of the bytes. ReadField and ReadLine both stop at a
 * line end and pass over it, so the two can be mixed on one stream, and SetPosition lets a caller
 * go back. ReadFileBytes gives the bytes a reader is built from.
 */
#include "core/field_reader.h"

#include <cstdio>
#include <memory>

#include "platform/suite_path.h"

namespace vur {
namespace {

constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;
constexpr char kTab = 9;
constexpr char kEndOfFileMark = 26;

}  // namespace

FieldReader::FieldReader(std::string bytes) : bytes_(std::move(bytes)) {
  // end_ is fixed here; nothing at or after a Ctrl+Z is ever read.
  end_ = bytes_.find(kEndOfFileMark);
  if (end_ == std::string::npos) end_ = bytes_.size();
}

bool FieldReader::AtLineEnd() const {
  return position_ < end_ &&
         (bytes_[position_] == kCarriageReturn || bytes_[position_] == kLineFeed);
}

void FieldReader::SkipLineEnd() {
  if (position_ < end_ && bytes_[position_] == kCarriageReturn) {
    ++position_;
    if (position_ < end_ && bytes_[position_] == kLineFeed) ++position_;
  } else if (position_ < end_ && bytes_[position_] == kLineFeed) {
    ++position_;
  }
}

Field FieldReader::ReadField() {
  Field field;
  while (position_ < end_ && bytes_[position_] == ' ') ++position_;

  if (position_ < end_ && bytes_[position_] == '"') {
    field.quoted = true;
    std::size_t close = bytes_.find('"', position_ + 1);
    // An unclosed quote, or one past the Ctrl+Z, makes the field run to the end.
    if (close == std::string::npos || close > end_) close = end_;
    field.text = bytes_.substr(position_ + 1, close - position_ - 1);
    // Steps past the closing quote; the loop below drops anything else before the next comma or
    // line end.
    position_ = close < end_ ? close + 1 : end_;
    while (position_ < end_ && bytes_[position_] != ',' && !AtLineEnd()) ++position_;
  } else {
    while (position_ < end_ && bytes_[position_] != ',' && !AtLineEnd()) {
      char c = bytes_[position_++];
      if (c != kTab) field.text.push_back(c);
    }
  }

  // For `"a,b" x,c` the field is a,b with quoted set, " x" is passed over and the field ends with
  // Comma, so the next field is c.
  if (position_ >= end_) {
    field.end = FieldEnd::EndOfFile;
  } else if (bytes_[position_] == ',') {
    ++position_;
    field.end = FieldEnd::Comma;
  } else {
    // A CR LF is passed over as one line end, so no empty field follows it.
    SkipLineEnd();
    field.end = FieldEnd::LineEnd;
  }
  return field;
}

// No field rules apply: quotes, commas and tabs stay in the line.
std::string FieldReader::ReadLine() {
  std::size_t start = position_;
  while (position_ < end_ && !AtLineEnd()) ++position_;
  std::string line = bytes_.substr(start, position_ - start);
  SkipLineEnd();
  return line;
}

std::optional<std::string> ReadFileBytes(const std::string& suitePath) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
      std::fopen(HostPath(suitePath).c_str(), "rb"), &std::fclose);
  if (!file) return std::nullopt;
  std::string bytes;
  char buffer[8192];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.append(buffer, got);
  // A read error gives nothing, even after part of the file was read.
  if (std::ferror(file.get())) return std::nullopt;
  return bytes;
}

}  // namespace vur
