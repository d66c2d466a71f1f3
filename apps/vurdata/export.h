// A data file written back as CSV text.
#pragma once

#include <string>

#include "apps/vurdata/dictionaries.h"
#include "recman/record_manager.h"

namespace vur::vurdata {

// The data file as CSV text (header and one line per record, in key 0 order).
// False with `error` filled when the file cannot be read.
bool ExportRows(RecordManager& engine, const std::string& hostPath, const std::string& ownerName,
                const DataFileDictionary& dictionary, std::string& csv, std::string& error);

}  // namespace vur::vurdata
