// One SQLite database as the engine uses it: a single connection shared by
// the stores of every data file the database holds, so that one commit
// covers all their writes and one read snapshot all their reads.
//
// The database's structure is verified with SQLite's own check when it is
// first opened and again whenever its file changed since it was last
// verified (a write of another program, a copy, a disk gone bad): "<database
// path>.lck" keeps the state of the file that was last found sound, so a
// later opener, in this process or another, trusts what was verified and
// checks only what changed. Changes made by the engine's own commits carry
// the verification forward.
#pragma once

#ifndef VUR_RECMAN_INTERNAL
#error "recman/internal/ is the record manager's own: include recman/record_manager.h"
#endif

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vur::recman {

// Record-manager status for an SQLite result code; db tells what the system
// said, so a full disk is told from other failures.
int16_t SqliteStatus(int rc, sqlite3* db);

// A prepared statement, finalised with its owner.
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
  sqlite3_stmt* Get() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

void BindBlob(sqlite3_stmt* s, int index, std::string_view bytes);
std::string_view ColumnBlob(sqlite3_stmt* s, int column);
int Exec(sqlite3* db, const std::string& sql);
// An identifier as SQL quotes it: "FinquesH.dat".
std::string QuoteName(std::string_view name);

// The file's state as the system has it, to tell whether it changed: its
// device and inode, size and modification time.
struct FileStamp {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t seconds = 0, nanoseconds = 0;
  bool operator==(const FileStamp&) const = default;
};

class SqliteDatabase {
 public:
  struct Options {
    bool readOnly = false;
    // Made (empty, in WAL mode) when missing, following the umask and the
    // folder's group; never through a symbolic link.
    bool create = false;
    // Page size for a database being made.
    int pageSize = 4096;
  };
  // Opens the database at path. 0; 12 missing; 46 not readable (or not
  // writable without ReadOnly, or a symbolic link); 18 no room; 30 not an
  // SQLite database; 2 other failures. Its user then says which tables
  // damage is placed in and verifies it (Reverify); a damaged database
  // opens, and Damaged() tells.
  static int16_t Open(const std::string& path, const Options& options,
                      std::shared_ptr<SqliteDatabase>* out);
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  sqlite3* Handle() const { return db_; }
  // Whether the file at the database's path is still the one it opened.
  bool SameFile() const;
  const std::string& Path() const { return path_; }
  bool ReadOnly() const { return readOnly_; }
  int16_t Status(int rc) const { return SqliteStatus(rc, db_); }

  // The tables whose structure SQLite's check found damaged at the last
  // verification; all of them when the damage could not be placed. The
  // names are the record tables' as SQLite spells them.
  bool Damaged(const std::string& table) const;
  bool DamagedAnywhere() const { return damagedAll_ || !damaged_.empty(); }
  // Verifies again when the file changed since it was last found sound. 0,
  // or the status of a check that could not run.
  int16_t Reverify();
  // Counts the checks made: what was found damaged may have changed.
  uint64_t Verifications() const { return verifications_; }
  // The tables the check looks at one by one to place damage; set by the
  // database's user before a verification that may need them.
  void SetTablesToPlace(std::function<std::vector<std::string>()> tables) {
    tablesToPlace_ = std::move(tables);
  }

  // Writes. BeginWrite starts a write transaction unless one is open (a read
  // snapshot held is given back first); Commit and Rollback end it and do
  // nothing when none is open. A failed Commit leaves nothing of the writes.
  int16_t BeginWrite();
  int16_t Commit();
  int16_t Rollback();
  bool Writing() const { return writing_; }
  // Runs work as one write: inside the write transaction that is open, or in
  // one of its own, committed when work answers 0 and rolled back otherwise.
  int16_t Write(const std::function<int16_t()>& work);
  // Work to do once the open write transaction commits (at once outside
  // one); dropped when it rolls back.
  void AfterCommit(std::function<void()> work);

  // Read snapshots: between Hold and Release every read sees the database
  // as it was at the first of them. Release does nothing when none is held.
  int16_t HoldSnapshot();
  void ReleaseSnapshot();
  bool InSnapshot() const { return snapshot_; }
  // Counts up whenever a snapshot or a write transaction begins or ends:
  // rows read under another count may no longer be the file's.
  uint64_t Epoch() const { return epoch_; }

 private:
  SqliteDatabase(sqlite3* db, std::string path, bool readOnly);
  // SQLite's check of the whole database, and of each table when it fails.
  int16_t Verify();
  // Every statement still on a row lets go of it: a snapshot or
  // transaction ends only once none reads in it.
  void ResetStatements();
  FileStamp StampNow() const;
  bool ReadVerifiedStamp(FileStamp* stamp) const;
  void WriteVerifiedStamp(const FileStamp& stamp) const;
  // After a change made through this connection: the file is as sound as it
  // was before.
  void CarryForward(const FileStamp& before);

  sqlite3* db_;
  std::string path_;
  bool readOnly_;
  bool writing_ = false;
  bool snapshot_ = false;
  uint64_t epoch_ = 0;
  std::vector<std::function<void()>> afterCommit_;
  // The verification: the file's state when last found sound, and what the
  // last check found damaged.
  bool verified_ = false;
  FileStamp verifiedStamp_;
  FileStamp writeStart_;  // the file when the open write transaction began
  FileStamp opened_;      // the file it opened
  uint64_t verifications_ = 0;
  bool damagedAll_ = false;
  std::set<std::string> damaged_;
  std::function<std::vector<std::string>()> tablesToPlace_;
};

}  // namespace vur::recman
