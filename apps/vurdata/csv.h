// Comma-separated values as spreadsheets save them: fields split by ",", ";"
// or a tab (the header line tells which), records by CR LF or LF, fields in
// double quotes may hold separators, line breaks and doubled quotes. The
// text is read in pieces, a row at a time, so a file of any length takes
// the same memory; its encoding (UTF-8, with or without a byte-order mark,
// or Windows-1252) is found by a scan of the whole file first.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/vurdata/messages.h"

namespace vur::vurdata {

// Bytes read from the start, in pieces.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes; 0 at the end; -1 on a read error (errno kept).
  virtual long Read(char* buffer, std::size_t size) = 0;
};

class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string_view text) : text_(text) {}
  long Read(char* buffer, std::size_t size) override;

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// A file's descriptor, closed with the source.
class FileSource : public ByteSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  long Read(char* buffer, std::size_t size) override;

 private:
  int fd_;
};

enum class TextEncoding : uint8_t { kUtf8, kWindows1252 };

struct CsvRow {
  int32_t line = 0;                 // 1-based line of the file where the row starts
  std::vector<std::string> fields;  // as in the file (its encoding), quotes taken off
};

// Reads rows one at a time.
class CsvReader {
 public:
  CsvReader(ByteSource& source, char separator);
  // The next row, empty lines passed over. False at the end of the text, at
  // a malformed row or a read error (problem() then says which).
  bool Next(CsvRow& row);
  const std::optional<Message>& problem() const { return problem_; }

 private:
  int Get();   // the next byte, or -1
  int Peek();  // the next byte without taking it, or -1
  bool Fill();

  ByteSource& source_;
  char separator_;
  std::vector<char> buffer_;
  std::size_t at_ = 0, end_ = 0;
  bool atStart_ = true, ended_ = false;
  int32_t line_ = 1;
  std::optional<Message> problem_;
};

// What a scan of the whole text found.
struct EncodingScan {
  TextEncoding encoding = TextEncoding::kUtf8;
  bool byteOrderMark = false;
  std::optional<Message> problem;  // a text that cannot be read at all
};
EncodingScan ScanEncoding(ByteSource& source);

// A field's bytes as UTF-8.
std::string DecodeField(std::string_view bytes, TextEncoding encoding);

// The first line of the text (without its line end), at most 64 KiB.
std::string FirstLine(ByteSource& source);

// Whether the fields are the expected column names, in any case and with
// blanks around them allowed.
bool HeaderMatches(const std::vector<std::string>& fields,
                   const std::vector<std::string>& expected);
// Names joined by commas: "code,name,base_b".
std::string JoinNames(const std::vector<std::string>& names);

// The separator (",", ";" or tab) with which the header line splits into the
// expected column names (in any case, blanks around them allowed).
std::optional<char> DetectSeparator(std::string_view headerLine,
                                    const std::vector<std::string>& expected);

// A whole text read with one separator (tests and the fuzz target).
struct CsvTable {
  std::vector<CsvRow> rows;
  std::optional<Message> problem;
};
CsvTable ParseCsv(std::string_view text, char separator = ',');

// One row, fields quoted where needed, ended by CR LF.
std::string CsvLine(const std::vector<std::string>& fields, char separator = ',');

// "," ";" "tab": a separator as the user names it.
std::string SeparatorName(char separator);

}  // namespace vur::vurdata
