#include "recman/internal/sqlite_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "recman/record_manager.h"

namespace vur::recman {
namespace {

// How long a write waits for another process's write to end.
constexpr int kBusyMilliseconds = 10000;
// Page cache per connection (negative: kibibytes), taken as pages are read.
// Small and fixed, so a program's memory does not grow with the files it
// reads; pages beyond it come from the system's own file cache. Memory-mapped
// reading is left off: a disk error or another program cutting a file short
// would end the process instead of answering 2.
constexpr int kCacheKibibytes = 4096;
// What the log keeps of its size once a checkpoint has emptied it.
constexpr int kLogLimitBytes = 4 << 20;

// The verified state in "<database>.lck": a fixed-size text at its start
// (the lock bytes that file may also carry are locks, not contents).
constexpr std::size_t kStampBytes = 128;
constexpr const char* kStampMark = "vur-verified";

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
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

// The rows of a check: "ok" alone when SQLite found nothing.
int CheckSays(sqlite3* db, const std::string& sql, bool* sound) {
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
  int rows = 0;
  bool ok = false;
  while (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(s, 0);
    ok = ++rows == 1 && text && std::strcmp(reinterpret_cast<const char*>(text), "ok") == 0;
    rc = SQLITE_OK;
  }
  sqlite3_finalize(s);
  if (rc == SQLITE_DONE) rc = SQLITE_OK;
  *sound = ok && rows == 1;
  return rc;
}

}  // namespace

int16_t SqliteStatus(int rc, sqlite3* db) {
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

int Exec(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

std::string QuoteName(std::string_view name) {
  std::string quoted = "\"";
  for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

int16_t SqliteDatabase::Open(const std::string& path, const Options& options,
                             std::shared_ptr<SqliteDatabase>* out) {
  struct stat info {};
  bool made = false;
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno != ENOENT || !options.create)
      return errno == ENOENT || errno == ENOTDIR ? status::kFileNotFound : status::kAccessDenied;
    // Made by hand so that it follows the umask (SQLite's own mode leaves the
    // group without writing) and is never made through a link planted there.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST)
      return errno == ENOSPC                       ? status::kDiskFull
             : errno == ENOENT || errno == ENOTDIR ? status::kFileNotFound
                                                   : status::kAccessDenied;
    if (fd >= 0) {
      ::close(fd);
      made = true;
    }
  } else if (S_ISLNK(info.st_mode)) {
    return status::kAccessDenied;
  } else if (!S_ISREG(info.st_mode)) {
    return status::kNotARecordManagerFile;
  }
  int flags = (options.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
              SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  std::string name = path;
  // On a read-only disk SQLite cannot make the shared memory file a log
  // reader needs; nothing can change the file there, so it is read as it is.
  struct statvfs disk {};
  if (options.readOnly && ::statvfs(path.c_str(), &disk) == 0 && (disk.f_flag & ST_RDONLY)) {
    name = FileUri(path) + "?immutable=1";
    flags |= SQLITE_OPEN_URI;
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    const int16_t st = SqliteStatus(rc, db);
    sqlite3_close(db);
    return st;
  }
  sqlite3_busy_timeout(db, kBusyMilliseconds);
  sqlite3_extended_result_codes(db, 1);
  std::shared_ptr<SqliteDatabase> database(new SqliteDatabase(db, path, options.readOnly));
  if (made) {
    rc = Exec(db, "PRAGMA page_size=" + std::to_string(options.pageSize));
    if (rc == SQLITE_OK) rc = Exec(db, "PRAGMA journal_mode=WAL");
    if (rc != SQLITE_OK) return database->Status(rc);
  }
  // A write reported done is on the disk: each commit waits for the log to
  // reach it, so a power cut loses no finished write or transaction.
  if (!options.readOnly) {
    Exec(db, "PRAGMA synchronous=FULL");
    // The log and its shared memory file stay when the last writer closes:
    // a user who may only read cannot make them in the folder, and SQLite
    // reads a database in WAL mode only through them. A size limit makes
    // that close empty the log once everything is in the database.
    int persist = 1;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    Exec(db, "PRAGMA journal_size_limit=" + std::to_string(kLogLimitBytes));
  }
  Exec(db, "PRAGMA cache_size=-" + std::to_string(kCacheKibibytes));
  // Something that is no database at all says so before anything else.
  rc = Exec(db, "SELECT count(*) FROM sqlite_schema");
  if (rc != SQLITE_OK)
    return (rc & 0xFF) == SQLITE_NOTADB ? status::kNotARecordManagerFile : database->Status(rc);
  *out = std::move(database);
  return status::kSuccess;
}

SqliteDatabase::SqliteDatabase(sqlite3* db, std::string path, bool readOnly)
    : db_(db), path_(std::move(path)), readOnly_(readOnly), opened_(StampNow()) {}

bool SqliteDatabase::SameFile() const {
  const FileStamp now = StampNow();
  return now.device == opened_.device && now.inode == opened_.inode;
}

SqliteDatabase::~SqliteDatabase() {
  if (!sqlite3_get_autocommit(db_)) Exec(db_, "ROLLBACK");
  // The last connection to close folds the log into the file: a change this
  // connection makes, so what was verified stays verified.
  const FileStamp before = StampNow();
  sqlite3_close(db_);
  CarryForward(before);
}

bool SqliteDatabase::Damaged(const std::string& table) const {
  return damagedAll_ || damaged_.count(Lower(table)) > 0;
}

FileStamp SqliteDatabase::StampNow() const {
  struct stat info {};
  FileStamp stamp;
  if (::stat(path_.c_str(), &info) != 0) return stamp;
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.size = static_cast<uint64_t>(info.st_size);
  stamp.seconds = info.st_mtim.tv_sec;
  stamp.nanoseconds = info.st_mtim.tv_nsec;
  return stamp;
}

bool SqliteDatabase::ReadVerifiedStamp(FileStamp* stamp) const {
  const int fd = ::open((path_ + ".lck").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  char text[kStampBytes + 1] = {};
  const ssize_t n = ::pread(fd, text, kStampBytes, 0);
  ::close(fd);
  if (n <= 0) return false;
  char mark[16] = {};
  unsigned long long device = 0, inode = 0, size = 0;
  long long seconds = 0, nanoseconds = 0;
  if (std::sscanf(text, "%15s %llu %llu %llu %lld %lld", mark, &device, &inode, &size, &seconds,
                  &nanoseconds) != 6 ||
      std::strcmp(mark, kStampMark) != 0)
    return false;
  *stamp = FileStamp{device, inode, size, seconds, nanoseconds};
  return true;
}

void SqliteDatabase::WriteVerifiedStamp(const FileStamp& stamp) const {
  // Others may have made the file, or the disk may be read-only: then the
  // next opener verifies again, which costs time, never correctness.
  const int fd =
      ::open((path_ + ".lck").c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return;
  char text[kStampBytes];
  std::memset(text, ' ', sizeof text);
  const int n = std::snprintf(
      text, sizeof text, "%s %llu %llu %llu %lld %lld", kStampMark,
      static_cast<unsigned long long>(stamp.device), static_cast<unsigned long long>(stamp.inode),
      static_cast<unsigned long long>(stamp.size), static_cast<long long>(stamp.seconds),
      static_cast<long long>(stamp.nanoseconds));
  if (n > 0 && static_cast<std::size_t>(n) < sizeof text) {
    text[n] = ' ';
    text[sizeof text - 1] = '\n';
    if (::pwrite(fd, text, sizeof text, 0) != static_cast<ssize_t>(sizeof text)) {
      // as above: verified again next time
    }
  }
  ::close(fd);
}

void SqliteDatabase::CarryForward(const FileStamp& before) {
  if (!verified_ || before != verifiedStamp_) return;
  const FileStamp after = StampNow();
  if (after == before) return;
  verifiedStamp_ = after;
  FileStamp recorded;
  if (ReadVerifiedStamp(&recorded) && recorded == before) WriteVerifiedStamp(after);
}

int16_t SqliteDatabase::Reverify() {
  if (verified_ && StampNow() == verifiedStamp_) return status::kSuccess;
  return Verify();
}

int16_t SqliteDatabase::Verify() {
  const FileStamp before = StampNow();
  FileStamp recorded;
  if (ReadVerifiedStamp(&recorded) && recorded == before) {
    verified_ = true;
    verifiedStamp_ = before;
    if (DamagedAnywhere()) ++verifications_;
    damagedAll_ = false;
    damaged_.clear();
    return status::kSuccess;
  }
  // The whole structure, the order of every b-tree's keys included (the
  // quick check leaves that out, and pages swapped keep every other rule).
  ++verifications_;
  bool sound = false;
  int rc = CheckSays(db_, "PRAGMA integrity_check", &sound);
  if (rc != SQLITE_OK && (rc & 0xFF) != SQLITE_CORRUPT) return Status(rc);
  damaged_.clear();
  damagedAll_ = false;
  if (rc == SQLITE_OK && sound) {
    verified_ = before == StampNow();  // changed meanwhile: checked again next time
    verifiedStamp_ = before;
    if (verified_) WriteVerifiedStamp(before);
    return status::kSuccess;
  }
  verified_ = false;
  // Placed table by table where it can be; damage outside every table (the
  // list of free pages, the schema) is everybody's.
  std::vector<std::string> tables;
  if (tablesToPlace_) tables = tablesToPlace_();
  for (const std::string& table : tables) {
    bool tableSound = false;
    const int r = CheckSays(db_, "PRAGMA integrity_check(" + QuoteName(table) + ")", &tableSound);
    if (r != SQLITE_OK || !tableSound) damaged_.insert(Lower(table));
  }
  if (damaged_.empty()) damagedAll_ = true;
  return status::kSuccess;
}

int16_t SqliteDatabase::BeginWrite() {
  if (writing_) return status::kSuccess;
  if (readOnly_) return status::kAccessDenied;
  ReleaseSnapshot();
  if (int16_t st = Reverify()) return st;
  writeStart_ = StampNow();
  if (int16_t st = Status(Exec(db_, "BEGIN IMMEDIATE"))) return st;
  writing_ = true;
  ++epoch_;
  return status::kSuccess;
}

void SqliteDatabase::ResetStatements() {
  for (sqlite3_stmt* s = sqlite3_next_stmt(db_, nullptr); s; s = sqlite3_next_stmt(db_, s))
    if (sqlite3_stmt_busy(s)) sqlite3_reset(s);
}

int16_t SqliteDatabase::Commit() {
  if (!writing_) return status::kSuccess;
  ResetStatements();
  const int16_t st = Status(Exec(db_, "COMMIT"));
  // A commit that failed (a full disk) may leave the transaction open.
  if (!sqlite3_get_autocommit(db_)) Exec(db_, "ROLLBACK");
  writing_ = false;
  ++epoch_;
  std::vector<std::function<void()>> after;
  after.swap(afterCommit_);
  if (st == status::kSuccess) {
    CarryForward(writeStart_);
    for (auto& work : after) work();
  }
  return st;
}

int16_t SqliteDatabase::Rollback() {
  if (!writing_) return status::kSuccess;
  ResetStatements();
  const int16_t st = sqlite3_get_autocommit(db_) ? status::kSuccess : Status(Exec(db_, "ROLLBACK"));
  writing_ = false;
  ++epoch_;
  afterCommit_.clear();
  return st;
}

int16_t SqliteDatabase::Write(const std::function<int16_t()>& work) {
  if (writing_) return work();
  if (int16_t st = BeginWrite()) return st;
  const int16_t st = work();
  if (st != status::kSuccess) {
    Rollback();
    return st;
  }
  return Commit();
}

void SqliteDatabase::AfterCommit(std::function<void()> work) {
  if (writing_) {
    afterCommit_.push_back(std::move(work));
  } else {
    work();
  }
}

int16_t SqliteDatabase::HoldSnapshot() {
  if (snapshot_ || writing_) return status::kSuccess;
  if (int16_t st = Reverify()) return st;
  if (int16_t st = Status(Exec(db_, "BEGIN"))) return st;
  snapshot_ = true;
  ++epoch_;
  return status::kSuccess;
}

void SqliteDatabase::ReleaseSnapshot() {
  if (!snapshot_) return;
  // A walk's statement left on its row would keep the read going.
  ResetStatements();
  Exec(db_, "COMMIT");
  if (!sqlite3_get_autocommit(db_)) Exec(db_, "ROLLBACK");
  snapshot_ = false;
  ++epoch_;
}

}  // namespace vur::recman
