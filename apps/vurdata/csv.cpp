/*
 * Reads and writes separated-value text. Bytes come from a ByteSource, either a string or a file
 * descriptor, read in 64 KiB pieces. CsvReader turns them into rows of fields, each with the line
 * it starts on, and keeps the first problem it meets, after which it yields nothing more.
 * ScanEncoding is a separate pass made beforehand to decide how field bytes are decoded. FirstLine
 * and DetectSeparator find the separator by matching the header against the expected names.
 * CsvLine writes a row so that CsvReader reads it back as the same fields.
 */
#include "apps/vurdata/csv.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "apps/vurdata/windows_1252.h"
#include "core/text.h"
#include "platform/cp850.h"

namespace vur::vurdata {
namespace {

// The size of each read piece, 64 KiB. It is also how much FirstLine gathers before it stops
// looking for a line end.
constexpr std::size_t kPiece = std::size_t{64} * 1024;

// Two upper-case hex digits for naming a byte in a message, 0xA7 giving "A7".
std::string Hex2(uint8_t byte) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[byte >> 4], kDigits[byte & 15]};
}

}  // namespace

long StringSource::Read(char* buffer, std::size_t size) {
  // At the end of the text n is zero, which the readers take as end of input.
  const std::size_t n = std::min(size, text_.size() - at_);
  std::memcpy(buffer, text_.data() + at_, n);
  at_ += n;
  return static_cast<long>(n);
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

// A read interrupted by a signal is retried. Any other failure returns -1 and leaves errno for the
// caller to name.
long FileSource::Read(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

CsvReader::CsvReader(ByteSource& source, char separator)
    : source_(source), separator_(separator), buffer_(kPiece) {}

// Loads the next piece into buffer_ and resets at_ and end_. It returns false once input has
// ended, and ended_ stays set so later calls read nothing more. A read error is kept in problem_.
bool CsvReader::Fill() {
  if (ended_) return false;
  const long n = source_.Read(buffer_.data(), buffer_.size());
  if (n < 0) {
    problem_ = Say(Msg::kReadError, {}, {SystemError(errno)});
    ended_ = true;
    return false;
  }
  if (n == 0) {
    ended_ = true;
    return false;
  }
  at_ = 0;
  end_ = static_cast<std::size_t>(n);
  if (atStart_) {
    atStart_ = false;
    // A UTF-8 byte-order mark is no part of the first field.
    if (end_ >= 3 && std::memcmp(buffer_.data(), "\xEF\xBB\xBF", 3) == 0) at_ = 3;
  }
  // A piece that held only the byte-order mark leads to another read, so true always means a byte
  // is ready.
  return at_ < end_ || Fill();
}

int CsvReader::Peek() {
  if (at_ >= end_ && !Fill()) return -1;
  // Bytes come back as 0 to 255, so -1 stays free to mean end of input or a read error.
  return static_cast<uint8_t>(buffer_[at_]);
}

int CsvReader::Get() {
  const int c = Peek();
  if (c >= 0) ++at_;
  return c;
}

// Yields one row per call, and false at end of input or on the first problem. problem_ is never
// cleared, so once it is set, every later call returns false at once.
bool CsvReader::Next(CsvRow& row) {
  row.fields.clear();
  if (problem_) return false;
  // Empty lines are passed over.
  for (;;) {
    const int c = Peek();
    if (c == '\n') {
      Get();
      ++line_;
    } else if (c == '\r') {
      Get();
      if (Peek() == '\n') Get();
      ++line_;
    } else {
      if (c < 0) return false;
      break;
    }
  }
  // The row's line is the one it starts on; a quoted field that spans lines advances line_ but not
  // this.
  row.line = line_;
  auto fail = [&](Msg id, int32_t line, std::size_t column) {
    problem_ = Say(id, {std::to_string(line), std::to_string(column)});
    return false;
  };
  for (;;) {
    std::string& field = row.fields.emplace_back();
    // Columns count from 1: the field just added is the one being read.
    const std::size_t column = row.fields.size();
    if (Peek() == '"') {
      Get();
      const int32_t openedOn = line_;
      for (;;) {
        const int c = Get();
        // End of input inside quotes keeps a read error already set by Fill. Otherwise the quote
        // that never closed is reported at the line it opened on.
        if (c < 0) return problem_ ? false : fail(Msg::kQuoteNeverClosed, openedOn, column);
        if (c == '"') {
          // Two quotes in a row inside a quoted field stand for one quote character.
          if (Peek() == '"') {
            Get();
            field += '"';
            continue;
          }
          break;
        }
        // Line ends inside quotes are kept in the field as they are and counted, so the line
        // numbers of later rows stay right.
        if (c == '\r' || (c == '\n')) {
          field += static_cast<char>(c);
          if (c == '\r' && Peek() == '\n') field += static_cast<char>(Get());
          ++line_;
          continue;
        }
        field += static_cast<char>(c);
      }
      const int after = Peek();
      // After the closing quote, only a separator, a line end or end of input may follow, so "ab"c
      // is refused.
      if (after >= 0 && after != separator_ && after != '\r' && after != '\n')
        return fail(Msg::kTextAfterQuote, line_, column);
    } else {
      for (;;) {
        const int c = Peek();
        if (c < 0 || c == separator_ || c == '\r' || c == '\n') break;
        // A quote inside an unquoted field is refused rather than taken as text.
        if (c == '"') return fail(Msg::kQuoteInsideField, line_, column);
        field += static_cast<char>(Get());
      }
    }
    if (problem_) return false;
    // A separator always starts another field, so "a," gives two fields, the second one empty.
    if (Peek() == separator_) {
      Get();
      continue;
    }
    break;
  }
  const int end = Get();
  if (end == '\r' && Peek() == '\n') Get();
  // The row's line end, if there is one, is consumed and counted; at end of input the count stays.
  if (end >= 0) ++line_;
  return !problem_;
}

// Reads the whole source once, so the parse needs a source of its own. A UTF-16 byte-order mark or
// any NUL byte is refused at once. Otherwise the line of the first byte that breaks UTF-8, and the
// first byte undefined in Windows-1252, are remembered for the decision below.
EncodingScan ScanEncoding(ByteSource& source) {
  EncodingScan scan;
  std::vector<char> buffer(kPiece);
  Utf8Decoder utf8;
  bool isUtf8 = true, first = true;
  int32_t line = 1, badUtf8Line = 0, undefinedLine = 0;
  uint8_t undefinedByte = 0;
  for (;;) {
    const long n = source.Read(buffer.data(), buffer.size());
    if (n < 0) {
      scan.problem = Say(Msg::kReadError, {}, {SystemError(errno)});
      return scan;
    }
    if (n == 0) break;
    std::size_t i = 0;
    if (first) {
      first = false;
      if (n >= 2 && ((buffer[0] == '\xFF' && buffer[1] == '\xFE') ||
                     (buffer[0] == '\xFE' && buffer[1] == '\xFF'))) {
        scan.problem = Say(Msg::kUtf16);
        return scan;
      }
      if (n >= 3 && std::memcmp(buffer.data(), "\xEF\xBB\xBF", 3) == 0) {
        scan.byteOrderMark = true;
        i = 3;
      }
    }
    for (; i < static_cast<std::size_t>(n); ++i) {
      const uint8_t b = static_cast<uint8_t>(buffer[i]);
      if (b == 0) {
        scan.problem = Say(Msg::kNulBytes, {std::to_string(line)});
        return scan;
      }
      // The decoder keeps its state across pieces, so a character split between two reads is still
      // taken whole.
      if (isUtf8 && utf8.Take(b) == Utf8Decoder::Step::kBad) {
        isUtf8 = false;
        badUtf8Line = line;
      }
      if (!Windows1252ToUnicode(b) && !undefinedLine) {
        undefinedLine = line;
        undefinedByte = b;
      }
      if (b == '\n') ++line;
    }
  }
  // A multi-byte character cut short by end of input makes the text invalid UTF-8, reported at the
  // last line.
  if (isUtf8 && !utf8.Complete()) {
    isUtf8 = false;
    badUtf8Line = line;
  }
  // Valid UTF-8 is returned with the encoding left as EncodingScan sets it.
  if (isUtf8) return scan;
  // A byte-order mark claims UTF-8, so bad UTF-8 after it is an error rather than a reason to try
  // Windows-1252.
  if (scan.byteOrderMark) {
    scan.problem = Say(Msg::kBadUtf8AfterMark, {std::to_string(badUtf8Line)});
    return scan;
  }
  if (undefinedLine) {
    scan.problem = Say(Msg::kNeitherEncoding, {std::to_string(undefinedLine), Hex2(undefinedByte)});
    return scan;
  }
  // The text is not UTF-8, has no mark, and every byte is defined: it is taken as Windows-1252.
  scan.encoding = TextEncoding::kWindows1252;
  return scan;
}

std::string DecodeField(std::string_view bytes, TextEncoding encoding) {
  if (encoding == TextEncoding::kUtf8) return std::string(bytes);
  return Windows1252ToUtf8(bytes);
}

// Reads pieces until a line end is in hand or 64 KiB are gathered, so the source is left past the
// first line and cannot be parsed again from its start. A leading byte-order mark is dropped, and
// the line is cut at the first CR or LF.
std::string FirstLine(ByteSource& source) {
  std::string line;
  char buffer[4096];
  while (line.size() < kPiece) {
    const long n = source.Read(buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
    if (line.find('\n') != std::string::npos) break;
  }
  if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
  const std::size_t end = line.find_first_of("\r\n");
  if (end != std::string::npos) line.resize(end);
  return line;
}

// Fields are trimmed of blanks and tabs and their ASCII letters lowered before comparing, so "
// Code" matches "code". The expected names must already be lower case, and the field counts must
// be equal.
bool HeaderMatches(const std::vector<std::string>& fields,
                   const std::vector<std::string>& expected) {
  bool matches = fields.size() == expected.size();
  for (std::size_t i = 0; matches && i < fields.size(); ++i)
    matches = AsciiLower(TrimBlanksAndTabs(fields[i])) == expected[i];
  return matches;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ",") + n;
  return out;
}

// Tries comma, semicolon and tab in that order, parsing the header alone with each. The first
// separator that yields exactly one row matching the expected names wins; nullopt means none did.
std::optional<char> DetectSeparator(std::string_view headerLine,
                                    const std::vector<std::string>& expected) {
  for (char separator : {',', ';', '\t'}) {
    CsvTable table = ParseCsv(headerLine, separator);
    if (table.problem || table.rows.size() != 1) continue;
    if (HeaderMatches(table.rows[0].fields, expected)) return separator;
  }
  return std::nullopt;
}

// Rows read before a problem are kept; table.problem tells whether the table is complete.
CsvTable ParseCsv(std::string_view text, char separator) {
  CsvTable table;
  StringSource source(text);
  CsvReader reader(source, separator);
  CsvRow row;
  while (reader.Next(row)) table.rows.push_back(row);
  table.problem = reader.problem();
  return table;
}

// Writes one CRLF-ended row. Fields holding the separator, a quote or a line end, fields with a
// leading or trailing blank, fields starting with the byte-order mark, and a lone empty field are
// quoted, with inner quotes doubled. With ',', the fields a, b,c and an empty one give a,"b,c",
// and a CR LF.
std::string CsvLine(const std::vector<std::string>& fields, char separator) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += separator;
    const std::string& f = fields[i];
    // find_first_of stops at the terminating NUL, so this searches for the separator, the quote,
    // CR and LF.
    const char special[] = {separator, '"', '\r', '\n', '\0'};
    // A lone empty field is quoted, or the row would read as an empty line.
    const bool quote = f.find_first_of(special) != std::string::npos ||
                       (!f.empty() && (f.front() == ' ' || f.back() == ' ')) ||
                       (f.empty() && fields.size() == 1) ||
                       f.rfind("\xEF\xBB\xBF", 0) == 0;  // read back as a byte-order mark
    if (!quote) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  out += "\r\n";
  return out;
}

std::string SeparatorName(char separator) {
  // A tab is spelled out because it cannot be seen in a message.
  if (separator == '\t') return "tab";
  return std::string(1, separator);
}

}  // namespace vur::vurdata
