/*
 * Keeps record-manager data files in SQLite. Each file has two tables: vur_file holds one row with
 * the format mark, the creation layout and the owner seal, and vur_record holds records by pos
 * with one indexed collated BLOB column per key. CreateSqliteStore builds a new file under a
 * temporary name and renames it over the path, and OpenSqliteStore checks the mark, the layout and
 * the record columns before handing the connection to SqliteStore. SqliteStore and its cursors
 * prepare their statements on first use and then reuse them. Cursors register with their store, so
 * every write and every new Seek resets the other cursors' statements and ends their reads.
 */
#include "recman/sqlite_store.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "recman/record_manager.h"

namespace vur::recman {
namespace {

// Marks a database as one of this engine's data files, and how it is laid
// out. Files of earlier marks are still read.
constexpr const char* kFormat = "vur-recman 2";

// Where each mark keeps the creation layout.
struct StoredFormat {
  const char* mark;
  const char* layoutColumn;
};
// Searched in order by FormatOf; the first entry is the mark new files get, and the rest are older
// marks that can still be opened.
constexpr StoredFormat kFormats[] = {
    {"vur-recman 2", "layout"},
    {"vur-recman 1", "spec"},
};

// A linear scan. An unknown mark gives nullptr, which OpenSqliteStore reports as not a
// record-manager file.
const StoredFormat* FormatOf(std::string_view mark) {
  for (const StoredFormat& f : kFormats)
    if (mark == f.mark) return &f;
  return nullptr;
}

// Record-manager status for an SQLite result code.
int16_t StatusOf(int rc) {
  // Masking keeps only the primary code, so an extended code such as 2067 (a UNIQUE constraint)
  // becomes 19, SQLITE_CONSTRAINT, and reports a duplicate key.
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
    default:
      return status::kIoError;
  }
}

// Owns one prepared statement and can be moved but not copied. The statement is finalised when the
// object dies or is prepared again, and a null statement may be finalised harmlessly.
class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }
  // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and reused many times.
  int Prepare(sqlite3* db, const std::string& sql) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    return sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  }
  sqlite3_stmt* get() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// An empty view may have a null data pointer, and sqlite3_bind_blob treats that as NULL, which the
