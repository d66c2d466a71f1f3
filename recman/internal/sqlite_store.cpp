#include "recman/internal/sqlite_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <utility>

#include "recman/record_manager.h"

namespace vur::recman {
namespace {

// Marks a database as one of this record manager's data files, and says how
// it is laid out. Files of the earlier marks are still read.
constexpr const char* kFormat = "vur-recman 3";

// Every format keeps vur_file's columns in one order: id, format, the
// creation layout, owner salt, owner hash. The first format named the layout's
// column otherwise, so it is read by its place, never by its name.
struct StoredFormat {
  const char* mark;
  StoredLayout kind;
};
constexpr StoredFormat kFormats[] = {
    {"vur-recman 3", StoredLayout::kClustered},
    {"vur-recman 2", StoredLayout::kEarlier},
    {"vur-recman 1", StoredLayout::kEarlier},
};
constexpr int kLayoutColumn = 2;

const StoredFormat* FormatOf(std::string_view mark) {
  for (const StoredFormat& f : kFormats)
    if (mark == f.mark) return &f;
  return nullptr;
}

// Rows a cursor reads at a time: one for a first read (most positioning
// reads want one record), then more as a walk goes on.
constexpr std::size_t kFirstBatch = 1, kBatchGrowth = 4, kLargestBatch = 256;
// How long a write waits for another process's write to end.
constexpr int kBusyMilliseconds = 10000;
// Page cache per open file (negative: kibibytes), taken as pages are read.
// Small and fixed, so a program's memory does not grow with the files it
// reads (a report or an import of any size stays within a few MiB of its
// start); pages beyond it come from the system's own file cache, which a
// walk by key 0 reads in order. A cache holding whole files made walks by
// other keys and point reads faster (about a third) at the cost of memory
// as large as the files. Memory-mapped reading is left off: a disk error or
// another program cutting a file short would end the process instead of
// answering 2.
constexpr int kCacheKibibytes = 4096;

// Record-manager status for an SQLite result code; db tells what the system
// said, so a full disk is told from other failures.
int16_t StatusOf(int rc, sqlite3* db) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return status::kSuccess;
    case SQLITE_CONSTRAINT:
      return status::kDuplicateKey;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return status::kFileInUse;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return status::kAccessDenied;
    case SQLITE_NOTADB:
      return status::kNotARecordManagerFile;
    case SQLITE_FULL:
      return status::kDiskFull;
    default:
      // An I/O error, a damaged page, a file that cannot be opened.
      if (db && sqlite3_system_errno(db) == ENOSPC) return status::kDiskFull;
      if (db && (rc & 0xFF) == SQLITE_CANTOPEN && sqlite3_system_errno(db) == EACCES)
        return status::kAccessDenied;
      return status::kIoError;
  }
}

