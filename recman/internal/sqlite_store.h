// The store on SQLite: one database per data file, at exactly the data
// file's path, in WAL mode so other processes write while this one reads.
//
// Layout: the table vur_record holds each record with its position and the
// collating form of every key; it is clustered on key 0's collating form (and
// the position, when key 0 allows duplicates), so a walk by key 0 reads the
// file in order. The position has a unique index for direct reads, every
// other key an index of its collating form (and the position) that leads to
// the record. The table vur_file holds the format mark, the creation layout
// and the owner seal. Files of the earlier marks (records in insertion order,
// an index per key) are read in place until converted.
#pragma once

#ifndef VUR_RECMAN_INTERNAL
#error "recman/internal/ is the record manager's own: include recman/record_manager.h"
#endif

#include <memory>
#include <string>

#include "recman/file_layout.h"
#include "recman/internal/store.h"

namespace vur::recman {

// Writes a new empty data file at path, replacing what is there. The caller
// holds the file's open lock. 0; 18 the disk is full; 25 the file cannot be
// written.
int16_t CreateSqliteStore(const std::string& path, const FileLayout& layout);

// Opens an existing data file. 0; 12 missing; 30 not a data file of this
// record manager; 46 not readable (or not writable, unless readOnly); 18 the
// disk is too full to open it; 2 other failures.
int16_t OpenSqliteStore(const std::string& path, bool readOnly, std::unique_ptr<Store>* store);

}  // namespace vur::recman