// NOT NULL columns reject. A zero-length zeroblob keeps the value an empty BLOB. SQLITE_TRANSIENT
// makes SQLite copy the bytes, so the caller's buffer may go away at once.
void BindBlob(sqlite3_stmt* s, int index, std::string_view bytes) {
  if (bytes.empty()) {
    sqlite3_bind_zeroblob(s, index, 0);
  } else {
    sqlite3_bind_blob(s, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  }
}

// SQLite gives a null pointer for NULL and for zero-length values, and both become an empty view.
// The view points into SQLite's memory and lasts only until the statement is stepped again or
// reset.
std::string_view ColumnBlob(sqlite3_stmt* s, int column) {
  const void* p = sqlite3_column_blob(s, column);
  const int n = sqlite3_column_bytes(s, column);
  return p ? std::string_view(static_cast<const char*>(p), static_cast<std::size_t>(n))
           : std::string_view();
}

// Key 3 becomes the column name "k3".
std::string KeyColumn(int key) {
  std::string column = std::to_string(key);
  column.insert(column.begin(), 'k');
  return column;
}

class SqliteStore;

// Walks one key's column. It keeps one statement per Seek kind, indexed by the enum's value, and
// active_ points at the one that is running.
class SqliteCursor : public StoreCursor {
 public:
  SqliteCursor(SqliteStore& store, int key);
  ~SqliteCursor() override;
  int16_t Seek(recman::Seek how, std::string_view collated, uint32_t position) override;
  int16_t Step() override;
  bool Live() const override { return onRow_; }
  // Reads the pos column of the current row, so it is meaningful only while Live() is true.
  uint32_t Position() const override {
    return static_cast<uint32_t>(sqlite3_column_int64(active_, 0));
  }
  std::string_view Data() const override { return ColumnBlob(active_, 1); }
  std::string_view Collated() const override { return ColumnBlob(active_, 2); }
  // Ends the walk and with it the read snapshot it holds.
  void Release() {
    if (active_) sqlite3_reset(active_);
    active_ = nullptr;
    onRow_ = false;
  }

 private:
  int16_t StepActive();

  SqliteStore& store_;
  int key_;
  std::array<Statement, 8> statements_;
  sqlite3_stmt* active_ = nullptr;
  bool onRow_ = false;
};

class SqliteStore : public Store {
 public:
  SqliteStore(sqlite3* db, FileLayout layout, std::optional<OwnerSeal> owner)
      : db_(db), parsed_(std::move(layout)), owner_(std::move(owner)) {}
  // Cursors are released first, so that no statement is left in the middle of a step when the
  // connection is closed.
  ~SqliteStore() override {
    for (SqliteCursor* c : cursors_) c->Release();
    // Statements are finalised after this body; the connection closes with the last.
    sqlite3_close_v2(db_);
  }

  const FileLayout& Layout() const override { return parsed_; }
  // The cursor keeps a reference to this store and unregisters itself in its destructor, so it
  // must be destroyed before the store.
  std::unique_ptr<StoreCursor> NewCursor(int key) override {
    return std::make_unique<SqliteCursor>(*this, key);
  }
  int16_t Fetch(uint32_t position, std::string* data) override;
  int16_t Insert(std::string_view data, const std::vector<std::string>& collated,
                 uint32_t* position) override;
  int16_t Update(uint32_t position, std::string_view data,
                 const std::vector<std::string>& collated) override;
  int16_t Delete(uint32_t position) override;
  int16_t Count(uint32_t* records, std::vector<uint32_t>* distinctPerKey) override;
  std::optional<OwnerSeal> Owner() const override { return owner_; }
  int16_t SetOwner(const std::optional<OwnerSeal>& seal) override;

  sqlite3* db() const { return db_; }
  void Register(SqliteCursor* c) { cursors_.push_back(c); }
  void Unregister(SqliteCursor* c) { std::erase(cursors_, c); }
  // A new seek starts a fresh read of the file: walks of other cursors end, so
  // no stale snapshot outlives the walk that uses it.
  void ReleaseCursors(const SqliteCursor* except) {
    for (SqliteCursor* c : cursors_)
      if (c != except) c->Release();
  }
  int16_t Run(Statement& s);
  // Prepares only once. A statement that already exists is used as it is and sql is ignored, so
  // each Statement must always be given the same text.
  int16_t Prepare(Statement& s, const std::string& sql) {
    return s ? status::kSuccess : StatusOf(s.Prepare(db_, sql));
  }

 private:
  int16_t Write(Statement& s);

  sqlite3* db_;
  FileLayout parsed_;
  std::optional<OwnerSeal> owner_;
  // Cursors that are not owned here. They are added and removed by the SqliteCursor constructor
  // and destructor.
  std::vector<SqliteCursor*> cursors_;
  // Each of these is prepared on first use by the method that needs it.
  Statement fetch_, insert_, update_, delete_, setOwner_, dataVersion_, countRecords_;
  std::vector<Statement> countDistinct_;
  // Counts are cached until this or another connection changes the file.
  uint64_t localWrites_ = 0;
  bool countsValid_ = false;
  // The data_version and localWrites_ values at the last count. A change in either makes records_
  // and distinct_ stale.
  int64_t countedVersion_ = 0;
  uint64_t countedWrites_ = 0;
  uint32_t records_ = 0;
  std::vector<uint32_t> distinct_;
};

SqliteCursor::SqliteCursor(SqliteStore& store, int key) : store_(store), key_(key) {
  store_.Register(this);
}

SqliteCursor::~SqliteCursor() {
  Release();
  store_.Unregister(this);
}

// Ending the other cursors' reads first means the new walk sees the latest committed data. For key
// 1 with kGreaterOrEqual, the SQL built is "SELECT pos, data, k1 FROM vur_record WHERE k1 >= ?1
// ORDER BY k1, pos". SQLite compares BLOBs bytewise, and equal forms are ordered by position.
int16_t SqliteCursor::Seek(recman::Seek how, std::string_view collated, uint32_t position) {
  store_.ReleaseCursors(this);
  Release();
  Statement& s = statements_[static_cast<std::size_t>(how)];
  if (!s) {
    const std::string k = KeyColumn(key_);
    const std::string asc = " ORDER BY " + k + ", pos";
    const std::string desc = " ORDER BY " + k + " DESC, pos DESC";
    std::string sql = "SELECT pos, data, " + k + " FROM vur_record";
    switch (how) {
      case Seek::kFirst:
        sql += asc;
        break;
      case Seek::kLast:
        sql += desc;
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
      case Seek::kAfter:
        // A row-value comparison. With entries (b,5) and (b,7), kAfter from (b,5) starts at (b,7),
        // so a walk can resume just past a duplicate it has already returned.
        sql += " WHERE (" + k + ", pos) > (?1, ?2)" + asc;
        break;
      case Seek::kBefore:
        sql += " WHERE (" + k + ", pos) < (?1, ?2)" + desc;
        break;
    }
    if (int16_t st = store_.Prepare(s, sql)) return st;
  }
  active_ = s.get();
  // kFirst and kLast have no parameters. For the other kinds, binding again replaces the values
  // left from the last seek, because a reset does not clear bindings.
  if (how != Seek::kFirst && how != Seek::kLast) BindBlob(active_, 1, collated);
  if (how == Seek::kAfter || how == Seek::kBefore)
    sqlite3_bind_int64(active_, 2, static_cast<sqlite3_int64>(position));
  return StepActive();
}

// Continues in the direction that the Seek's ORDER BY fixed. Once a walk has ended or been
// released, it returns end of file without touching any statement.
int16_t SqliteCursor::Step() {
  if (!onRow_) return status::kEndOfFile;
  return StepActive();
}

// Any result other than a row releases the cursor, so Live() is false after the end of the walk
// and after an error alike.
int16_t SqliteCursor::StepActive() {
  const int rc = sqlite3_step(active_);
  if (rc == SQLITE_ROW) {
    onRow_ = true;
    return status::kSuccess;
  }
  Release();
  return rc == SQLITE_DONE ? status::kEndOfFile : StatusOf(rc);
}

// Resetting and clearing bindings after every step means the next use starts fresh, with any
// parameter it leaves unbound set to NULL. SQLITE_DONE from a write maps to success.
int16_t SqliteStore::Run(Statement& s) {
  const int rc = sqlite3_step(s.get());
  sqlite3_reset(s.get());
  sqlite3_clear_bindings(s.get());
  return StatusOf(rc);
}

// localWrites_ goes up whether or not the write succeeded, so Count recounts after any attempt.
int16_t SqliteStore::Write(Statement& s) {
  // A connection cannot write while it reads an older snapshot.
  ReleaseCursors(nullptr);
  const int16_t st = Run(s);
  ++localWrites_;
  return st;
}

// The BLOB must be copied before the reset, because the reset frees the memory ColumnBlob points
// into. Having no row at the position is SQLITE_DONE, which is reported as kInvalidRecordAddress.
int16_t SqliteStore::Fetch(uint32_t position, std::string* data) {
  if (int16_t st = Prepare(fetch_, "SELECT data FROM vur_record WHERE pos = ?1")) return st;
  sqlite3_bind_int64(fetch_.get(), 1, position);
  const int rc = sqlite3_step(fetch_.get());
  int16_t st = status::kSuccess;
  if (rc == SQLITE_ROW) {
    data->assign(ColumnBlob(fetch_.get(), 0));
  } else {
    st = rc == SQLITE_DONE ? status::kInvalidRecordAddress : StatusOf(rc);
  }
  sqlite3_reset(fetch_.get());
  return st;
}

// The SQL follows the layout's key count. With two keys it is "INSERT INTO vur_record(data, k0,
// k1) VALUES(?1, ?2, ?3)", and collated[k] goes to parameter k+2.
int16_t SqliteStore::Insert(std::string_view data, const std::vector<std::string>& collated,
                            uint32_t* position) {
  if (!insert_) {
    std::string columns = "data", values = "?1";
    for (std::size_t k = 0; k < parsed_.keys.size(); ++k) {
      columns += ", " + KeyColumn(static_cast<int>(k));
      values += ", ?" + std::to_string(k + 2);
    }
    const std::string sql = "INSERT INTO vur_record(" + columns + ") VALUES(" + values + ")";
    if (int16_t st = Prepare(insert_, sql)) return st;
  }
  BindBlob(insert_.get(), 1, data);
  for (std::size_t k = 0; k < collated.size(); ++k)
    BindBlob(insert_.get(), static_cast<int>(k + 2), collated[k]);
  const int16_t st = Write(insert_);
  // pos is INTEGER PRIMARY KEY and so is the rowid, which means the last inserted rowid is the new
  // record's position.
  if (st == status::kSuccess) *position = static_cast<uint32_t>(sqlite3_last_insert_rowid(db_));
  return st;
}

// With two keys the SQL is "UPDATE vur_record SET data = ?1, k0 = ?2, k1 = ?3 WHERE pos = ?4". A
// statement that succeeds but changes no rows means there is no record at that position.
int16_t SqliteStore::Update(uint32_t position, std::string_view data,
                            const std::vector<std::string>& collated) {
  if (!update_) {
    std::string sql = "UPDATE vur_record SET data = ?1";
    for (std::size_t k = 0; k < parsed_.keys.size(); ++k)
      sql += ", " + KeyColumn(static_cast<int>(k)) + " = ?" + std::to_string(k + 2);
    sql += " WHERE pos = ?" + std::to_string(parsed_.keys.size() + 2);
    if (int16_t st = Prepare(update_, sql)) return st;
  }
  BindBlob(update_.get(), 1, data);
  for (std::size_t k = 0; k < collated.size(); ++k)
    BindBlob(update_.get(), static_cast<int>(k + 2), collated[k]);
  sqlite3_bind_int64(update_.get(), static_cast<int>(parsed_.keys.size() + 2), position);
  const int16_t st = Write(update_);
  if (st == status::kSuccess && sqlite3_changes(db_) == 0) return status::kInvalidRecordAddress;
  return st;
}

// As in Update, zero changed rows means no record lived at the position.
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
  if (!countsValid_ || version != countedVersion_ || localWrites_ != countedWrites_) {
    if (int16_t st = Prepare(countRecords_, "SELECT count(*) FROM vur_record")) return st;
    countDistinct_.resize(parsed_.keys.size());
    auto countOf = [](Statement& s, uint32_t* out) {
      const int rc = sqlite3_step(s.get());
      if (rc == SQLITE_ROW) *out = static_cast<uint32_t>(sqlite3_column_int64(s.get(), 0));
      sqlite3_reset(s.get());
      return rc == SQLITE_ROW ? status::kSuccess : StatusOf(rc);
    };
    if (int16_t st = countOf(countRecords_, &records_)) return st;
    distinct_.assign(parsed_.keys.size(), records_);
    for (std::size_t k = 0; k < parsed_.keys.size(); ++k) {
      if (!parsed_.keys[k].duplicates) continue;
      const std::string col = KeyColumn(static_cast<int>(k));
      const std::string sql =
          "SELECT count(*) FROM (SELECT 1 FROM vur_record GROUP BY " + col + ")";
      if (int16_t st = Prepare(countDistinct_[k], sql)) return st;
      if (int16_t st = countOf(countDistinct_[k], &distinct_[k])) return st;
    }
    countsValid_ = true;
    countedVersion_ = version;
    countedWrites_ = localWrites_;
  }
  *records = records_;
  *distinctPerKey = distinct_;
  return status::kSuccess;
}

