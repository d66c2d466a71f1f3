// Field values between CSV text (UTF-8) and record bytes, and what makes a
// value one the module can show: codes 1 to 999 (the form and the report
// take three digits), amounts 0 to 999.9999 (the report's mask), the texts
// a unit is known by filled in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/vurdata/dictionaries.h"
#include "apps/vurdata/messages.h"

namespace vur::vurdata {

inline constexpr int32_t kLowestCode = 1, kHighestCode = 999;
inline constexpr int64_t kHighestAmount = 9'999'999;  // 999.9999 in ten-thousandths

// Packed digits of a code: 2 bytes hold 0 to 9999 (12 → 128, 140).
std::string PackCode(int32_t code, uint16_t bytes);
// The number a packed field holds; bytes outside 128..227 read as their low
// seven bits, as the suite unpacks them.
int32_t UnpackCode(std::string_view packed);
// Whether every byte holds two digits (128 to 227).
bool IsPackedCode(std::string_view packed);

// A decimal with up to 4 places ("12.5", "-0,0001", "100") as ten-thousandths;
// "." or "," separates the decimals; an empty text is 0. nullopt when the
// text is no such number or is outside 32 bits.
std::optional<int32_t> ParseFixed4(std::string_view text);
// Ten-thousandths with only the places needed: 125000 → "12.5" (or "12,5").
std::string FormatFixed4(int32_t value, char decimalMark = '.');

// A decimal as spreadsheets write it: "12,5", "12.5", "-3", and with the
// thousands grouped ("1.234,5", "1,234.5", "1.234.567") where the marks
// leave no doubt. A single mark followed by three digits ("1.000") is read
// as the decimal mark, and noted: the file may show elsewhere that this
// mark groups thousands. A value with more places than the four a field
// keeps (a spreadsheet's "General" format) is read rounded half away from
// zero, and `places` says so: whether to take it is the caller's choice.
struct DecimalReading {
  std::optional<int64_t> value;  // ten-thousandths
  std::optional<Message> problem;
  std::size_t places = 0;  // the decimals written
  char decimalShown = 0;   // the mark this value shows to be the decimal one
  char ambiguous = 0;      // the mark of a value like "1.000"
  int64_t asThousands = 0;
};
DecimalReading ReadDecimal(std::string_view text);

// How a file writes its decimals, learnt from its values, and the first
// value of each kind like "1.000".
struct DecimalMarks {
  bool commaSeen = false;  // a value shows "," as the decimal mark
  bool pointSeen = false;  // a value shows "." as the decimal mark
  struct Ambiguous {
    int32_t line = 0, column = 0;
    std::string text;
    int64_t asThousands = 0;
  };
  std::optional<Ambiguous> point, comma;
};

// Puts a CSV value into its field of the record, or says everything that
// keeps it out (a text may hold characters without a code page 850 byte and
// be too wide at once): messages with the value. With `round`, a decimal
// with more than 4 places is rounded half away from zero instead of
// refused; `rounded` then tells whether it was.
std::vector<Message> StoreFieldValue(const RecordField& field, std::string_view utf8,
                                     std::string& record, bool round = false,
                                     bool* rounded = nullptr);

// A character as its code point is written: "U+2019".
std::string CharacterCode(char32_t c);

// The field's value as CSV text: texts without trailing blanks, codes and
// decimals in their shortest form.
std::string FieldValueText(const RecordField& field, std::string_view record,
                           char decimalMark = '.');

// A decimal field's value in ten-thousandths (0 when the record is short).
int32_t ReadAmount(const RecordField& field, std::string_view record);

// Whether the module needs the field filled in: codes, the property's name,
// the unit's designation and its co-owner.
bool FieldRequired(const RecordField& field);

// What keeps the module from showing a stored record as it is, field by
// field: "coef_b: «1200» is outside 0 to 999.9999".
std::vector<Message> CheckStoredRecord(const DataFileDictionary& dictionary,
                                       std::string_view record);

// "property 12" or "property 12, unit 3": a record named by its key.
Message RecordName(const DataFileDictionary& dictionary, std::string_view record);
// The property code and unit number a record's key holds (unit -1 for a
// property).
struct KeyCodes {
  int32_t property = 0;
  int32_t unit = -1;
};
KeyCodes CodesOf(const DataFileDictionary& dictionary, std::string_view record);

// "column 1 (code)", "columns 1-2 (property, unit)": the CSV columns of key 0.
Message KeyColumns(const DataFileDictionary& dictionary);

// The header line the file's CSV has: the field names in order.
std::vector<std::string> CsvHeader(const DataFileDictionary& dictionary);

// A problem found in a CSV file, by line and column (0: the whole line; -1:
// the key's columns).
struct RowProblem {
  int32_t line = 0;
  int32_t column = 0;
  Message what;
};
std::string RowProblemText(const Messages& messages, const DataFileDictionary& dictionary,
                           const RowProblem& problem);

// How the rows of one file are read: whether values past 4 decimals are
// rounded, what the file shows of its decimal marks, and how many values
// were rounded.
struct RowReading {
  bool round = false;
  DecimalMarks marks;
  std::size_t rounded = 0;
};

// Builds the record of one CSV row (fields already UTF-8) and checks every
// value, each problem of every field said. The record has the dictionary's
// length, unlisted bytes 0.
bool RecordFromRow(const DataFileDictionary& dictionary, int32_t line,
                   const std::vector<std::string>& fields, std::string& record,
                   std::vector<RowProblem>& problems, RowReading* reading = nullptr);

// Whether a CSV column (1-based) holds a part of key 0.
bool IsKeyColumn(const DataFileDictionary& dictionary, int32_t column);

// Values like "1.000" in a file that writes its decimals with the other
// mark: they stand for thousands, which no field holds.
std::vector<RowProblem> GroupingProblems(const DecimalMarks& marks);

// Copies the dictionary's fields of `from` into `into` (the bytes other
// modules keep in a record stay as they are).
void CopyListedFields(const DataFileDictionary& dictionary, std::string_view from,
                      std::string& into);

// Every row of a CSV text with the dictionary's header, checked; for the
// tests, the sample and the fuzz target (the import streams its files).
struct StagedRow {
  int32_t line = 0;
  std::string record;
};
struct StagedRows {
  std::vector<StagedRow> rows;
  std::vector<RowProblem> problems;
};
StagedRows StageCsvText(const DataFileDictionary& dictionary, std::string_view csvText,
                        char separator = ',');

}  // namespace vur::vurdata
