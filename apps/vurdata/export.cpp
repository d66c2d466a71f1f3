#include "apps/vurdata/export.h"

#include "apps/vurdata/csv.h"
#include "apps/vurdata/data_file.h"
#include "apps/vurdata/fields.h"

namespace vur::vurdata {

bool ExportRows(RecordManager& engine, const std::string& hostPath, const std::string& ownerName,
                const DataFileDictionary& dictionary, std::string& csv, std::string& error) {
  OpenedFile file(engine);
  FileStat stat;
  if (!OpenAndCheck(file, hostPath, ownerName, kOpenReadOnly, dictionary, stat, error))
    return false;
  csv = CsvLine(CsvHeader(dictionary));
  std::string key(KeyLength(dictionary, 0), '\0'), record;
  int16_t s = file.Read(op::kGetFirst, key, record);
  while (s == status::kSuccess) {
    std::vector<std::string> values;
    for (const RecordField& f : dictionary.fields) values.push_back(FieldValueText(f, record));
    csv += CsvLine(values);
    s = file.Read(op::kGetNext, key, record);
  }
  if (s != status::kEndOfFile && s != status::kSuccess) {
    error = hostPath + ": reading stopped (" + StatusText(s) + ")";
    return false;
  }
  return true;
}

}  // namespace vur::vurdata
