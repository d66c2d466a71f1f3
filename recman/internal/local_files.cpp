// The data files on this machine. The files of one folder are tables of one
// SQLite database there, "Fitxers.db" (in WAL mode, with SQLite's
// "Fitxers.db-wal" and "Fitxers.db-shm" beside it, and "Fitxers.db.lck"
// keeping what was last verified), so that SQLite's own commit covers every
// file a transaction writes and one read snapshot sees them all. Each data
// file has a lock file named after it, "<file>.lck" (e.g. "FinquesH.dat.lck"),
// whose byte-range locks stand for the file being open and for its records.
//
// A file kept in a database of its own by earlier versions, at the file's
// path, is read (and written) in place until an open that may write has it
// alone; then it is copied into the folder's database in one transaction and
// removed. Its lock file stays the same, so the copy needs no other lock.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "recman/internal/lock_file.h"
#include "recman/internal/sqlite_database.h"
#include "recman/internal/storage.h"
#include "recman/internal/table_store.h"
#include "recman/record_manager.h"

namespace vur::recman {

std::unique_ptr<Storage> NewLocalStorage();

namespace {

constexpr const char* kFolderDatabase = "Fitxers.db";
// Marks a file's row in the folder's database, and says how it is laid out.
constexpr const char* kFormat = "vur-recman 4";

// Marks of the files of their own that earlier versions wrote. Every one
// keeps vur_file's columns in one order: id, format, the creation layout,
// owner salt, owner hash; the first format named the layout's column
// otherwise, so it is read by its place, never by its name.
constexpr const char* kEarlierFormats[] = {"vur-recman 3", "vur-recman 2", "vur-recman 1"};
constexpr int kLayoutColumn = 2;

constexpr const char* kCatalogue =
    "CREATE TABLE IF NOT EXISTS vur_file(id INTEGER PRIMARY KEY,"
    " name TEXT NOT NULL UNIQUE COLLATE NOCASE, format TEXT NOT NULL, layout BLOB NOT NULL,"
    " owner_salt BLOB, owner_hash BLOB, given INTEGER NOT NULL DEFAULT 0);";

// A file's path as its folder (with its last '/', or empty) and its name.
struct Place {
  std::string folder, name;
};
Place PlaceOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Names the folder's database keeps for itself, which no data file takes.
bool Reserved(const std::string& name) {
  const std::string lower = Lower(name);
  return lower.empty() || lower == "vur_file" || lower.rfind("sqlite_", 0) == 0 ||
         lower == Lower(kFolderDatabase);
}

// The lock file's device and inode: the same whatever path names the file.
std::string IdentityOf(const struct stat& lockInfo) {
  return std::to_string(lockInfo.st_dev) + ":" + std::to_string(lockInfo.st_ino);
}

// The smallest page on which a whole record row fits without overflow pages
// (a clustered row lives in an index b-tree, whose rows may take about a
// quarter of a page). The folder's database takes it from its first file.
int PageSizeFor(const FileLayout& layout) {
  std::size_t row = layout.recordLength + 24;
  for (const KeyDef& key : layout.keys) row += key.length + 4;
  for (int page = 4096; page < 65536; page *= 2)
    if (static_cast<std::size_t>((page - 12) * 64 / 255 - 23) >= row) return page;
  return 65536;
}

bool Writable(const std::string& path, const std::string& folder) {
  return ::access(path.c_str(), W_OK) == 0 &&
         ::access(folder.empty() ? "." : folder.c_str(), W_OK) == 0;
}

void SyncFolder(const std::string& folder) {
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

void RemoveFileOfItsOwn(const std::string& path) {
  // The log first: a log left without its file would be replayed into a
  // later one of the same name.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
  SyncFolder(PlaceOf(path).folder);
}

// A file's row in the folder's database.
struct FileRow {
  int64_t id = 0;
  std::string name, format, layout;
  std::optional<OwnerSeal> owner;
};

FileLocks::Result Convert(LockFile::Result r) {
  switch (r) {
    case LockFile::Result::kTaken:
      return FileLocks::Result::kTaken;
    case LockFile::Result::kHeldByOther:
      return FileLocks::Result::kHeldByOther;
    case LockFile::Result::kFailed:
      break;
  }
  return FileLocks::Result::kFailed;
}

class LocalLocks : public FileLocks {
 public:
  explicit LocalLocks(std::unique_ptr<LockFile> file) : file_(std::move(file)) {}
  Result LockOpen(bool exclusive) override {
    return Convert(file_->Lock(LockFile::kOpenByte, exclusive, false));
  }
  Result LockRecord(uint32_t position, bool wait) override {
    return Convert(file_->Lock(LockFile::RecordByte(position), true, wait));
  }
  void UnlockRecord(uint32_t position) override { file_->Unlock(LockFile::RecordByte(position)); }
  bool RecordHeldByOther(uint32_t position) override {
    return file_->HeldByOther(LockFile::RecordByte(position));
  }

 private:
  std::unique_ptr<LockFile> file_;  // closing it drops every lock
};

class LocalStorage : public Storage {
 public:
  int16_t Find(const std::string& path, std::string* identity) override {
    identity->clear();
    FileRow row;
    std::shared_ptr<SqliteDatabase> db;
    const Place place = PlaceOf(path);
    if (int16_t st = FindRow(place, &row, &db)) return st;
    if (row.id == 0) {
      struct stat info {};
      if (::stat(path.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? status::kFileNotFound : status::kAccessDenied;
      if (!S_ISREG(info.st_mode)) return status::kNotARecordManagerFile;
    }
    // Without a lock file nobody has the file open yet.
    struct stat lockInfo {};
    if (::lstat(LockPath(place, row).c_str(), &lockInfo) == 0 && S_ISREG(lockInfo.st_mode))
      *identity = IdentityOf(lockInfo);
    return status::kSuccess;
  }

  int16_t OpenLocks(const std::string& path, std::string* identity,
                    std::unique_ptr<FileLocks>* locks) override {
    FileRow row;
    std::shared_ptr<SqliteDatabase> db;
    const Place place = PlaceOf(path);
    if (int16_t st = FindRow(place, &row, &db)) return st;
    auto file = std::make_unique<LockFile>();
    const std::string lockPath = LockPath(place, row);
    if (const int error = file->Open(lockPath))
      return error == ENOSPC ? status::kDiskFull : status::kAccessDenied;
    struct stat lockInfo {};
    if (::stat(lockPath.c_str(), &lockInfo) != 0) return status::kIoError;
    *identity = IdentityOf(lockInfo);
    *locks = std::make_unique<LocalLocks>(std::move(file));
    return status::kSuccess;
  }

  int16_t OpenStore(const std::string& path, bool readOnly, std::unique_ptr<Store>* store,
                    bool* readOnlyStore) override {
    (void)readOnly;  // a file that cannot be written is read, whoever asks
    FileRow row;
    std::shared_ptr<SqliteDatabase> db;
    const Place place = PlaceOf(path);
    if (int16_t st = FindRow(place, &row, &db)) return st;
    if (row.id == 0) return OpenFileOfItsOwn(path, store, readOnlyStore);
    if (db->Damaged(row.name)) return status::kIoError;
    ParsedLayout parsed = ParseCreationLayout(row.layout);
    if (parsed.status != status::kSuccess || row.format != kFormat) return status::kIoError;
    if (int16_t st = ProbeColumns(*db, row.name, parsed.layout, true)) return st;
    *readOnlyStore = db->ReadOnly();
    *store = NewTableStore(TableBinding{db, row.name, row.id, true, StoredLayout::kClustered},
                           std::move(parsed.layout), row.owner);
    return status::kSuccess;
  }

  int16_t Create(const std::string& path, const FileLayout& layout, bool failIfExists,
                 const std::function<bool(const std::string&)>& openHere) override {
    const Place place = PlaceOf(path);
    if (Reserved(place.name)) return status::kCreateIoError;
    FileRow row;
    std::shared_ptr<SqliteDatabase> db;
    if (int16_t st = FindRow(place, &row, &db))
      return st == status::kDiskFull ? st : status::kCreateIoError;
    struct stat info {};
    const bool ofItsOwn = row.id == 0 && ::lstat(path.c_str(), &info) == 0;
    if (ofItsOwn && !S_ISREG(info.st_mode)) return status::kCreateIoError;
    if (failIfExists && (row.id != 0 || ofItsOwn)) return status::kFileExists;
    // Nobody, this engine included, may have the file open while it is made.
    const std::string lockPath = LockPath(place, row);
    struct stat lockInfo {};
    if (::lstat(lockPath.c_str(), &lockInfo) == 0 && openHere(IdentityOf(lockInfo)))
      return status::kFileInUse;
    LockFile lock;
    if (const int error = lock.Open(lockPath))
      return error == ENOSPC ? status::kDiskFull : status::kCreateIoError;
    switch (lock.Lock(LockFile::kOpenByte, true, false)) {
      case LockFile::Result::kTaken:
        break;
      case LockFile::Result::kHeldByOther:
        return status::kFileInUse;
      case LockFile::Result::kFailed:
        return status::kCreateIoError;
    }
    const std::string name = row.id != 0 ? row.name : place.name;
    if (!db) {
      if (int16_t st = FolderDatabase(place.folder, PageSizeFor(layout), &db))
        return st == status::kDiskFull ? st : status::kCreateIoError;
    }
    if (db->ReadOnly()) return status::kCreateIoError;
    if (inAll_) {
      if (int16_t st = db->BeginWrite())
        return st == status::kDiskFull ? st : status::kCreateIoError;
      joined_.push_back(db);
    }
    const int16_t st = db->Write([&]() -> int16_t {
      std::string sql = kCatalogue;
      if (row.id != 0)
        sql += "DROP TABLE " + QuoteName(row.name) +
               ";DELETE FROM vur_file WHERE id = " + std::to_string(row.id) + ";";
      sql += RecordTableSchema(layout, name, true) + RecordTableIndexes(layout, name);
      if (int16_t s = db->Status(Exec(db->Handle(), sql))) return s;
      return AddRow(*db, name, LayoutBytes(layout), std::nullopt, 0, nullptr);
    });
    if (st != status::kSuccess) return st == status::kDiskFull ? st : status::kCreateIoError;
    // The file of its own goes once its table is there for good.
    if (ofItsOwn) db->AfterCommit([path] { RemoveFileOfItsOwn(path); });
    return status::kSuccess;
  }

  // Files created from BeginAll on are made inside the write transaction
  // of their folder's database, which CommitAll or RollbackAll then ends
  // (unless the stores' own Commit ended it first).
  int16_t BeginAll() override {
    inAll_ = true;
    return status::kSuccess;
  }
  int16_t CommitAll() override { return EndAll(true); }
  int16_t RollbackAll() override { return EndAll(false); }

  int16_t HoldSnapshot() override {
    for (auto it = databases_.begin(); it != databases_.end();) {
      const std::shared_ptr<SqliteDatabase> db = it->second.lock();
      if (!db) {
        it = databases_.erase(it);
        continue;
      }
      if (int16_t st = db->HoldSnapshot()) {
        ReleaseSnapshot();
        return st;
      }
      ++it;
    }
    return status::kSuccess;
  }

  void ReleaseSnapshot() override {
    for (auto& [path, weak] : databases_)
      if (const std::shared_ptr<SqliteDatabase> db = weak.lock()) db->ReleaseSnapshot();
  }

 private:
  std::string LockPath(const Place& place, const FileRow& row) const {
    return place.folder + (row.id != 0 ? row.name : place.name) + ".lck";
  }

  // The database at path, opened once and shared while any store uses it.
  int16_t Database(const std::string& path, const SqliteDatabase::Options& options,
                   std::shared_ptr<SqliteDatabase>* out) {
    auto it = databases_.find(path);
    if (it != databases_.end()) {
      if ((*out = it->second.lock())) return status::kSuccess;
      databases_.erase(it);
    }
    if (int16_t st = SqliteDatabase::Open(path, options, out)) return st;
    databases_[path] = *out;
    return status::kSuccess;
  }

  // The folder's database, made when pageSize is not 0 and there is none.
  int16_t FolderDatabase(const std::string& folder, int pageSize,
                         std::shared_ptr<SqliteDatabase>* out) {
    const std::string path = folder + kFolderDatabase;
    SqliteDatabase::Options options;
    options.create = pageSize != 0;
    options.pageSize = pageSize != 0 ? pageSize : 4096;
    struct stat info {};
    const bool there = ::lstat(path.c_str(), &info) == 0;
    options.readOnly = there && !Writable(path, folder);
    std::shared_ptr<SqliteDatabase> open;
    if (auto it = databases_.find(path); it != databases_.end()) open = it->second.lock();
    if (open) {
      // The file removed or replaced under a connection still in use: what
      // this connection reads and writes is no longer the folder's.
      if (!there || !open->SameFile()) return status::kIoError;
      *out = std::move(open);
      return status::kSuccess;
    }
    // The folder's database is ours by its name: one SQLite no longer
    // knows as a database is a damaged one.
    if (int16_t st = Database(path, options, out))
      return st == status::kNotARecordManagerFile ? status::kIoError : st;
    SqliteDatabase* db = out->get();
    db->SetTablesToPlace([db] {
      std::vector<std::string> tables = {"vur_file"};
      sqlite3_stmt* s = nullptr;
      if (sqlite3_prepare_v2(db->Handle(), "SELECT name FROM vur_file", -1, &s, nullptr) ==
          SQLITE_OK)
        while (sqlite3_step(s) == SQLITE_ROW) {
          // A damaged list may hold a row without a name: nothing to place there.
          if (const unsigned char* name = sqlite3_column_text(s, 0))
            tables.emplace_back(reinterpret_cast<const char*>(name));
        }
      sqlite3_finalize(s);
      return tables;
    });
    if (int16_t st = db->Reverify()) {
      out->reset();
      return st;
    }
    return status::kSuccess;
  }

  // The row of the file named by place in its folder's database; row->id 0
  // when there is none (no database, or no such table in it).
  int16_t FindRow(const Place& place, FileRow* row, std::shared_ptr<SqliteDatabase>* db) {
    *row = FileRow{};
    if (Reserved(place.name)) return status::kSuccess;
    struct stat info {};
    const std::string path = place.folder + kFolderDatabase;
    if (::lstat(path.c_str(), &info) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return status::kSuccess;
      return status::kAccessDenied;
    }
    if (int16_t st = FolderDatabase(place.folder, 0, db)) return st;
    if ((*db)->Damaged("vur_file")) return status::kIoError;
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2((*db)->Handle(),
                                "SELECT id, name, format, layout, owner_salt, owner_hash"
                                " FROM vur_file WHERE name = ?1",
                                -1, &s, nullptr);
    // A database made but not yet holding a file has no list of files; a
    // list that is there but cannot be read as one (its schema text changed
    // keeps every structure rule) is damaged.
    if (rc != SQLITE_OK) {
      sqlite3_finalize(s);
      if ((rc & 0xFF) != SQLITE_ERROR) return (*db)->Status(rc);
      bool listThere = false;
      if (int16_t st = TableThere(**db, "vur_file", &listThere)) return st;
      return listThere ? status::kIoError : status::kSuccess;
    }
    sqlite3_bind_text(s, 1, place.name.data(), static_cast<int>(place.name.size()),
                      SQLITE_TRANSIENT);
    rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
      row->id = sqlite3_column_int64(s, 0);
      const unsigned char* name = sqlite3_column_text(s, 1);
      const unsigned char* format = sqlite3_column_text(s, 2);
      row->name = name ? reinterpret_cast<const char*>(name) : "";
      row->format = format ? reinterpret_cast<const char*>(format) : "";
      row->layout.assign(ColumnBlob(s, 3));
      // A password hash has no salt of its own; an earlier seal has both.
      if (sqlite3_column_type(s, 5) == SQLITE_BLOB)
        row->owner = OwnerSeal{std::string(ColumnBlob(s, 4)), std::string(ColumnBlob(s, 5))};
      if (row->name.empty()) row->id = 0;
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return (*db)->Status(rc);
    // A file's table without its row in the list: the list is damaged (a
    // changed byte of a name keeps every structure rule), never a file to
    // make again.
    if (row->id == 0) {
      bool tableThere = false;
      if (int16_t st = TableThere(**db, place.name, &tableThere)) return st;
      if (tableThere) return status::kIoError;
    }
    return status::kSuccess;
  }

  // Whether the database has a table of that name.
  static int16_t TableThere(SqliteDatabase& db, const std::string& name, bool* there) {
    *there = false;
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db.Handle(),
                                "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1",
                                -1, &s, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_bind_text(s, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      rc = sqlite3_step(s);
    }
    sqlite3_finalize(s);
    if (rc == SQLITE_ROW) *there = true;
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? status::kSuccess : db.Status(rc);
  }

  static int16_t AddRow(SqliteDatabase& db, const std::string& name, const std::string& layout,
                        const std::optional<OwnerSeal>& owner, uint32_t given, int64_t* id) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db.Handle(),
                                "INSERT INTO vur_file(name, format, layout, owner_salt,"
                                " owner_hash, given) VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
                                -1, &s, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_bind_text(s, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(s, 2, kFormat, -1, SQLITE_STATIC);
      BindBlob(s, 3, layout);
      if (owner) {
        if (!owner->salt.empty()) BindBlob(s, 4, owner->salt);
        BindBlob(s, 5, owner->hash);
      }
      sqlite3_bind_int64(s, 6, given);
      rc = sqlite3_step(s);
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) return db.Status(rc == SQLITE_OK ? SQLITE_ERROR : rc);
    if (id) *id = sqlite3_last_insert_rowid(db.Handle());
    return status::kSuccess;
  }

  // The record table must have the columns the layout promises, and no
  // others: a damaged layout that still reads as one (a key fewer) must not
  // pass for the file's own.
  static int16_t ProbeColumns(SqliteDatabase& db, const std::string& table,
                              const FileLayout& layout, bool checked) {
    std::string probe = "SELECT pos, data";
    for (std::size_t k = 0; k < layout.keys.size(); ++k) probe += ", k" + std::to_string(k);
    if (checked) probe += ", sum";
    probe += " FROM " + QuoteName(table) + " LIMIT 0";
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db.Handle(), probe.c_str(), -1, &s, nullptr);
    sqlite3_finalize(s);
    if (rc != SQLITE_OK) return (rc & 0xFF) == SQLITE_ERROR ? status::kIoError : db.Status(rc);
    rc = sqlite3_prepare_v2(db.Handle(), ("SELECT * FROM " + QuoteName(table) + " LIMIT 0").c_str(),
                            -1, &s, nullptr);
    const int columns = rc == SQLITE_OK ? sqlite3_column_count(s) : 0;
    sqlite3_finalize(s);
    if (rc != SQLITE_OK) return db.Status(rc);
    if (columns != int(2 + layout.keys.size() + (checked ? 1 : 0))) return status::kIoError;
    return status::kSuccess;
  }

  // A file kept in a database of its own by an earlier version.
  int16_t OpenFileOfItsOwn(const std::string& path, std::unique_ptr<Store>* store,
                           bool* readOnlyStore) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
      return errno == ENOENT || errno == ENOTDIR ? status::kFileNotFound : status::kAccessDenied;
    if (!S_ISREG(info.st_mode)) return status::kNotARecordManagerFile;
    if (::access(path.c_str(), R_OK) != 0) return status::kAccessDenied;
    const Place place = PlaceOf(path);
    SqliteDatabase::Options options;
    options.readOnly = !Writable(path, place.folder);
    std::shared_ptr<SqliteDatabase> db;
    if (int16_t st = Database(path, options, &db)) return st;
    // The mark first: it says where the rest is kept. A database without our
    // table (an empty file is one), or no database at all, is not a data file;
    // a full disk, a damaged page or an I/O error say so with their own status.
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db->Handle(), "SELECT * FROM vur_file", -1, &s, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(s);
    std::string format, layoutBytes;
    std::optional<OwnerSeal> owner;
    if (rc == SQLITE_ROW && sqlite3_column_count(s) > kLayoutColumn + 2) {
      const unsigned char* text = sqlite3_column_text(s, 1);
      format = text ? reinterpret_cast<const char*>(text) : "";
      layoutBytes.assign(ColumnBlob(s, kLayoutColumn));
      if (sqlite3_column_type(s, kLayoutColumn + 2) == SQLITE_BLOB)
        owner = OwnerSeal{std::string(ColumnBlob(s, kLayoutColumn + 1)),
                          std::string(ColumnBlob(s, kLayoutColumn + 2))};
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_ROW) {
      const int primary = rc & 0xFF;
      if (rc == SQLITE_DONE || primary == SQLITE_ERROR || primary == SQLITE_NOTADB)
        return status::kNotARecordManagerFile;
      return db->Status(rc);
    }
    bool known = false;
    for (const char* mark : kEarlierFormats) known = known || format == mark;
    if (!known) return status::kNotARecordManagerFile;
    ParsedLayout parsed = ParseCreationLayout(layoutBytes);
    if (parsed.status != status::kSuccess) return status::kNotARecordManagerFile;
    if (int16_t st = ProbeColumns(*db, "vur_record", parsed.layout, false)) return st;
    db->SetTablesToPlace({});
    if (int16_t st = db->Reverify()) return st;
    if (db->DamagedAnywhere()) return status::kIoError;
    *readOnlyStore = db->ReadOnly();
    *store = NewTableStore(TableBinding{db, "vur_record", 0, false, StoredLayout::kEarlier},
                           std::move(parsed.layout), std::move(owner),
                           [this, path](TableStore& from) { return Copy(path, from); });
    return status::kSuccess;
  }

  // Copies a file of its own into its folder's database in one transaction
  // (the caller has the file alone), points the store at the copy and
  // removes the file. Cut short, the file stays as it was.
  int16_t Copy(const std::string& path, TableStore& from) {
    const Place place = PlaceOf(path);
    if (Reserved(place.name)) return status::kInvalidOperation;
    const FileLayout& layout = from.Layout();
    std::shared_ptr<SqliteDatabase> db;
    if (int16_t st = FolderDatabase(place.folder, PageSizeFor(layout), &db)) return st;
    if (db->ReadOnly()) return status::kAccessDenied;
    uint32_t given = 0;
    if (int16_t st = from.HighestGiven(&given)) return st;
    int64_t id = 0;
    std::unique_ptr<TableStore> to;
    int16_t st = db->Write([&]() -> int16_t {
      // Indexes after the rows: building them from sorted rows is faster.
      std::string sql = std::string(kCatalogue) + RecordTableSchema(layout, place.name, true);
      if (int16_t s = db->Status(Exec(db->Handle(), sql))) return s;
      if (int16_t s = AddRow(*db, place.name, LayoutBytes(layout), from.Owner(), given, &id))
        return s;
      to = NewTableStore(TableBinding{db, place.name, id, true, StoredLayout::kClustered}, layout,
                         from.Owner());
      // Every record as a walk checks it, at its position.
      std::unique_ptr<StoreCursor> cursor = from.NewCursor(0);
      std::vector<std::string> forms(layout.keys.size());
      int16_t r = cursor->Seek(Seek::kFirst);
      for (; r == status::kSuccess; r = cursor->Step()) {
        for (std::size_t k = 0; k < layout.keys.size(); ++k)
          CollatingFormOfRecord(layout, layout.keys[k], cursor->Data(), forms[k]);
        if (int16_t s = to->InsertAt(cursor->Position(), cursor->Data(), forms)) return s;
      }
      if (r != status::kEndOfFile) return r;
      return db->Status(Exec(db->Handle(), RecordTableIndexes(layout, place.name)));
    });
    to.reset();
    if (st != status::kSuccess) return st;
    from.Rebind(TableBinding{db, place.name, id, true, StoredLayout::kClustered});
    databases_.erase(path);  // the file's own connection closed with the rebinding
    RemoveFileOfItsOwn(path);
    return status::kSuccess;
  }

  int16_t EndAll(bool commit) {
    int16_t result = status::kSuccess;
    for (const std::shared_ptr<SqliteDatabase>& db : joined_) {
      const int16_t st = commit && result == status::kSuccess ? db->Commit() : db->Rollback();
      if (result == status::kSuccess) result = st;
    }
    joined_.clear();
    inAll_ = false;
    return result;
  }

  std::map<std::string, std::weak_ptr<SqliteDatabase>> databases_;  // by path
  bool inAll_ = false;
  std::vector<std::shared_ptr<SqliteDatabase>> joined_;  // written by a Create inside
};

}  // namespace

std::unique_ptr<Storage> NewLocalStorage() {
  return std::make_unique<LocalStorage>();
}

}  // namespace vur::recman