class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }
  int Prepare(sqlite3* db, const std::string& sql) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    return sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  }
  void Clear() {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
  sqlite3_stmt* get() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

void BindBlob(sqlite3_stmt* s, int index, std::string_view bytes) {
  if (bytes.empty()) {
    sqlite3_bind_zeroblob(s, index, 0);
  } else {
    sqlite3_bind_blob(s, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  }
}

std::string_view ColumnBlob(sqlite3_stmt* s, int column) {
  const void* p = sqlite3_column_blob(s, column);
  const int n = sqlite3_column_bytes(s, column);
  return p ? std::string_view(static_cast<const char*>(p), static_cast<std::size_t>(n))
           : std::string_view();
}

std::string KeyColumn(std::size_t key) {
  return "k" + std::to_string(key);
}

int Exec(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

// The smallest page on which a whole record row fits without overflow pages
// (a clustered row lives in an index b-tree, whose rows may take about a
// quarter of a page).
int PageSizeFor(const FileLayout& layout) {
  std::size_t row = layout.recordLength + 16;
  for (const KeyDef& key : layout.keys) row += key.length + 4;
  for (int page = 4096; page < 65536; page *= 2)
    if (static_cast<std::size_t>((page - 12) * 64 / 255 - 23) >= row) return page;
  return 65536;
}

// The statements that make the clustered record table and its indexes.
std::string ClusteredSchema(const FileLayout& layout, const std::string& table) {
  std::string sql = "CREATE TABLE " + table + "(k0 BLOB NOT NULL, pos INTEGER NOT NULL";
  sql += ", data BLOB NOT NULL";
  for (std::size_t k = 1; k < layout.keys.size(); ++k)
    sql += ", " + KeyColumn(k) + " BLOB NOT NULL";
  // A unique key 0 is the row's whole key; with duplicates the position
  // orders equal values by insertion.
  sql += layout.keys[0].duplicates ? ", PRIMARY KEY(k0, pos)) WITHOUT ROWID;"
                                   : ", PRIMARY KEY(k0)) WITHOUT ROWID;";
  return sql;
}

std::string ClusteredIndexes(const FileLayout& layout) {
  std::string sql = "CREATE UNIQUE INDEX vur_pos ON vur_record(pos);";
  for (std::size_t k = 1; k < layout.keys.size(); ++k) {
    const std::string column = KeyColumn(k);
    sql +=
        layout.keys[k].duplicates
            ? "CREATE INDEX vur_key" + std::to_string(k) + " ON vur_record(" + column + ", pos);"
            : "CREATE UNIQUE INDEX vur_key" + std::to_string(k) + " ON vur_record(" + column + ");";
  }
  return sql;
}

class SqliteStore;

class SqliteCursor : public StoreCursor {
 public:
  SqliteCursor(SqliteStore& store, int key);
  int16_t Seek(recman::Seek how, std::string_view collated, uint32_t position) override;
  int16_t Step() override;
  bool Live() const override;
  uint32_t Position() const override { return rows_[at_].position; }
  std::string_view Data() const override {
    const Row& r = rows_[at_];
    return std::string_view(bytes_).substr(r.dataAt, r.dataSize);
  }
  std::string_view Collated() const override {
    const Row& r = rows_[at_];
    return std::string_view(bytes_).substr(r.collatedAt, r.collatedSize);
  }

 private:
  struct Row {
    uint32_t position;
    std::size_t dataAt, dataSize, collatedAt, collatedSize;
  };
  int16_t Read(recman::Seek how, std::string_view collated, uint32_t position);
  // Whether (form, position) may follow (after, afterPosition) in the walk's
  // direction; strictly, or also equal for the first row of a seek that
  // takes its bound.
  bool Follows(std::string_view after, uint32_t afterPosition, std::string_view form,
               uint32_t position, bool orEqual) const;

  SqliteStore& store_;
  int key_;
  bool unique_;
  std::array<Statement, 9> statements_;
  bool forward_ = true;
  std::size_t batch_ = kFirstBatch;
  std::vector<Row> rows_;
  std::string bytes_, from_;
  std::size_t at_ = 0;
  bool onRow_ = false;
  // What stops the walk after the rows held: a damaged row or a failed read.
  int16_t stop_ = status::kSuccess;
  uint64_t generation_ = 0;
  int64_t readAt_ = 0;
};

class SqliteStore : public Store {
 public:
  SqliteStore(sqlite3* db, FileLayout layout, StoredLayout kind, std::optional<OwnerSeal> owner)
      : db_(db), layout_(std::move(layout)), kind_(kind), owner_(std::move(owner)) {}
  ~SqliteStore() override {
    if (!sqlite3_get_autocommit(db_)) Exec(db_, "ROLLBACK");
    // Statements are finalised after this body; the connection closes with the last.
    sqlite3_close_v2(db_);
  }

  const FileLayout& Layout() const override { return layout_; }
  StoredLayout Kind() const override { return kind_; }
  std::unique_ptr<StoreCursor> NewCursor(int key) override {
    return std::make_unique<SqliteCursor>(*this, key);
  }
  int16_t Fetch(uint32_t position, std::string* data) override;
  int16_t Insert(std::string_view data, const std::vector<std::string>& collated,
                 uint32_t* position) override;
  int16_t InsertAt(uint32_t position, std::string_view data,
                   const std::vector<std::string>& collated) override;
  int16_t Update(uint32_t position, std::string_view data,
                 const std::vector<std::string>& collated) override;
  int16_t Delete(uint32_t position) override;
  int16_t Count(uint32_t* records, std::vector<uint32_t>* distinctPerKey) override;
  std::optional<OwnerSeal> Owner() const override { return owner_; }
  int16_t SetOwner(const std::optional<OwnerSeal>& seal) override;
  int16_t BeginWrite() override;
  int16_t Commit() override;
  int16_t Rollback() override;
  int16_t ConvertLayout() override;

  sqlite3* db() const { return db_; }
  // Counts the writes through this store: rows read before the last one
  // may be out of date.
  uint64_t Generation() const { return generation_; }
  int16_t Prepare(Statement& s, const std::string& sql) {
    return s ? status::kSuccess : Status(s.Prepare(db_, sql));
  }
  int16_t Status(int rc) const { return StatusOf(rc, db_); }

 private:
  int16_t Write(Statement& s);

  sqlite3* db_;
  FileLayout layout_;
  StoredLayout kind_;
  std::optional<OwnerSeal> owner_;
  Statement fetch_, insert_, insertAt_, update_, delete_, setOwner_, dataVersion_, countRecords_;
  std::vector<Statement> countDistinct_;
  uint64_t generation_ = 0;
  uint32_t given_ = 0;  // the highest position this connection gave
  // Counts are kept until this or another connection changes the file.
  bool countsValid_ = false;
  int64_t countedVersion_ = 0;
  uint64_t countedGeneration_ = 0;
  uint32_t records_ = 0;
  std::vector<uint32_t> distinct_;
};

SqliteCursor::SqliteCursor(SqliteStore& store, int key)
    : store_(store), key_(key), unique_(!store.Layout().keys[std::size_t(key)].duplicates) {}

bool SqliteCursor::Live() const {
  return onRow_ && generation_ == store_.Generation() &&
         NowMilliseconds() - readAt_ <= kFreshMilliseconds;
}

int16_t SqliteCursor::Seek(recman::Seek how, std::string_view collated, uint32_t position) {
  forward_ = SeeksForward(how);
  batch_ = kFirstBatch;
  return Read(how, collated, position);
}

int16_t SqliteCursor::Step() {
  if (!onRow_) return status::kEndOfFile;
  if (at_ + 1 < rows_.size()) {
    ++at_;
    return status::kSuccess;
  }
  if (stop_ != status::kSuccess) {
    onRow_ = false;
    return stop_;
  }
  // Past what was read: read on from the last row, more of them this time.
  // A unique key holds each value once, so past a row read means past its
  // value.
  from_.assign(Collated());
  const uint32_t position = Position();
  batch_ = std::min(batch_ * kBatchGrowth, kLargestBatch);
  if (unique_) return Read(forward_ ? recman::Seek::kGreater : recman::Seek::kLess, from_, 0);
  return Read(forward_ ? recman::Seek::kAfter : recman::Seek::kBefore, from_, position);
}

int16_t SqliteCursor::Read(recman::Seek how, std::string_view collated, uint32_t position) {
  onRow_ = false;
  Statement& s = statements_[static_cast<std::size_t>(how)];
  if (!s) {
    // A unique key orders by its value alone; a key with duplicates orders
    // equal values by position.
    const std::string k = KeyColumn(std::size_t(key_));
    const std::string asc = unique_ ? " ORDER BY " + k : " ORDER BY " + k + ", pos";
    const std::string desc =
        unique_ ? " ORDER BY " + k + " DESC" : " ORDER BY " + k + " DESC, pos DESC";
    // Every key column comes along, to be checked against the record.
    std::string sql = "SELECT pos, data";
    for (std::size_t other = 0; other < store_.Layout().keys.size(); ++other)
      sql += ", " + KeyColumn(other);
    sql += " FROM vur_record";
    switch (how) {
      case Seek::kFirst:
        sql += asc;
        break;
      case Seek::kLast:
        sql += desc;
        break;
      case Seek::kEqual:
        sql += " WHERE " + k + " = ?1" + asc;
        break;
      case Seek::kGreaterOrEqual:
        sql += " WHERE " + k + " >= ?1" + asc;
        break;
      case Seek::kGreater:
        sql += " WHERE " + k + " > ?1" + asc;
        break;
      case Seek::kLessOrEqual:
        sql += " WHERE " + k + " <= ?1" + desc;
        break;
      case Seek::kLess:
        sql += " WHERE " + k + " < ?1" + desc;
        break;
      // Past a place, by value and position on a unique key too: the place
      // may be a record's gone since (deleted, or its insert aborted), and
      // another record may hold its value now, ordered by its position.
      case Seek::kAfter:
        sql += (unique_ ? " WHERE " + k + " >= ?1 AND (" + k + " > ?1 OR pos > ?2)"
                        : " WHERE (" + k + ", pos) > (?1, ?2)") +
               asc;
        break;
      case Seek::kBefore:
        sql += (unique_ ? " WHERE " + k + " <= ?1 AND (" + k + " < ?1 OR pos < ?2)"
                        : " WHERE (" + k + ", pos) < (?1, ?2)") +
               desc;
        break;
    }
    if (int16_t st = store_.Prepare(s, sql)) return st;
  }
  sqlite3_stmt* stmt = s.get();
  // The bound value stays where it is until the statement is reset below.
  if (how != Seek::kFirst && how != Seek::kLast) {
    if (collated.empty()) {
      sqlite3_bind_zeroblob(stmt, 1, 0);
    } else {
      sqlite3_bind_blob(stmt, 1, collated.data(), static_cast<int>(collated.size()), SQLITE_STATIC);
    }
  }
  if (how == Seek::kAfter || how == Seek::kBefore)
    sqlite3_bind_int64(stmt, 2, static_cast<sqlite3_int64>(position));

  rows_.clear();
  bytes_.clear();
  at_ = 0;
  stop_ = status::kSuccess;
  const FileLayout& layout = store_.Layout();
  const bool bounded = how != Seek::kFirst && how != Seek::kLast;
  const bool takesBound =
      how == Seek::kEqual || how == Seek::kGreaterOrEqual || how == Seek::kLessOrEqual;
  int rc = SQLITE_DONE;
  while (rows_.size() < batch_ && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    // Every row is checked before it serves: a record of the length laid out
    // at creation, all its columns there, the key column agreeing with the
    // record's bytes, and the walk going one way. A damaged one ends the walk
    // with an I/O error instead of coming back as good.
    // A missing column reads as no bytes (a record and every key have some)
    // and a missing position as 0 (positions start at 1).
    const std::string_view data = ColumnBlob(stmt, 1);
    const std::string_view form = ColumnBlob(stmt, 2 + key_);
    const uint32_t rowPosition = static_cast<uint32_t>(sqlite3_column_int64(stmt, 0));
    bool whole = rowPosition != 0 && data.size() == layout.recordLength;
    for (std::size_t k = 0; whole && k < layout.keys.size(); ++k) {
      const int column = 2 + static_cast<int>(k);
      whole = IsCollatingFormOf(layout, layout.keys[k], data,
                                k == std::size_t(key_) ? form : ColumnBlob(stmt, column));
    }
    if (whole && !rows_.empty()) {
      const Row& last = rows_.back();
      // Rows of a unique key never share a value: only a gone record's place does.
      whole = Follows(std::string_view(bytes_).substr(last.collatedAt, last.collatedSize),
                      unique_ ? 0 : last.position, form, rowPosition, false);
    } else if (whole && bounded) {
      whole = Follows(collated, position, form, rowPosition, takesBound);
    }
    if (!whole) {
      rc = SQLITE_CORRUPT;
      break;
    }
    Row row{};
    row.position = rowPosition;
    row.dataAt = bytes_.size();
    row.dataSize = data.size();
    bytes_.append(data);
    row.collatedAt = bytes_.size();
    row.collatedSize = form.size();
    bytes_.append(form);
    rows_.push_back(row);
  }
  // Done with the file until the next read: no old version stays pinned.
  sqlite3_reset(stmt);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) stop_ = StatusOf(rc, store_.db());
  if (rows_.empty()) return stop_ != status::kSuccess ? stop_ : status::kEndOfFile;
  onRow_ = true;
  generation_ = store_.Generation();
  readAt_ = NowMilliseconds();
  return status::kSuccess;
}

bool SqliteCursor::Follows(std::string_view after, uint32_t afterPosition, std::string_view form,
                           uint32_t position, bool orEqual) const {
  const int order = form.compare(after);
  // Positions break ties between equal values (on a unique key, a record's
  // and a gone one's place); a seek by value alone (no position) takes every
  // row of that value.
  const bool positioned = afterPosition != 0;
  const int tie = !positioned                ? 0
                  : position < afterPosition ? -1
                  : position > afterPosition ? 1
                                             : 0;
  const int step = order != 0 ? order : tie;
  if (forward_) return step > 0 || (step == 0 && orEqual);
  return step < 0 || (step == 0 && orEqual);
}

int16_t SqliteStore::Write(Statement& s) {
  const int rc = sqlite3_step(s.get());
  sqlite3_reset(s.get());
  sqlite3_clear_bindings(s.get());
  ++generation_;
  return Status(rc);
}

int16_t SqliteStore::Fetch(uint32_t position, std::string* data) {
  if (!fetch_) {
    std::string sql = "SELECT data";
    for (std::size_t k = 0; k < layout_.keys.size(); ++k) sql += ", " + KeyColumn(k);
    if (int16_t st = Prepare(fetch_, sql + " FROM vur_record WHERE pos = ?1")) return st;
  }
  sqlite3_stmt* s = fetch_.get();
  sqlite3_bind_int64(s, 1, position);
  const int rc = sqlite3_step(s);
  int16_t st = status::kSuccess;
  if (rc == SQLITE_ROW) {
    // The same checks as a walk's: the record's length, and every key
    // column agreeing with the record's bytes.
    const std::string_view record = ColumnBlob(s, 0);
    bool whole = record.size() == layout_.recordLength;
    for (std::size_t k = 0; whole && k < layout_.keys.size(); ++k)
      whole = IsCollatingFormOf(layout_, layout_.keys[k], record, ColumnBlob(s, int(k + 1)));
    if (whole) {
      data->assign(record);
    } else {
      st = status::kIoError;
    }
  } else {
    st = rc == SQLITE_DONE ? status::kInvalidRecordAddress : Status(rc);
  }
  sqlite3_reset(s);
  return st;
}

int16_t SqliteStore::Insert(std::string_view data, const std::vector<std::string>& collated,
                            uint32_t* position) {
  if (!insert_) {
    // Positions are never given twice, not even the one of the last record
    // after it was deleted, or one given in a transaction that was then
    // aborted: a handle still placed there must find nothing, not a newer
    // record. The highest position committed is kept in the database
    // header's user version (files of earlier versions kept none), the
    // highest this connection gave in memory.
    const std::string given = "?" + std::to_string(layout_.keys.size() + 2);
    std::string columns = "pos, data",
                values =
                    "(SELECT max(coalesce(max(pos), 0),"
                    " (SELECT user_version & 4294967295 FROM pragma_user_version), " +
                    given + ") + 1 FROM vur_record), ?1";
    for (std::size_t k = 0; k < layout_.keys.size(); ++k) {
      columns += ", " + KeyColumn(k);
      values += ", ?" + std::to_string(k + 2);
    }
    const std::string sql =
        "INSERT INTO vur_record(" + columns + ") VALUES(" + values + ") RETURNING pos";
    if (int16_t st = Prepare(insert_, sql)) return st;
  }
  // The record and the highest position given are written as one.
  const bool alone = sqlite3_get_autocommit(db_);
  if (alone) {
    if (int16_t st = Status(Exec(db_, "BEGIN IMMEDIATE"))) return st;
  }
  sqlite3_stmt* s = insert_.get();
  BindBlob(s, 1, data);
  for (std::size_t k = 0; k < collated.size(); ++k)
    BindBlob(s, static_cast<int>(k + 2), collated[k]);
  sqlite3_bind_int64(s, static_cast<int>(layout_.keys.size() + 2), given_);
  int rc = sqlite3_step(s);
  if (rc == SQLITE_ROW) {
    *position = static_cast<uint32_t>(sqlite3_column_int64(s, 0));
    given_ = std::max(given_, *position);
    rc = sqlite3_step(s);
  }
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  if (rc == SQLITE_DONE)
    rc = Exec(db_, "PRAGMA user_version = " + std::to_string(static_cast<int32_t>(*position)));
  if (alone) {
    if (rc == SQLITE_OK) rc = Exec(db_, "COMMIT");
    if (!sqlite3_get_autocommit(db_)) Exec(db_, "ROLLBACK");
  }
  ++generation_;
  return Status(rc);
}

int16_t SqliteStore::InsertAt(uint32_t position, std::string_view data,
                              const std::vector<std::string>& collated) {
  if (!insertAt_) {
    std::string columns = "pos, data", values = "?1, ?2";
    for (std::size_t k = 0; k < layout_.keys.size(); ++k) {
      columns += ", " + KeyColumn(k);
      values += ", ?" + std::to_string(k + 3);
    }
    const std::string sql = "INSERT INTO vur_record(" + columns + ") VALUES(" + values + ")";
    if (int16_t st = Prepare(insertAt_, sql)) return st;
  }
  sqlite3_bind_int64(insertAt_.get(), 1, position);
  BindBlob(insertAt_.get(), 2, data);
  for (std::size_t k = 0; k < collated.size(); ++k)
    BindBlob(insertAt_.get(), static_cast<int>(k + 3), collated[k]);
  return Write(insertAt_);
}

int16_t SqliteStore::Update(uint32_t position, std::string_view data,
                            const std::vector<std::string>& collated) {
  if (!update_) {
    std::string sql = "UPDATE vur_record SET data = ?1";
    for (std::size_t k = 0; k < layout_.keys.size(); ++k)
      sql += ", " + KeyColumn(k) + " = ?" + std::to_string(k + 2);
    sql += " WHERE pos = ?" + std::to_string(layout_.keys.size() + 2);
    if (int16_t st = Prepare(update_, sql)) return st;
  }
  BindBlob(update_.get(), 1, data);
  for (std::size_t k = 0; k < collated.size(); ++k)
    BindBlob(update_.get(), static_cast<int>(k + 2), collated[k]);
  sqlite3_bind_int64(update_.get(), static_cast<int>(layout_.keys.size() + 2), position);
  const int16_t st = Write(update_);
  if (st == status::kSuccess && sqlite3_changes(db_) == 0) return status::kInvalidRecordAddress;
  return st;
}

int16_t SqliteStore::Delete(uint32_t position) {
  if (int16_t st = Prepare(delete_, "DELETE FROM vur_record WHERE pos = ?1")) return st;
  sqlite3_bind_int64(delete_.get(), 1, position);
  const int16_t st = Write(delete_);
  if (st == status::kSuccess && sqlite3_changes(db_) == 0) return status::kInvalidRecordAddress;
  return st;
}

int16_t SqliteStore::Count(uint32_t* records, std::vector<uint32_t>* distinctPerKey) {
  if (int16_t st = Prepare(dataVersion_, "PRAGMA data_version")) return st;
  int64_t version = 0;
  if (sqlite3_step(dataVersion_.get()) == SQLITE_ROW)
    version = sqlite3_column_int64(dataVersion_.get(), 0);
  sqlite3_reset(dataVersion_.get());
  if (!countsValid_ || version != countedVersion_ || generation_ != countedGeneration_) {
    if (int16_t st = Prepare(countRecords_, "SELECT count(*) FROM vur_record")) return st;
    countDistinct_.resize(layout_.keys.size());
    auto countOf = [this](Statement& s, uint32_t* out) {
      const int rc = sqlite3_step(s.get());
      if (rc == SQLITE_ROW) *out = static_cast<uint32_t>(sqlite3_column_int64(s.get(), 0));
      sqlite3_reset(s.get());
      return rc == SQLITE_ROW ? status::kSuccess : Status(rc);
    };
    if (int16_t st = countOf(countRecords_, &records_)) return st;
    distinct_.assign(layout_.keys.size(), records_);
    for (std::size_t k = 0; k < layout_.keys.size(); ++k) {
      if (!layout_.keys[k].duplicates) continue;
      const std::string column = KeyColumn(k);
      const std::string sql =
          "SELECT count(*) FROM (SELECT 1 FROM vur_record GROUP BY " + column + ")";
      if (int16_t st = Prepare(countDistinct_[k], sql)) return st;
      if (int16_t st = countOf(countDistinct_[k], &distinct_[k])) return st;
    }
    countsValid_ = true;
    countedVersion_ = version;
    countedGeneration_ = generation_;
  }
  *records = records_;
  *distinctPerKey = distinct_;
  return status::kSuccess;
}

int16_t SqliteStore::SetOwner(const std::optional<OwnerSeal>& seal) {
  if (int16_t st =
          Prepare(setOwner_, "UPDATE vur_file SET owner_salt = ?1, owner_hash = ?2 WHERE id = 1"))
    return st;
  if (seal) {
    if (!seal->salt.empty()) BindBlob(setOwner_.get(), 1, seal->salt);
    BindBlob(setOwner_.get(), 2, seal->hash);
  }  // unbound parameters are NULL: no owner
  const int16_t st = Write(setOwner_);
  if (st == status::kSuccess) owner_ = seal;
  return st;
}

int16_t SqliteStore::BeginWrite() {
  return Status(Exec(db_, "BEGIN IMMEDIATE"));
}

int16_t SqliteStore::Commit() {
  const int16_t st = Status(Exec(db_, "COMMIT"));
  // A commit that failed (a full disk) may leave the transaction open.
  if (!sqlite3_get_autocommit(db_)) Exec(db_, "ROLLBACK");
  ++generation_;
  return st;
}

int16_t SqliteStore::Rollback() {
  const int16_t st = sqlite3_get_autocommit(db_) ? status::kSuccess : Status(Exec(db_, "ROLLBACK"));
  ++generation_;
  return st;
}

int16_t SqliteStore::ConvertLayout() {
  if (kind_ == StoredLayout::kClustered) return status::kSuccess;
  // The statements of this store name the old table.
  for (Statement* s : {&fetch_, &insert_, &insertAt_, &update_, &delete_, &countRecords_})
    s->Clear();
  countDistinct_.clear();
  std::string columns = "k0, pos, data";
  for (std::size_t k = 1; k < layout_.keys.size(); ++k) columns += ", " + KeyColumn(k);
  std::string sql = "BEGIN IMMEDIATE;" + ClusteredSchema(layout_, "vur_record_clustered") +
                    "INSERT INTO vur_record_clustered(" + columns + ") SELECT " + columns +
                    " FROM vur_record ORDER BY k0, pos;"
                    "DROP TABLE vur_record;"
                    "ALTER TABLE vur_record_clustered RENAME TO vur_record;" +
                    ClusteredIndexes(layout_);
  int rc = SQLITE_OK;
  {
    // The first format's name for the layout's column becomes "layout".
    sqlite3_stmt* s = nullptr;
    rc = sqlite3_prepare_v2(db_, "SELECT name FROM pragma_table_info('vur_file') WHERE cid = ?1",
                            -1, &s, nullptr);
    if (rc == SQLITE_OK) sqlite3_bind_int(s, 1, kLayoutColumn);
    std::string name;
    if (rc == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
      name = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    if (!name.empty() && name != "layout") {
      std::string quoted;
      for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
      sql += "ALTER TABLE vur_file RENAME COLUMN \"" + quoted + "\" TO layout;";
    }
  }
  sql += std::string("UPDATE vur_file SET format = '") + kFormat + "';";
  rc = Exec(db_, sql);
  if (rc == SQLITE_OK) rc = Exec(db_, "COMMIT");
  if (rc != SQLITE_OK) {
    if (!sqlite3_get_autocommit(db_)) Exec(db_, "ROLLBACK");
    return Status(rc);
  }
  kind_ = StoredLayout::kClustered;
  ++generation_;
  // Gives back the pages of the old table; the file is whole without it.
  if (Exec(db_, "VACUUM") == SQLITE_OK) Exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)");
  return status::kSuccess;
}

// The file as an SQLite URI, for options that only a URI carries.
std::string FileUri(const std::string& path) {
  std::string uri = "file:";
  for (const char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      uri += escaped;
    } else {
      uri += c;
    }
  }
  return uri;
}

// The file's format mark; *rc is SQLITE_ROW when there is one.
std::string ReadFormat(sqlite3* db, int* rc) {
  sqlite3_stmt* s = nullptr;
  *rc = sqlite3_prepare_v2(db, "SELECT format FROM vur_file", -1, &s, nullptr);
  if (*rc == SQLITE_OK) *rc = sqlite3_step(s);
  std::string format;
  if (*rc == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(s, 0);
    format = text ? reinterpret_cast<const char*>(text) : "";
  }
  sqlite3_finalize(s);
  return format;
}

}  // namespace

