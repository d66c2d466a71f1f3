#include "apps/vurdata/export.h"

#include <vector>

#include "apps/vurdata/csv.h"
#include "apps/vurdata/data_file.h"
#include "apps/vurdata/fields.h"

namespace vur::vurdata {

std::optional<Message> ExportRows(RecordManager& engine, const std::string& hostPath,
                                  const std::string& ownerName,
                                  const DataFileDictionary& dictionary, const ExportFormat& format,
                                  const std::function<bool(std::string_view)>& write) {
  OpenedFile file(engine);
  recman::FileLayout stat;
  if (std::optional<Message> bad =
          OpenAndCheck(file, hostPath, ownerName, kOpenReadOnly, dictionary, stat))
    return bad;
  constexpr std::size_t kPiece = std::size_t{64} * 1024;
  std::string piece = CsvLine(CsvHeader(dictionary), format.separator);
  bool writing = true;
  std::vector<std::string> values;
  std::string last;
  const int16_t s = WalkFile(
      file,
      [&](const std::string& record) {
        values.clear();
        for (const RecordField& f : dictionary.fields)
          values.push_back(FieldValueText(f, record, format.decimalMark));
        piece += CsvLine(values, format.separator);
        if (piece.size() >= kPiece) {
          writing = write(piece);
          piece.clear();
        }
        return writing;
      },
      &last);
  if (!writing) return Say(Msg::kExportNotWritten);
  if (s != status::kEndOfFile) return ReadStopped(hostPath, dictionary, s, last);
  if (!write(piece)) return Say(Msg::kExportNotWritten);
  return std::nullopt;
}

}  // namespace vur::vurdata
