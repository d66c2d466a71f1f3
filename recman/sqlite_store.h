// The store on SQLite: one database per data file, at exactly the data
// file's path, in WAL mode so other processes write while this one reads.
#pragma once

#include <memory>
#include <string>

#include "recman/file_layout.h"
#include "recman/store.h"

namespace vur::recman {

// Writes a new empty data file at path, replacing what is there. The caller
// holds the file's open lock. 0, or 25 when the file cannot be written.
int16_t CreateSqliteStore(const std::string& path, const FileLayout& layout);

// Opens an existing data file. 0; 12 missing; 30 not a data file of this
// engine; 46 not readable; 2 other failures.
int16_t OpenSqliteStore(const std::string& path, bool readOnly, std::unique_ptr<Store>* store);

}  // namespace vur::recman
