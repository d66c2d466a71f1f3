// A data file written back as CSV text, a piece at a time.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "apps/vurdata/dictionaries.h"
#include "apps/vurdata/messages.h"
#include "recman/record_manager.h"

namespace vur::vurdata {

// How the CSV is written: a spreadsheet in a Catalan or Spanish locale opens
// ";" and the decimal comma as numbers; one in an English locale "," and ".".
struct ExportFormat {
  char separator = ',';
  char decimalMark = '.';
};

// The data file as CSV (header and one line per record, in key 0 order),
// handed to `write` in pieces; `write` returning false stops the export.
// Returns what stopped it: an open failure, a record the engine cannot read
// (named by the record before it), or nullopt when the whole file was read
// and written.
std::optional<Message> ExportRows(RecordManager& engine, const std::string& hostPath,
                                  const std::string& ownerName,
                                  const DataFileDictionary& dictionary, const ExportFormat& format,
                                  const std::function<bool(std::string_view)>& write);

}  // namespace vur::vurdata