int16_t CreateSqliteStore(const std::string& path, const FileLayout& layout) {
  const std::string temp = path + ".new" + std::to_string(::getpid());
  auto removeTemp = [&] {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((temp + suffix).c_str());
  };
  removeTemp();
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(
      temp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  std::string schema =
      "BEGIN;"
      "CREATE TABLE vur_file(id INTEGER PRIMARY KEY CHECK (id = 1), format TEXT NOT NULL,"
      " layout BLOB NOT NULL, owner_salt BLOB, owner_hash BLOB);" +
      ClusteredSchema(layout, "vur_record") + ClusteredIndexes(layout);
  if (rc == SQLITE_OK) rc = Exec(db, "PRAGMA page_size=" + std::to_string(PageSizeFor(layout)));
  if (rc == SQLITE_OK) rc = Exec(db, "PRAGMA journal_mode=WAL");
  if (rc == SQLITE_OK) rc = Exec(db, schema);
  if (rc == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    rc = sqlite3_prepare_v2(db, "INSERT INTO vur_file(id, format, layout) VALUES(1, ?1, ?2)", -1,
                            &s, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_bind_text(s, 1, kFormat, -1, SQLITE_STATIC);
      BindBlob(s, 2, LayoutBytes(layout));
      rc = sqlite3_step(s) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
    }
    sqlite3_finalize(s);
    if (rc == SQLITE_OK) rc = Exec(db, "COMMIT");
  }
  const bool full = rc != SQLITE_OK && StatusOf(rc, db) == status::kDiskFull;
  if (sqlite3_close(db) != SQLITE_OK && rc == SQLITE_OK) rc = SQLITE_ERROR;
  if (rc != SQLITE_OK) {
    removeTemp();
    return full ? status::kDiskFull : status::kCreateIoError;
  }
  // A write-ahead log left by the file being replaced must never be replayed
  // into the new one.
  ::unlink((path + "-wal").c_str());
  ::unlink((path + "-shm").c_str());
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    removeTemp();
    return error == ENOSPC ? status::kDiskFull : status::kCreateIoError;
  }
  // The new name too must survive a power cut.
  const std::string folder =
      path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/') + 1);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return status::kSuccess;
}

