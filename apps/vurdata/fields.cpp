#include "apps/vurdata/fields.h"

#include <cstdio>
#include <limits>
#include <map>

#include "apps/vurdata/csv.h"
#include "platform/cp850.h"

namespace vur::vurdata {
namespace {

constexpr int64_t kFixedScale = 10000;

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c += 32;
  return out;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ",") + n;
  return out;
}

int32_t CodeLimit(uint16_t bytes) {
  int32_t limit = 1;
  for (uint16_t i = 0; i < bytes; ++i) limit *= 100;
  return limit - 1;
}

std::string StorePackedCode(const RecordField& field, std::string_view value, std::string& record) {
  const int32_t limit = CodeLimit(field.length);
  std::string_view text = TrimBlanks(value);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return "a code is required (0 to " + std::to_string(limit) + ")";
  int64_t code = 0;
  for (char c : text) {
    if (!IsDigit(c)) return "\"" + std::string(value) + "\" is not a whole number";
    if (code <= limit) code = code * 10 + (c - '0');
  }
  if (negative && code != 0) code = -code;
  if (code < 0 || code > limit)
    return "the code " + std::string(TrimBlanks(value)) + " is outside 0 to " +
           std::to_string(limit);
  record.replace(field.offset, field.length, PackCode(static_cast<int32_t>(code), field.length));
  return {};
}

std::string StoreText(const RecordField& field, std::string_view value, std::string& record) {
  std::size_t bad = 0;
  std::optional<std::string> bytes = Utf8ToCp850(value, &bad);
  if (!bytes) {
    std::size_t at = bad;
    std::optional<char32_t> c = DecodeUtf8(value, at);
    if (!c) return "the text is not valid UTF-8 (byte " + std::to_string(bad + 1) + ")";
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*c));
    return "the character \"" + std::string(value.substr(bad, at - bad)) + "\" (" + code +
           ") has no code page 850 byte";
  }
  for (char c : *bytes)
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F)
      return "the text holds a control character (line break, tab ...)";
  if (bytes->size() > field.length)
    return "the text is " + std::to_string(bytes->size()) + " characters wide, the field holds " +
           std::to_string(field.length);
  bytes->resize(field.length, ' ');
  record.replace(field.offset, field.length, *bytes);
  return {};
}

std::string StoreFixed4(const RecordField& field, std::string_view value, std::string& record) {
  std::string why;
  std::optional<int32_t> number = ParseFixed4(value, &why);
  if (!number) return why;
  uint32_t bits = static_cast<uint32_t>(*number);
  for (int i = 0; i < 4; ++i)
    record[field.offset + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  return {};
}

int32_t ReadFixed4(const RecordField& field, std::string_view record) {
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i)
    bits |= static_cast<uint32_t>(static_cast<uint8_t>(record[field.offset + i])) << (8 * i);
  return static_cast<int32_t>(bits);
}

}  // namespace

std::string KeyColumns(const DataFileDictionary& dictionary) {
  std::string names;
  int first = 0, count = 0;
  for (std::size_t i = 0; i < dictionary.fields.size(); ++i) {
    const RecordField& f = dictionary.fields[i];
    for (const KeySegment& s : dictionary.segments) {
      if (s.keyNumber != 0 || f.offset >= s.offset + s.length || s.offset >= f.offset + f.length)
        continue;
      if (!count) first = static_cast<int>(i) + 1;
      names += (count++ ? ", " : "") + std::string(f.name);
      break;
    }
  }
  if (count == 1) return "column " + std::to_string(first) + " (" + names + ")";
  return "columns " + std::to_string(first) + "-" + std::to_string(first + count - 1) + " (" +
         names + ")";
}

std::string PackCode(int32_t code, uint16_t bytes) {
  std::string packed(bytes, '\0');
  for (int i = bytes - 1; i >= 0; --i) {
    packed[i] = static_cast<char>(128 + code % 100);
    code /= 100;
  }
  return packed;
}

int32_t UnpackCode(std::string_view packed) {
  int32_t code = 0;
  for (char c : packed) code = code * 100 + (static_cast<uint8_t>(c) & 0x7F) % 100;
  return code;
}

