/*
 * Converts between CSV text and the fixed-layout records of the data files, and checks both. A
 * field is one of three kinds. A packed code stores two decimal digits per byte as 128 plus the
 * pair. Text is code page 850 padded with blanks. An amount is a little-endian 32-bit integer
 * scaled by 10,000. StageCsvText parses CSV, matches the header, builds each record through
 * RecordFromRow and StoreFieldValue, and drops rows whose key 0 repeats. Decimal-mark clues are
 * gathered across every row so that ambiguous values like "1.000" can be flagged at the end.
 * FieldValueText, CheckStoredRecord and RecordName serve the way back from stored records.
 */
#include "apps/vurdata/fields.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <set>

#include "apps/vurdata/csv.h"
#include "core/text.h"
#include "platform/cp850.h"
#include "recman/little_endian.h"

namespace vur::vurdata {
namespace {

// Four decimal places: 12.5 is stored as 125000.
constexpr int64_t kFixedScale = 10000;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The caller must ensure four bytes exist at `at`.
int32_t ReadInt32(std::string_view record, std::size_t at) {
  return static_cast<int32_t>(ReadLe32(record.data() + at));
}

void PutInt32(std::string& record, std::size_t at, int32_t value) {
  WriteLe32(record.data() + at, static_cast<uint32_t>(value));
}

std::string Shown(std::string_view text) {
  return std::string(TrimBlanksAndTabs(text));
}

std::optional<Message> StorePackedCode(const RecordField& field, std::string_view value,
                                       std::string& record) {
  std::string_view text = TrimBlanksAndTabs(value);
  if (text.empty()) return Say(Msg::kCodeRequired);
  bool negative = false;
  if (text.front() == '-' || text.front() == '+') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return Say(Msg::kNotWholeNumber, {Shown(value)});
  int64_t code = 0;
  for (char c : text) {
    if (!IsDigit(c)) return Say(Msg::kNotWholeNumber, {Shown(value)});
    // Once the code passes kHighestCode it stops growing, so a long digit string cannot overflow
    // and is then refused as out of range.
    if (code <= kHighestCode) code = code * 10 + (c - '0');
  }
  // A sign is accepted but a minus is always refused, "-0" included.
  if (negative || code < kLowestCode || code > kHighestCode)
    return Say(Msg::kCodeOutside, {Shown(value)});
  record.replace(field.offset, field.length, PackCode(static_cast<int32_t>(code), field.length));
  return std::nullopt;
}

std::vector<Message> StoreText(const RecordField& field, std::string_view value,
                               std::string& record) {
  // Every character is looked at, so that one run says all that is wrong
  // with the text: characters the code page lacks, and its width too.
  std::string bytes;
  std::vector<std::pair<std::string, std::string>> missing;  // {"’", "U+2019"}, each once
  bool control = false;
  std::size_t width = 0;
  // Width counts characters, not bytes: "àb" is three bytes of UTF-8 but width 2, as it takes two
  // bytes in code page 850.
  for (std::size_t at = 0; at < value.size(); ++width) {
    const std::size_t start = at;
    const std::optional<char32_t> c = DecodeUtf8(value, at);
    // Invalid UTF-8 ends the check at once, naming the 1-based byte position where the bad
    // character starts.
    if (!c) return {Say(Msg::kTextNotUtf8, {std::to_string(start + 1)})};
    const std::optional<uint8_t> byte = UnicodeToCp850(*c);
    if (!byte) {
      std::pair<std::string, std::string> shown{std::string(value.substr(start, at - start)),
                                                CharacterCode(*c)};
      if (std::find(missing.begin(), missing.end(), shown) == missing.end())
        missing.push_back(std::move(shown));
      // The '?' only keeps the width count going. Any missing character is a problem, so this text
      // is never stored.
      bytes += '?';
      continue;
    }
    // Tested after conversion, so a control character is one whose code page 850 byte is below
    // 0x20 or is 0x7F.
    if (*byte < 0x20 || *byte == 0x7F) control = true;
    bytes += static_cast<char>(*byte);
  }
  std::vector<Message> problems;
  if (missing.size() == 1) {
    problems.push_back(Say(Msg::kNoCodePageByte, {missing[0].first, missing[0].second}));
  } else if (!missing.empty()) {
    std::string list;
    for (const auto& [character, code] : missing)
      list += (list.empty() ? "«" : ", «") + character + "» (" + code + ")";
    problems.push_back(Say(Msg::kNoCodePageBytes, {list}));
  }
  if (control) problems.push_back(Say(Msg::kControlCharacter));
  if (width > field.length)
    problems.push_back(Say(Msg::kTextTooWide, {std::to_string(width),
                                               std::to_string(static_cast<int>(field.length))}));
  // Emptiness is only reported when nothing else is wrong, and blanks or tabs alone count as
  // empty.
  if (problems.empty() && FieldRequired(field) && TrimBlanksAndTabs(bytes).empty())
    problems.push_back(Say(Msg::kRequiredEmpty));
  if (!problems.empty()) return problems;
  // Padded with blanks to the field's full length, so no bytes from an earlier record remain.
  bytes.resize(field.length, ' ');
  record.replace(field.offset, field.length, bytes);
  return {};
}

std::vector<Message> StoreFixed4(const RecordField& field, std::string_view value,
                                 std::string& record, bool round, bool* rounded) {
  const DecimalReading reading = ReadDecimal(value);
  // An unreadable number is reported alone, without the range or precision messages.
  if (reading.problem) return {*reading.problem};
  std::vector<Message> problems;
  const bool tooPrecise = reading.places > 4;
  if (tooPrecise && !round) {
    // ReadDecimal has already rounded the value half away from zero. The message offers it written
    // with the mark the input used, '.' when the input showed none.
    const char mark = reading.decimalShown ? reading.decimalShown : '.';
    problems.push_back(
        Say(Msg::kTooManyDecimals, {Shown(value), std::to_string(reading.places),
                                    FormatFixed4(static_cast<int32_t>(*reading.value), mark)}));
  }
  // Amounts must lie in 0..kHighestAmount; negative values are refused.
  if (*reading.value < 0 || *reading.value > kHighestAmount)
    problems.push_back(Say(Msg::kAmountOutside, {Shown(value)}));
  if (!problems.empty()) return problems;
  PutInt32(record, field.offset, static_cast<int32_t>(*reading.value));
  if (rounded) *rounded = tooPrecise;
  return {};
}

// Digits in groups of three after the first group of one to three.
bool GroupedDigits(std::string_view digits, char mark) {
  std::size_t group = 0;
  bool first = true;
  for (char c : digits) {
    if (c == mark) {
      if (group == 0 || group > 3 || (!first && group != 3)) return false;
      first = false;
      group = 0;
    } else {
      ++group;
    }
  }
  return first ? group > 0 : group == 3;
}

}  // namespace

std::string CharacterCode(char32_t c) {
  char code[16];
  // At least four hex digits: 0x2019 gives "U+2019".
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  return code;
}

// Fills from the right, two decimal digits per byte. 1234 in 3 bytes gives 128, 140, 162, and
// digits beyond the width are dropped.
std::string PackCode(int32_t code, uint16_t bytes) {
  std::string packed(bytes, '\0');
  for (int i = bytes - 1; i >= 0; --i) {
    packed[static_cast<std::size_t>(i)] = static_cast<char>(128 + code % 100);
    code /= 100;
  }
  return packed;
}

int32_t UnpackCode(std::string_view packed) {
  int32_t code = 0;
  // Clears the high bit and takes the remainder by 100, so byte 140 gives 12. Bytes outside
  // 128..227 still give a number; IsPackedCode is the check for that.
  for (char c : packed) code = code * 100 + (static_cast<uint8_t>(c) & 0x7F) % 100;
  return code;
}

bool IsPackedCode(std::string_view packed) {
  for (char c : packed)
    if (static_cast<uint8_t>(c) < 128 || static_cast<uint8_t>(c) > 227) return false;
  return true;
}

DecimalReading ReadDecimal(std::string_view text) {
  DecimalReading r;
  const std::string shown = Shown(text);
  auto fail = [&](Msg id) {
    r.problem = Say(id, {shown});
    return r;
  };
  std::string_view t = TrimBlanksAndTabs(text);
  // A blank amount reads as 0 with no problem.
  if (t.empty()) {
    r.value = 0;
    return r;
  }
  bool negative = false;
  if (t.front() == '-' || t.front() == '+') {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  std::size_t points = 0, commas = 0;
  // After an optional sign only digits, '.' and ',' may appear, and each mark is counted.
  for (char c : t) {
    if (c == '.')
      ++points;
    else if (c == ',')
      ++commas;
    else if (!IsDigit(c))
      return fail(Msg::kNotANumber);
  }
  // Which mark separates the decimals, and which (if any) groups thousands.
  char decimal = 0, group = 0;
  // Both marks present: the later one separates decimals and must appear exactly once, so
  // "1.234,5" has decimal ',' and group '.'.
  if (points && commas) {
    decimal = t.find_last_of(".,") == t.rfind('.') ? '.' : ',';
    group = decimal == '.' ? ',' : '.';
    if ((decimal == '.' ? points : commas) != 1) return fail(Msg::kNotANumber);
  } else if (points > 1 || commas > 1) {
    group = points ? '.' : ',';
  } else if (points || commas) {
    decimal = points ? '.' : ',';
  }
  const std::size_t decimalAt = decimal ? t.find(decimal) : std::string_view::npos;
  std::string_view whole = t.substr(0, decimalAt);
  std::string_view fraction =
      decimalAt == std::string_view::npos ? std::string_view() : t.substr(decimalAt + 1);
  if (group && !GroupedDigits(whole, group)) return fail(Msg::kNotANumber);
  // Rejects "." alone and a sign alone, such as "-".
  if (whole.empty() && fraction.empty()) return fail(Msg::kNotANumber);
  if (fraction.find_first_of(".,") != std::string_view::npos) return fail(Msg::kNotANumber);

  int64_t value = 0;
  for (char c : whole) {
    if (c == group) continue;
    value = value * 10 + (c - '0');
    // The whole part is bounded before scaling, so the int64 cannot overflow in the next steps.
    if (value > std::numeric_limits<int32_t>::max()) return fail(Msg::kAmountOutside);
  }
  r.places = fraction.size();
  int64_t places = 0;
  // The first four fraction digits, padded with zeros: ".5" gives 5000.
  for (std::size_t p = 0; p < 4; ++p)
    places = places * 10 + (p < fraction.size() ? fraction[p] - '0' : 0);
  // "12.5" gives 12 × 10000 + 5000 = 125000.
  value = value * kFixedScale + places;
  // Half away from zero: the magnitude goes up from a fifth place of 5.
  if (fraction.size() > 4 && fraction[4] >= '5') ++value;
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
    return fail(Msg::kAmountOutside);
  r.value = value;

  // decimalShown is the mark the text proves to be decimal. With a grouping mark but no decimal,
  // it is the other mark.
  if (group && decimal) r.decimalShown = decimal;
  if (group && !decimal) r.decimalShown = group == '.' ? ',' : '.';
  if (decimal && !group) {
    // "1.000" could be one or a thousand; "0.500", "12.5" and "1234.5" cannot.
    if (fraction.size() == 3 && !whole.empty() && whole.size() <= 3 && whole.front() != '0') {
      r.ambiguous = decimal;
      int64_t thousands = 0;
      for (char c : whole) thousands = thousands * 10 + (c - '0');
      for (char c : fraction) thousands = thousands * 10 + (c - '0');
      r.asThousands = negative ? -thousands : thousands;
    } else {
      r.decimalShown = decimal;
    }
  }
  return r;
}

std::optional<int32_t> ParseFixed4(std::string_view text) {
  DecimalReading r = ReadDecimal(text);
  // Rejects more than four places and any text using two marks, so "1.234,5" fails. "1,5" gives
  // 15000, and "1.000" reads as one, 10000.
  if (r.problem || r.places > 4) return std::nullopt;
  std::string_view t = TrimBlanksAndTabs(text);
  // Plain numbers only: one mark at most, never a thousands group.
  if (std::count(t.begin(), t.end(), '.') + std::count(t.begin(), t.end(), ',') > 1)
    return std::nullopt;
  return static_cast<int32_t>(*r.value);
}

std::string FormatFixed4(int32_t value, char decimalMark) {
  // Widened first, so the most negative int32 can be negated without overflow.
  int64_t v = value;
  std::string out = v < 0 ? "-" : "";
  if (v < 0) v = -v;
  out += std::to_string(v / kFixedScale);
  const int64_t fraction = v % kFixedScale;
  if (fraction) {
    // Adding the scale keeps leading zeros: 50 becomes "10050", then "0050", and trimming leaves
    // "005", so 12.005 prints right.
    std::string places = std::to_string(fraction + kFixedScale).substr(1);
    while (places.back() == '0') places.pop_back();
    out += decimalMark + places;
  }
  return out;
}

std::vector<Message> StoreFieldValue(const RecordField& field, std::string_view utf8,
                                     std::string& record, bool round, bool* rounded) {
  if (rounded) *rounded = false;
  // Every kind writes inside offset..offset+length, so a record too short for the field is refused
  // before any write.
  if (record.size() < static_cast<std::size_t>(field.offset) + field.length)
    return {Say(Msg::kRecordTooShort)};
  switch (field.type) {
    case FieldType::kPackedCode:
      if (std::optional<Message> why = StorePackedCode(field, utf8, record)) return {*why};
      return {};
    case FieldType::kText:
      return StoreText(field, utf8, record);
    case FieldType::kFixed4:
      return StoreFixed4(field, utf8, record, round, rounded);
  }
  // Reached only by a type value none of the cases names.
  return {Say(Msg::kRecordTooShort)};
}

std::string FieldValueText(const RecordField& field, std::string_view record, char decimalMark) {
  if (record.size() < static_cast<std::size_t>(field.offset) + field.length) return {};
  std::string_view bytes = record.substr(field.offset, field.length);
  switch (field.type) {
    case FieldType::kPackedCode:
      return std::to_string(UnpackCode(bytes));
    case FieldType::kText:
      // Blanks and NUL padding are trimmed, so zero-filled and blank-padded text both export
      // without trailing spaces.
      while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0'))
        bytes.remove_suffix(1);
      return Cp850ToUtf8(bytes);
    case FieldType::kFixed4:
      return FormatFixed4(ReadInt32(record, field.offset), decimalMark);
  }
  return {};
}

int32_t ReadAmount(const RecordField& field, std::string_view record) {
  // A record too short for the amount gives 0.
  if (record.size() < static_cast<std::size_t>(field.offset) + 4) return 0;
  return ReadInt32(record, field.offset);
}

bool FieldRequired(const RecordField& field) {
  // Packed codes are always required. Among text fields, only these three names must not be blank.
  return field.type == FieldType::kPackedCode || field.name == "name" ||
         field.name == "designation" || field.name == "owner";
}

std::vector<Message> CheckStoredRecord(const DataFileDictionary& dictionary,
                                       std::string_view record) {
  // Every field is checked and every problem collected, rather than stopping at the first.
  std::vector<Message> problems;
  for (const RecordField& f : dictionary.fields) {
    const std::string name(f.name);
    if (record.size() < static_cast<std::size_t>(f.offset) + f.length) {
      problems.push_back(Say(Msg::kStoredRecordTooShort, {name}));
      continue;
    }
    std::string_view bytes = record.substr(f.offset, f.length);
    switch (f.type) {
      case FieldType::kPackedCode: {
        const int32_t code = UnpackCode(bytes);
        if (!IsPackedCode(bytes))
          problems.push_back(Say(Msg::kStoredNotPacked, {name}));
        else if (code < kLowestCode || code > kHighestCode)
          problems.push_back(Say(Msg::kStoredCodeOutside, {name, std::to_string(code)}));
        break;
      }
      case FieldType::kText:
        // Blanks and NUL bytes both count as empty in a stored text field.
        if (FieldRequired(f) &&
            bytes.find_first_not_of(std::string_view(" \0", 2)) == std::string_view::npos)
          problems.push_back(Say(Msg::kStoredEmpty, {name}));
        break;
      case FieldType::kFixed4: {
        const int32_t value = ReadInt32(record, f.offset);
        if (value < 0 || value > kHighestAmount)
          problems.push_back(Say(Msg::kStoredAmountOutside, {name, FormatFixed4(value)}));
        break;
      }
    }
  }
  return problems;
}

KeyCodes CodesOf(const DataFileDictionary& dictionary, std::string_view record) {
  KeyCodes codes;
  // The owner file is the one whose second field is also a packed code. For other files, unit
  // keeps KeyCodes' default, which RecordName reads as no unit when it is negative.
  const bool owners =
      dictionary.fields.size() > 1 && dictionary.fields[1].type == FieldType::kPackedCode;
  // Assumes the dictionary has at least one field.
  const RecordField& first = dictionary.fields[0];
  if (record.size() >= static_cast<std::size_t>(first.offset) + first.length)
    codes.property = UnpackCode(record.substr(first.offset, first.length));
  if (owners) {
    const RecordField& unit = dictionary.fields[1];
    if (record.size() >= static_cast<std::size_t>(unit.offset) + unit.length)
      codes.unit = UnpackCode(record.substr(unit.offset, unit.length));
  }
  return codes;
}

Message RecordName(const DataFileDictionary& dictionary, std::string_view record) {
  const KeyCodes codes = CodesOf(dictionary, record);
  if (codes.unit < 0) return Say(Msg::kPropertyName, {std::to_string(codes.property)});
  return Say(Msg::kUnitName, {std::to_string(codes.property), std::to_string(codes.unit)});
}

bool IsKeyColumn(const DataFileDictionary& dictionary, int32_t column) {
  if (column < 1 || static_cast<std::size_t>(column) > dictionary.fields.size()) return false;
  const RecordField& f = dictionary.fields[static_cast<std::size_t>(column - 1)];
  for (const recman::KeySegment& s : dictionary.layout.keys.at(0).segments)
    if (f.offset < s.offset + s.length && s.offset < f.offset + f.length) return true;
  return false;
}

Message KeyColumns(const DataFileDictionary& dictionary) {
  std::string names;
  int first = 0, count = 0;
  for (std::size_t i = 0; i < dictionary.fields.size(); ++i) {
    const RecordField& f = dictionary.fields[i];
    for (const recman::KeySegment& s : dictionary.layout.keys.at(0).segments) {
      if (f.offset >= s.offset + s.length || s.offset >= f.offset + f.length) continue;
      if (!count) first = static_cast<int>(i) + 1;
      names += (count++ ? ", " : "") + std::string(f.name);
      break;
    }
  }
  // The key columns are named as the range from the first matching column, together with their
  // names.
  if (count == 1) return Say(Msg::kColumnNamed, {std::to_string(first), names});
  return Say(Msg::kColumnsNamed, {std::to_string(first), std::to_string(first + count - 1), names});
}

std::vector<std::string> CsvHeader(const DataFileDictionary& dictionary) {
  std::vector<std::string> names;
  for (const auto& f : dictionary.fields) names.emplace_back(f.name);
  return names;
}

std::string RowProblemText(const Messages& messages, const DataFileDictionary& dictionary,
                           const RowProblem& problem) {
  const std::string line = std::to_string(problem.line);
  std::string what = messages.Text(problem.what);
  if (problem.line == 0) return what;
  if (problem.column == 0) return messages.Text(Msg::kAtLine, {line, what});
  if (problem.column < 0)
    return messages.Text(Msg::kAtPlace, {line, messages.Text(KeyColumns(dictionary)), what});
  const std::size_t index = static_cast<std::size_t>(problem.column - 1);
  const std::string name =
      index < dictionary.fields.size() ? std::string(dictionary.fields[index].name) : "";
  return messages.Text(
      Msg::kAtPlace,
      {line, messages.Text(Msg::kColumnNamed, {std::to_string(problem.column), name}), what});
}

bool RecordFromRow(const DataFileDictionary& dictionary, int32_t line,
                   const std::vector<std::string>& fields, std::string& record,
                   std::vector<RowProblem>& problems, RowReading* reading) {
  const std::size_t columns = dictionary.fields.size();
  // Zero-filled to the record length, so bytes covered by no listed field stay zero.
  record.assign(dictionary.layout.recordLength, '\0');
  // Too many columns rejects the row at once. Missing columns are reported one by one below, and
  // every present column is still tried, so one pass shows all of the row's problems.
  if (fields.size() > columns) {
    problems.push_back(
        {line, 0,
         Say(Msg::kTooManyColumns, {std::to_string(fields.size()), std::to_string(columns)})});
    return false;
  }
  bool good = true;
  for (std::size_t c = 0; c < columns; ++c) {
    const RecordField& field = dictionary.fields[c];
    const int32_t column = static_cast<int32_t>(c + 1);
    if (c >= fields.size()) {
      problems.push_back({line, column, Say(Msg::kMissing)});
      good = false;
      continue;
    }
    // Decimal-mark clues are only gathered when the caller passes a RowReading, and only for
    // amounts.
    if (reading && field.type == FieldType::kFixed4) {
      const DecimalReading decimal = ReadDecimal(fields[c]);
      DecimalMarks& marks = reading->marks;
      if (decimal.decimalShown == ',') marks.commaSeen = true;
      if (decimal.decimalShown == '.') marks.pointSeen = true;
      // Only the first ambiguous value for each mark is kept, for the one message GroupingProblems
      // may raise.
      auto& first = decimal.ambiguous == '.' ? marks.point : marks.comma;
      if (decimal.ambiguous && !first)
        first = DecimalMarks::Ambiguous{line, column, Shown(fields[c]), decimal.asThousands};
    }
    bool rounded = false;
    std::vector<Message> why =
        StoreFieldValue(field, fields[c], record, reading && reading->round, &rounded);
    // `rounded` can only be true when rounding was asked for, which requires `reading`, so the
    // pointer is never null here.
    if (rounded) ++reading->rounded;
    for (Message& m : why) problems.push_back({line, column, std::move(m)});
    good = good && why.empty();
  }
  return good;
}

std::vector<RowProblem> GroupingProblems(const DecimalMarks& marks) {
  std::vector<RowProblem> problems;
  auto add = [&](const std::optional<DecimalMarks::Ambiguous>& a, const char* decimal) {
    if (!a) return;
    problems.push_back(
        {a->line, a->column,
         Say(Msg::kGroupsThousands, {a->text, std::to_string(a->asThousands), decimal})});
  };
  // "1.000" is flagged only when another value proved ',' is the decimal mark, so there '.' must
  // group thousands. The reverse holds for ','.
  if (marks.commaSeen) add(marks.point, ",");
  if (marks.pointSeen) add(marks.comma, ".");
  return problems;
}

void CopyListedFields(const DataFileDictionary& dictionary, std::string_view from,
                      std::string& into) {
  // Only the dictionary's field ranges are copied, so other bytes of `into` keep their values.
  // Fields past the end of either record are skipped.
  for (const auto& f : dictionary.fields)
    if (from.size() >= static_cast<std::size_t>(f.offset) + f.length &&
        into.size() >= static_cast<std::size_t>(f.offset) + f.length)
      into.replace(f.offset, f.length, from.substr(f.offset, f.length));
}

StagedRows StageCsvText(const DataFileDictionary& dictionary, std::string_view csvText,
                        char separator) {
  StagedRows staged;
  CsvTable table = ParseCsv(csvText, separator);
  const std::vector<std::string> header = CsvHeader(dictionary);
  // No rows and no parse problem means an empty file, reported with the expected header.
  if (table.rows.empty() && !table.problem) {
    staged.problems.push_back({1, 0, Say(Msg::kFileEmpty, {JoinNames(header)})});
    return staged;
  }
  // The first row must be the header; a mismatch stops staging before any data row is read.
  if (!table.rows.empty() && !HeaderMatches(table.rows.front().fields, header)) {
    staged.problems.push_back(
        {table.rows.front().line, 0,
         Say(Msg::kHeaderMismatch, {JoinNames(header), JoinNames(table.rows.front().fields)})});
    return staged;
  }
  std::set<std::string> keys;
  RowReading reading;
  // Row 0 is the header, so data starts at 1.
  for (std::size_t r = 1; r < table.rows.size(); ++r) {
    const CsvRow& row = table.rows[r];
    StagedRow out{row.line, {}};
    if (!RecordFromRow(dictionary, row.line, row.fields, out.record, staged.problems, &reading))
      continue;
    // A key 0 value repeated within the file itself is refused here, with column -1 so the message
    // names the key columns.
    if (!keys.insert(KeyValue(dictionary, 0, out.record)).second) {
      staged.problems.push_back({row.line, -1, Say(Msg::kRepeatedKey)});
      continue;
    }
    staged.rows.push_back(std::move(out));
  }
  for (RowProblem& p : GroupingProblems(reading.marks)) staged.problems.push_back(std::move(p));
  if (table.problem) staged.problems.push_back({0, 0, *table.problem});
  return staged;
}

}  // namespace vur::vurdata