// An empty seal leaves both parameters unbound, and the cached owner_ changes only after the row
// has been written.
int16_t SqliteStore::SetOwner(const std::optional<OwnerSeal>& seal) {
  if (int16_t st =
          Prepare(setOwner_, "UPDATE vur_file SET owner_salt = ?1, owner_hash = ?2 WHERE id = 1"))
    return st;
  if (seal) {
    BindBlob(setOwner_.get(), 1, seal->salt);
    BindBlob(setOwner_.get(), 2, seal->hash);
  }  // unbound parameters are NULL: no owner
  const int16_t st = Write(setOwner_);
  if (st == status::kSuccess) owner_ = seal;
  return st;
}

// Runs a script of several statements with no row callback.
int Exec(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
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

// The temporary name adds the process id, so "data.vur" becomes "data.vur.new4321". Creators in
// different processes therefore build separate files, and the rename swaps in a file that is
// already complete. Leftover temporary files and their side files are removed first.
int16_t CreateSqliteStore(const std::string& path, const FileLayout& layout) {
  const std::string temp = path + ".new" + std::to_string(::getpid());
  auto removeTemp = [&] {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((temp + suffix).c_str());
  };
  removeTemp();
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(
      temp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  // With one unique key the script creates vur_record(pos INTEGER PRIMARY KEY, data BLOB NOT NULL,
  // k0 BLOB NOT NULL) and then CREATE UNIQUE INDEX vur_key0 on k0.
  std::string schema =
      "BEGIN;"
      "CREATE TABLE vur_file(id INTEGER PRIMARY KEY CHECK (id = 1), format TEXT NOT NULL,"
      " layout BLOB NOT NULL, owner_salt BLOB, owner_hash BLOB);"
      "CREATE TABLE vur_record(pos INTEGER PRIMARY KEY, data BLOB NOT NULL";
  for (std::size_t k = 0; k < layout.keys.size(); ++k)
    schema += ", " + KeyColumn(static_cast<int>(k)) + " BLOB NOT NULL";
  schema += ");";
  for (std::size_t k = 0; k < layout.keys.size(); ++k) {
    const std::string col = KeyColumn(static_cast<int>(k));
    // Index entries end with the position, so duplicates keep insertion order.
    schema += std::string("CREATE ") + (layout.keys[k].duplicates ? "" : "UNIQUE ") +
              "INDEX vur_key" + std::to_string(k) + " ON vur_record(" + col + ");";
  }
  schema += "INSERT INTO vur_file(id, format, layout) VALUES(1, ?1, ?2);";
  // The journal mode is set before BEGIN, because SQLite cannot change it while a transaction is
  // open.
  if (rc == SQLITE_OK) rc = Exec(db, "PRAGMA journal_mode=WAL");
  if (rc == SQLITE_OK) {
    // The last statement needs bound values: run the script up to it, then it.
    const std::size_t cut = schema.rfind("INSERT INTO vur_file");
    rc = Exec(db, schema.substr(0, cut));
    sqlite3_stmt* s = nullptr;
    if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db, schema.c_str() + cut, -1, &s, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_bind_text(s, 1, kFormat, -1, SQLITE_STATIC);
      BindBlob(s, 2, LayoutBytes(layout));
      rc = sqlite3_step(s) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
    }
    sqlite3_finalize(s);
    if (rc == SQLITE_OK) rc = Exec(db, "COMMIT");
  }
  // A failed close also counts as a failed create. If the open failed, this still frees the handle
  // that sqlite3_open_v2 returned.
  if (sqlite3_close(db) != SQLITE_OK) rc = SQLITE_ERROR;
  if (rc != SQLITE_OK) {
    removeTemp();
    return status::kCreateIoError;
  }
  // A write-ahead log left by the file being replaced must never be replayed
  // into the new one.
  ::unlink((path + "-wal").c_str());
  ::unlink((path + "-shm").c_str());
  // Closing the last connection first lets the WAL-mode content be checkpointed into the temporary
  // file, so the rename moves one whole database.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    removeTemp();
    return status::kCreateIoError;
  }
  return status::kSuccess;
}