int16_t OpenSqliteStore(const std::string& path, bool readOnly, std::unique_ptr<Store>* store) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return errno == ENOENT || errno == ENOTDIR ? status::kFileNotFound : status::kAccessDenied;
  if (!S_ISREG(info.st_mode)) return status::kNotARecordManagerFile;
  if (::access(path.c_str(), readOnly ? R_OK : R_OK | W_OK) != 0) return status::kAccessDenied;
  sqlite3* db = nullptr;
  int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
  std::string name = path;
  // On a read-only disk SQLite cannot make the shared memory file a log
  // reader needs; nothing can change the file there, so it is read as it is.
  struct statvfs disk {};
  if (readOnly && ::statvfs(path.c_str(), &disk) == 0 && (disk.f_flag & ST_RDONLY)) {
    name = FileUri(path) + "?immutable=1";
    flags |= SQLITE_OPEN_URI;
  }
  int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  auto fail = [&](int16_t st) {
    sqlite3_close(db);
    return st;
  };
  if (rc != SQLITE_OK) return fail(StatusOf(rc, db));
  sqlite3_busy_timeout(db, kBusyMilliseconds);
  sqlite3_extended_result_codes(db, 1);
  // The mark first: it says where the rest is kept. A database without our
  // table (an empty file is one), or no database at all, is not a data file;
  // a full disk, a damaged page or an I/O error say so with their own status.
  std::string format = ReadFormat(db, &rc);
  if (rc != SQLITE_ROW) {
    const int primary = rc & 0xFF;
    if (rc == SQLITE_DONE || primary == SQLITE_ERROR || primary == SQLITE_NOTADB)
      return fail(status::kNotARecordManagerFile);
    return fail(StatusOf(rc, db));
  }
  const StoredFormat* stored = FormatOf(format);
  if (!stored) return fail(status::kNotARecordManagerFile);
  sqlite3_stmt* s = nullptr;
  rc = sqlite3_prepare_v2(db, "SELECT * FROM vur_file", -1, &s, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(s);
  std::string layoutBytes;
  std::optional<OwnerSeal> owner;
  if (rc == SQLITE_ROW) {
    layoutBytes.assign(ColumnBlob(s, kLayoutColumn));
    // A password hash has no salt of its own; an earlier seal has both.
    if (sqlite3_column_type(s, kLayoutColumn + 2) == SQLITE_BLOB)
      owner = OwnerSeal{std::string(ColumnBlob(s, kLayoutColumn + 1)),
                        std::string(ColumnBlob(s, kLayoutColumn + 2))};
  }
  sqlite3_finalize(s);
  if (rc != SQLITE_ROW) {
    const int primary = rc & 0xFF;
    return fail(rc == SQLITE_DONE || primary == SQLITE_ERROR ? status::kNotARecordManagerFile
                                                             : StatusOf(rc, db));
  }
  ParsedLayout parsed = ParseCreationLayout(layoutBytes);
  if (parsed.status != status::kSuccess) return fail(status::kNotARecordManagerFile);
  // The record table must have the columns the layout promises, and no
  // others: a damaged layout that still reads as one (a key fewer) must not
  // pass for the file's own.
  std::string probe = "SELECT pos, data";
  for (std::size_t k = 0; k < parsed.layout.keys.size(); ++k) probe += ", " + KeyColumn(k);
  probe += " FROM vur_record LIMIT 0";
  rc = sqlite3_prepare_v2(db, probe.c_str(), -1, &s, nullptr);
  sqlite3_finalize(s);
  if (rc != SQLITE_OK)
    return fail((rc & 0xFF) == SQLITE_ERROR ? status::kNotARecordManagerFile : StatusOf(rc, db));
  rc = sqlite3_prepare_v2(db, "SELECT * FROM vur_record LIMIT 0", -1, &s, nullptr);
  const int columns = rc == SQLITE_OK ? sqlite3_column_count(s) : 0;
  sqlite3_finalize(s);
  if (rc != SQLITE_OK) return fail(StatusOf(rc, db));
  if (columns != int(2 + parsed.layout.keys.size())) return fail(status::kIoError);
  // A write reported done is on the disk: each commit waits for the log to
  // reach it, so a power cut loses no finished write or transaction.
  if (!readOnly) Exec(db, "PRAGMA synchronous=FULL");
  Exec(db, "PRAGMA cache_size=-" + std::to_string(kCacheKibibytes));
  *store =
      std::make_unique<SqliteStore>(db, std::move(parsed.layout), stored->kind, std::move(owner));
  return status::kSuccess;
}

}  // namespace vur::recman
