// Comma-separated values as spreadsheets write them: fields split by ",",
// records by CR LF or LF, fields in double quotes may hold commas, line
// breaks and doubled quotes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vur::vurdata {

struct CsvRow {
  int32_t line = 0;  // 1-based line of the file where the row starts
  std::vector<std::string> fields;
};

struct CsvTable {
  std::vector<CsvRow> rows;  // empty lines left out
  std::string error;         // empty when the text was read whole
};

// Reads the whole text; a leading UTF-8 byte-order mark is skipped. On a
// malformed row, `error` names its line and column and `rows` holds the rows
// before it.
CsvTable ParseCsv(std::string_view text);

// One row, fields quoted where needed, ended by CR LF.
std::string CsvLine(const std::vector<std::string>& fields);

}  // namespace vur::vurdata
