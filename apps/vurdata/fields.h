// Field values between CSV text (UTF-8) and record bytes, and the checked
// staging of a whole CSV file into records before anything is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/vurdata/dictionaries.h"

namespace vur::vurdata {

// Packed digits of a code: 2 bytes hold 0 to 9999 (12 → 128, 140).
std::string PackCode(int32_t code, uint16_t bytes);
// The number a packed field holds; bytes outside 128..227 read as their low
// seven bits, as the suite unpacks them.
int32_t UnpackCode(std::string_view packed);

// A decimal with up to 4 places ("12.5", "-0,0001", "100") as ten-thousandths;
// "." or "," separates the decimals; an empty text is 0. nullopt with `why`
// filled when the text is no such number or is outside 32 bits.
std::optional<int32_t> ParseFixed4(std::string_view text, std::string* why = nullptr);
// Ten-thousandths as a decimal with only the places needed: 125000 → "12.5".
std::string FormatFixed4(int32_t value);

// Stores one CSV value into its field of `record`. Empty result on success,
// else why the value does not fit.
std::string StoreFieldValue(const RecordField& field, std::string_view utf8, std::string& record);
// The field's value as CSV text: texts without trailing blanks, codes and
// decimals in their shortest form.
std::string FieldValueText(const RecordField& field, std::string_view record);

// "column 1 (code)", "columns 1-2 (property, unit)": the CSV columns of key 0.
std::string KeyColumns(const DataFileDictionary& dictionary);

// The header line the file's CSV has: the field names in order.
std::vector<std::string> CsvHeader(const DataFileDictionary& dictionary);

struct StagedRow {
  int32_t line = 0;
  std::string record;  // the dictionary's record length, unlisted bytes 0
};

struct StagedRows {
  std::vector<StagedRow> rows;
  std::vector<std::string> errors;  // each names line and column
};

// Reads and checks a whole CSV file against the dictionary: header, column
// counts, every value, and keys repeated inside the file.
StagedRows StageCsvRows(const DataFileDictionary& dictionary, std::string_view csvText);

// Copies the dictionary's fields of `from` into `into` (the bytes other
// modules keep in a record stay as they are).
void CopyListedFields(const DataFileDictionary& dictionary, std::string_view from,
                      std::string& into);

}  // namespace vur::vurdata
