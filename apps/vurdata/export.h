// A data file written back as CSV text, a piece at a time.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "apps/vurdata/csv.h"
#include "apps/vurdata/dictionaries.h"
#include "apps/vurdata/messages.h"
#include "recman/record_manager.h"

namespace vur::vurdata {

// How the CSV is written: a spreadsheet in a Catalan or Spanish locale opens
// ";" and the decimal comma as numbers; one in an English locale "," and ".".
// The office's usual spreadsheet reads UTF-8 as such only after a byte-order
// mark (without one it takes the file for Windows-1252), hence the default.
struct ExportFormat {
  char separator = ',';
  char decimalMark = '.';
  TextEncoding encoding = TextEncoding::kUtf8;
  bool byteOrderMark = true;  // UTF-8 only
};

// The data file as CSV (header and one line per record, in key 0 order),
// handed to `write` in pieces; `write` returning false stops the export.
// Returns what stopped it: an open failure, a record the engine cannot read
// (named by the record before it), a character Windows-1252 lacks (named by
// its record and field), or nullopt when the whole file was read and
// written.
std::optional<Message> ExportRows(RecordManager& engine, const std::string& hostPath,
                                  const std::string& ownerName,
                                  const DataFileDictionary& dictionary, const ExportFormat& format,
                                  const std::function<bool(std::string_view)>& write);

}  // namespace vur::vurdata
