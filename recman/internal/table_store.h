// A data file's records as a table of an SQLite database: a table of the
// folder's database ("Fitxers.db", one table per file, named by the file's
// name), or the one record table of a file kept in a database of its own by
// earlier versions, read and written in place until it is converted.
//
// Layout of a record table: key 0's collating form, the position, the
// record, the collating form of every other key and, in the folder's
// database, the record's check (RecordCheck of its position and bytes). It
// is clustered on key 0's collating form (and the position, when key 0
// allows duplicates), so a walk by key 0 reads the file in order; the
// position has a unique index for direct reads, every other key an index
// of its own. Every row is checked before it serves: its length, its check,
// every key column against the record's bytes, and the walk's order.
#pragma once

#ifndef VUR_RECMAN_INTERNAL
#error "recman/internal/ is the record manager's own: include recman/record_manager.h"
#endif

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "recman/file_layout.h"
#include "recman/internal/owner_seal.h"
#include "recman/internal/sqlite_database.h"
#include "recman/internal/store.h"

namespace vur::recman {

// Where a store's records are and what its rows carry.
struct TableBinding {
  std::shared_ptr<SqliteDatabase> database;
  std::string table;     // the record table, unquoted
  int64_t fileId = 0;    // its row in the folder database's vur_file; 0: a file of its own
  bool checked = false;  // rows carry the record check
  StoredLayout kind = StoredLayout::kClustered;
};

class TableStore;
// Rewrites a file of its own into the folder's database and points the
// store there; the store's Convert calls it.
using TableConverter = std::function<int16_t(TableStore&)>;

std::unique_ptr<TableStore> NewTableStore(TableBinding binding, FileLayout layout,
                                          std::optional<OwnerSeal> owner,
                                          TableConverter converter = {});

class TableStore : public Store {
 public:
  virtual const TableBinding& Binding() const = 0;
  // The store's records are now those of another table (a conversion).
  virtual void Rebind(TableBinding binding) = 0;
  // The highest position ever given in the file: past the records' own.
  virtual int16_t HighestGiven(uint32_t* position) = 0;
};

// The statements that make a record table and its indexes; index names take
// the table's name and a '/' (which no file name holds).
std::string RecordTableSchema(const FileLayout& layout, const std::string& table, bool checked);
std::string RecordTableIndexes(const FileLayout& layout, const std::string& table);

}  // namespace vur::recman