std::optional<int32_t> ParseFixed4(std::string_view text, std::string* why) {
  auto fail = [&](std::string message) -> std::optional<int32_t> {
    if (why) *why = std::move(message);
    return std::nullopt;
  };
  const std::string shown(TrimBlanks(text));
  std::string_view t = TrimBlanks(text);
  if (t.empty()) return 0;
  bool negative = false;
  if (t.front() == '-' || t.front() == '+') {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  int64_t whole = 0, fraction = 0;
  int wholeDigits = 0, places = 0;
  bool separator = false;
  for (char c : t) {
    if (c == '.' || c == ',') {
      if (separator) return fail("\"" + shown + "\" is not a number");
      separator = true;
    } else if (IsDigit(c)) {
      if (separator) {
        if (++places > 4) return fail("\"" + shown + "\" has more than 4 decimals");
        fraction = fraction * 10 + (c - '0');
      } else {
        ++wholeDigits;
        if (whole < 1'000'000'000) whole = whole * 10 + (c - '0');
      }
    } else {
      return fail("\"" + shown + "\" is not a number");
    }
  }
  if (wholeDigits + places == 0) return fail("\"" + shown + "\" is not a number");
  for (int p = places; p < 4; ++p) fraction *= 10;
  int64_t value = whole * kFixedScale + fraction;
  if (negative) value = -value;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    return fail("\"" + shown + "\" is outside -214748.3648 to 214748.3647");
  return static_cast<int32_t>(value);
}

std::string FormatFixed4(int32_t value) {
  int64_t v = value;
  std::string out = v < 0 ? "-" : "";
  if (v < 0) v = -v;
  out += std::to_string(v / kFixedScale);
  int64_t fraction = v % kFixedScale;
  if (fraction) {
    std::string places = std::to_string(fraction + kFixedScale).substr(1);
    while (places.back() == '0') places.pop_back();
    out += "." + places;
  }
  return out;
}

std::string StoreFieldValue(const RecordField& field, std::string_view utf8, std::string& record) {
  if (record.size() < static_cast<std::size_t>(field.offset) + field.length)
    return "the record is too short for this field";
  switch (field.type) {
    case FieldType::kPackedCode:
      return StorePackedCode(field, utf8, record);
    case FieldType::kText:
      return StoreText(field, utf8, record);
    case FieldType::kFixed4:
      return StoreFixed4(field, utf8, record);
  }
  return "unknown field type";
}

std::string FieldValueText(const RecordField& field, std::string_view record) {
  if (record.size() < static_cast<std::size_t>(field.offset) + field.length) return {};
  std::string_view bytes = record.substr(field.offset, field.length);
  switch (field.type) {
    case FieldType::kPackedCode:
      return std::to_string(UnpackCode(bytes));
    case FieldType::kText:
      while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0'))
        bytes.remove_suffix(1);
      return Cp850ToUtf8(bytes);
    case FieldType::kFixed4:
      return FormatFixed4(ReadFixed4(field, record));
  }
  return {};
}

std::vector<std::string> CsvHeader(const DataFileDictionary& dictionary) {
  std::vector<std::string> names;
  for (const auto& f : dictionary.fields) names.emplace_back(f.name);
  return names;
}

StagedRows StageCsvRows(const DataFileDictionary& dictionary, std::string_view csvText) {
  StagedRows staged;
  CsvTable table = ParseCsv(csvText);
  const std::vector<std::string> header = CsvHeader(dictionary);
  const std::size_t columns = header.size();

  if (table.rows.empty() && table.error.empty()) {
    staged.errors.push_back("line 1: the file is empty; the header " + JoinNames(header) +
                            " is expected");
    return staged;
  }
  if (!table.rows.empty()) {
    const CsvRow& first = table.rows.front();
    bool matches = first.fields.size() == columns;
    for (std::size_t i = 0; matches && i < columns; ++i)
      matches = Lower(TrimBlanks(first.fields[i])) == header[i];
    if (!matches) {
      staged.errors.push_back("line " + std::to_string(first.line) + ": the header must be " +
                              JoinNames(header) + ", found " + JoinNames(first.fields));
      return staged;
    }
  }

  std::map<std::string, int32_t> keyLines;
  const std::string keyColumns = KeyColumns(dictionary);
  for (std::size_t r = 1; r < table.rows.size(); ++r) {
    const CsvRow& row = table.rows[r];
    const std::string where = "line " + std::to_string(row.line);
    if (row.fields.size() > columns) {
      staged.errors.push_back(where + ": " + std::to_string(row.fields.size()) +
                              " columns, the header has " + std::to_string(columns));
      continue;
    }
    StagedRow out{row.line, std::string(dictionary.recordLength, '\0')};
    bool good = true;
    for (std::size_t c = 0; c < columns; ++c) {
      const RecordField& field = dictionary.fields[c];
      const std::string column =
          where + ", column " + std::to_string(c + 1) + " (" + std::string(field.name) + "): ";
      if (c >= row.fields.size()) {
        staged.errors.push_back(column + "missing");
        good = false;
        continue;
      }
      std::string why = StoreFieldValue(field, row.fields[c], out.record);
      if (!why.empty()) {
        staged.errors.push_back(column + why);
        good = false;
      }
    }
    if (!good) continue;
    auto [it, added] = keyLines.emplace(KeyValue(dictionary, 0, out.record), row.line);
    if (!added) {
      staged.errors.push_back(where + ", " + keyColumns + ": the same key as line " +
                              std::to_string(it->second));
      continue;
    }
    staged.rows.push_back(std::move(out));
  }
  if (!table.error.empty()) staged.errors.push_back(table.error);
  return staged;
}

void CopyListedFields(const DataFileDictionary& dictionary, std::string_view from,
                      std::string& into) {
  for (const auto& f : dictionary.fields)
    if (from.size() >= static_cast<std::size_t>(f.offset) + f.length &&
        into.size() >= static_cast<std::size_t>(f.offset) + f.length)
      into.replace(f.offset, f.length, from.substr(f.offset, f.length));
}

}  // namespace vur::vurdata
