/*
 * Streams a data file out as CSV. The file is opened read-only and checked against the dictionary.
 * WalkFile then calls back once per record, and each field is formatted and, when asked, converted
 * to Windows-1252. Lines collect in a buffer that goes to the caller's `write` once it reaches 64
 * KiB, plus a final flush. The walk stops early on a character Windows-1252 lacks or when `write`
 * refuses.
 */
#include "apps/vurdata/export.h"

#include <vector>

#include "apps/vurdata/csv.h"
#include "apps/vurdata/data_file.h"
#include "apps/vurdata/fields.h"
#include "apps/vurdata/windows_1252.h"
#include "platform/cp850.h"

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
  // 65,536 bytes. A piece is flushed once it reaches this size, so it may exceed it by up to one
  // CSV line.
  constexpr std::size_t kPiece = std::size_t{64} * 1024;
  const bool windows1252 = format.encoding == TextEncoding::kWindows1252;
  // The byte-order mark only goes in front of UTF-8 output, and only when the format asks for it.
  std::string piece = !windows1252 && format.byteOrderMark ? "\xEF\xBB\xBF" : "";
  piece += CsvLine(CsvHeader(dictionary), format.separator);
  bool writing = true;
  std::optional<Message> unwritable;
  std::vector<std::string> values;
  std::string last;
  const int16_t s = WalkFile(
      file,
      [&](const std::string& record) {
        values.clear();
        for (const RecordField& f : dictionary.fields) {
          std::string value = FieldValueText(f, record, format.decimalMark);
          if (windows1252) {
            Windows1252Text bytes = Utf8ToWindows1252(value);
            if (!bytes.bytes) {
              // Never a file that looks complete with a character lost.
              std::string character;
              AppendUtf8(character, bytes.missing);
              unwritable = Say(Msg::kNoWindows1252Byte,
                               {std::string(f.name), character, CharacterCode(bytes.missing)},
                               {RecordName(dictionary, record)});
              // Returning false ends the walk, and the partly built piece is never written.
              return false;
            }
            value = std::move(*bytes.bytes);
          }
          values.push_back(std::move(value));
        }
        piece += CsvLine(values, format.separator);
        if (piece.size() >= kPiece) {
          // The piece is cleared even when the writer refuses, and returning `writing` stops the
          // walk at once.
          writing = write(piece);
          piece.clear();
        }
        return writing;
      },
      &last);
  // Order matters: a missing character or a refusing writer explains the early stop better than
  // the walk's status does. Any status other than end of file is a read failure, named by the last
  // record read.
  if (unwritable) return unwritable;
  if (!writing) return Say(Msg::kExportNotWritten);
  if (s != status::kEndOfFile) return ReadStopped(hostPath, dictionary, s, last);
  // The final flush always happens, so an empty file still yields its header line.
  if (!write(piece)) return Say(Msg::kExportNotWritten);
  return std::nullopt;
}

}  // namespace vur::vurdata
