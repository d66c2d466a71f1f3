// CSV text of either data file through the reader and the checks. Whatever
// is accepted must come back the same when written out and read again.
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
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  // Half the inputs get the right header, so the row checks are reached.
  if (data[0] & 2) text = CsvLine(CsvHeader(dictionary)) + text;

  CsvTable table = ParseCsv(text);
  for (const CsvRow& row : table.rows) {
    CsvTable again = ParseCsv(CsvLine(row.fields));
    if (again.rows.size() != 1 || again.rows[0].fields != row.fields) std::abort();
  }

  StagedRows staged = StageCsvRows(dictionary, text);
  if (!staged.errors.empty()) return 0;
  std::string written = CsvLine(CsvHeader(dictionary));
  for (const StagedRow& row : staged.rows) {
    std::vector<std::string> values;
    for (const RecordField& f : dictionary.fields) values.push_back(FieldValueText(f, row.record));
    written += CsvLine(values);
  }
  StagedRows back = StageCsvRows(dictionary, written);
  if (!back.errors.empty() || back.rows.size() != staged.rows.size()) std::abort();
  for (std::size_t i = 0; i < back.rows.size(); ++i)
    if (back.rows[i].record != staged.rows[i].record) std::abort();
  return 0;
}
