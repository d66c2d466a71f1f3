// The suite's comma-separated text files (the message catalogue, the form
// definition) read as a stream of fields. Field rules: blanks before a field
// are skipped; a field that begins with a double quote runs to the next
// double quote, without the quotes, and may hold commas, blanks and line
// ends; any other field runs to the next comma or line end, with its tabs
// dropped and its trailing blanks kept. A line ends at a CR LF, a CR or an
// LF (the suite writes CR LF, a Linux editor LF). A byte 26 (Ctrl+Z) ends
// the file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vur {

// How the field just read was ended.
enum class FieldEnd { Comma, LineEnd, EndOfFile };

struct Field {
  std::string text;
  FieldEnd end = FieldEnd::EndOfFile;
  bool quoted = false;
};

class FieldReader {
 public:
  // The reader keeps its own copy of the file's bytes.
  explicit FieldReader(std::string bytes);

  // The next field. At the end of the file it is empty and ends with
  // EndOfFile. After a quoted field, anything up to the next comma or line
  // end is passed over.
  Field ReadField();

  // The rest of the current line, without its line end, which is passed over.
  std::string ReadLine();

  // True when nothing is left before the end of the file (or its Ctrl+Z).
  bool AtEnd() const { return position_ >= end_; }

  // Byte offset of the read position, for going back to a line's start.
  std::size_t Position() const { return position_; }
  void SetPosition(std::size_t position) { position_ = position < end_ ? position : end_; }

 private:
  // Whether a line ends at the read position.
  bool AtLineEnd() const;
  // Passes over the line end at the read position: CR LF, CR or LF.
  void SkipLineEnd();

  std::string bytes_;
  std::size_t end_;
  std::size_t position_ = 0;
};

// The whole content of the file at a suite path, or nothing when it cannot
// be opened or read.
std::optional<std::string> ReadFileBytes(const std::string& suitePath);

}  // namespace vur