// stat comes before SQLite so that a missing path (12) can be told apart from a denied one (46),
// and so that directories and devices are rejected. For a writable open, the access check matters
// because SQLite would fall back to read-only on a write-protected file.
int16_t OpenSqliteStore(const std::string& path, bool readOnly, std::unique_ptr<Store>* store) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return errno == ENOENT || errno == ENOTDIR ? status::kFileNotFound : status::kAccessDenied;
  if (!S_ISREG(info.st_mode)) return status::kNotARecordManagerFile;
  if (::access(path.c_str(), readOnly ? R_OK : R_OK | W_OK) != 0) return status::kAccessDenied;
  sqlite3* db = nullptr;
  const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close(db);
    return status::kIoError;
  }
  // Waits up to 10000 ms for a lock before giving SQLITE_BUSY, which maps to kFileInUse.
  sqlite3_busy_timeout(db, 10000);
  sqlite3_extended_result_codes(db, 0);
  auto fail = [&](int16_t st) {
    sqlite3_close(db);
    return st;
  };
  sqlite3_stmt* s = nullptr;
  // The mark first: it says where the rest is kept.
  std::string format = ReadFormat(db, &rc);
  // A SQLITE_DONE from an empty vur_file maps to kSuccess and is rejected here. Busy, locked and
  // permission statuses are passed through.
  if (rc != SQLITE_ROW) {
    const int16_t st = StatusOf(rc);
    // A missing table, a database that is not one: either way not our file.
    return fail(st == status::kIoError || st == status::kSuccess ? status::kNotARecordManagerFile
                                                                 : st);
  }
  // The mark picks the column to read, so "vur-recman 1" files have their layout read from spec.
  const StoredFormat* stored = FormatOf(format);
  if (!stored) return fail(status::kNotARecordManagerFile);
  const std::string query =
      std::string("SELECT ") + stored->layoutColumn + ", owner_salt, owner_hash FROM vur_file";
  rc = sqlite3_prepare_v2(db, query.c_str(), -1, &s, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(s);
  std::string layoutBytes;
  std::optional<OwnerSeal> owner;
  if (rc == SQLITE_ROW) {
    layoutBytes.assign(ColumnBlob(s, 0));
    // A password hash has no salt of its own; an earlier seal has both.
    if (sqlite3_column_type(s, 2) == SQLITE_BLOB)
      owner = OwnerSeal{std::string(ColumnBlob(s, 1)), std::string(ColumnBlob(s, 2))};
  }
  sqlite3_finalize(s);
  if (rc != SQLITE_ROW) return fail(status::kNotARecordManagerFile);
  ParsedLayout parsed = ParseCreationLayout(layoutBytes);
  if (parsed.status != status::kSuccess) return fail(status::kNotARecordManagerFile);
  // The record table must have the columns the layout promises.
  std::string probe = "SELECT pos, data";
  for (std::size_t k = 0; k < parsed.layout.keys.size(); ++k)
    probe += ", " + KeyColumn(static_cast<int>(k));
  probe += " FROM vur_record LIMIT 0";
  // With LIMIT 0 nothing is read, but the prepare fails if any named column is missing. A layout
  // with two keys probes "SELECT pos, data, k0, k1 FROM vur_record LIMIT 0".
  rc = sqlite3_prepare_v2(db, probe.c_str(), -1, &s, nullptr);
  sqlite3_finalize(s);
  if (rc != SQLITE_OK) return fail(status::kNotARecordManagerFile);
  // In WAL mode, NORMAL skips the sync on each commit. Its result is ignored, so a failure here
  // does not stop the open.
  if (!readOnly) Exec(db, "PRAGMA synchronous=NORMAL");
  *store = std::make_unique<SqliteStore>(db, std::move(parsed.layout), std::move(owner));
  return status::kSuccess;
}

}  // namespace vur::recman
