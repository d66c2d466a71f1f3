// CSV text of either data file through the reader and the checks, with any
// of the three separators. Whatever is accepted must come back the same
// when written out and read again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/vurdata/csv.h"
#include "apps/vurdata/dictionaries.h"
#include "apps/vurdata/fields.h"

using namespace vur::vurdata;
using vur::RecordField;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const DataFileDictionary dictionary = (data[0] & 1) ? OwnerDictionary() : PropertyDictionary();
  const char separator = "\t,;,"[(data[0] >> 2) & 3];
  const char decimalMark = (data[0] & 16) ? ',' : '.';
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  // Half the inputs get the right header, so the row checks are reached.
  if (data[0] & 2) text = CsvLine(CsvHeader(dictionary), separator) + text;

  CsvTable table = ParseCsv(text, separator);
  for (const CsvRow& row : table.rows) {
    CsvTable again = ParseCsv(CsvLine(row.fields, separator), separator);
    if (again.rows.size() != 1 || again.rows[0].fields != row.fields) std::abort();
  }
  StringSource scanned(text);
  const EncodingScan scan = ScanEncoding(scanned);
  if (!scan.problem) {
    // A text read as Windows-1252 decodes to UTF-8 the CSV reader splits alike.
    for (const CsvRow& row : table.rows)
      for (const std::string& f : row.fields) DecodeField(f, scan.encoding);
  }

  StagedRows staged = StageCsvText(dictionary, text, separator);
  if (!staged.problems.empty()) return 0;
  std::string written = CsvLine(CsvHeader(dictionary), separator);
  for (const StagedRow& row : staged.rows) {
    std::vector<std::string> values;
    for (const RecordField& f : dictionary.fields)
      values.push_back(FieldValueText(f, row.record, decimalMark));
    written += CsvLine(values, separator);
  }
  StagedRows back = StageCsvText(dictionary, written, separator);
  if (!back.problems.empty() || back.rows.size() != staged.rows.size()) std::abort();
  for (std::size_t i = 0; i < back.rows.size(); ++i)
    if (back.rows[i].record != staged.rows[i].record) std::abort();
  return 0;
}
