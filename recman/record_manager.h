// The record manager: keyed record files reached through one call with the
// classic shape (operation, position block, data buffer and length, key
// buffer and length, key number) returning a 16-bit status.
//
// On this machine the data files of one folder are tables of one SQLite
// database there, "Fitxers.db" (in WAL mode; "Fitxers.db-wal" and
// "Fitxers.db-shm" are SQLite's, "Fitxers.db.lck" keeps what was last
// verified), each table named by the file's name ("FinquesH.dat"), and each
// data file has a lock file "<file>.lck" for the locks between processes.
// Files that earlier versions kept in a database of their own at the file's
// path are read in place and converted at the first open that may write
// them while nobody else has them open. For an office whose workstations
// share one set of data, the files are tables on a database server
// (DataServer), locked through the server's own locks.
//
// Every record returned is the record written: its length, a check of its
// bytes stored with it and every key are compared on each read, and the
// structure of a local database is verified with SQLite's own check when it
// is opened and whenever it changed since it was last found sound; a record
// or a structure that fails is status 2, never a record.
//
// Transactions (Begin 19, End 20, Abort 21) cover every file the process
// changes through this record manager between Begin and End; reads inside
// see the transaction's own writes, other users see all of it or nothing,
// and a process that dies inside leaves nothing of it: on this machine the
// files of a folder commit as one SQLite transaction, on a server as one
// server transaction. (Files in different folders commit one folder after
// another.) While a transaction has written a file, other processes' writes
// to that folder's files wait for its end (for a while; then they get
// kFileInUse). Record locks work inside a transaction as outside.
//
// Reads: a walk that goes on without pause reads one state of every file of
// the engine (a read snapshot); when its reads pause for a fraction of a
// second the engine gives the snapshot back, so a program that leaves a
// walk half-done while it waits for a key keeps no old version of a file
// alive, and its next read sees what others wrote meanwhile. A reader that
// must see one state however long it takes (a report the machine may stall)
// holds an explicit snapshot (BeginSnapshot / EndSnapshot, or ReadSnapshot).
// Writers never wait for a snapshot.
//
// Threads: an engine may be called from several threads. Each call holds the
// engine's one lock for its whole length (a locking read that waits for
// another user's record included), so calls are served one at a time; a
// position block belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vur {

// Operation codes.
namespace op {
inline constexpr uint16_t kOpen = 0, kClose = 1, kInsert = 2, kUpdate = 3, kDelete = 4,
                          kGetEqual = 5, kGetNext = 6, kGetPrevious = 7, kGetGreater = 8,
                          kGetGreaterOrEqual = 9, kGetLess = 10, kGetLessOrEqual = 11,
                          kGetFirst = 12, kGetLast = 13, kCreate = 14, kStat = 15,
                          kBeginTransaction = 19, kEndTransaction = 20, kAbortTransaction = 21,
                          kGetPosition = 22, kGetDirect = 23, kUnlock = 27, kReset = 28,
                          kSetOwner = 29, kClearOwner = 30;
// Added to a read: single-record lock, waiting / not waiting.
inline constexpr uint16_t kLockWait = 100, kLockNoWait = 200;
}  // namespace op

// Statuses.
namespace status {
inline constexpr int16_t kSuccess = 0, kInvalidOperation = 1, kIoError = 2, kFileNotOpen = 3,
                         kKeyNotFound = 4, kDuplicateKey = 5, kInvalidKeyNumber = 6,
                         kInvalidPositioning = 8, kEndOfFile = 9, kFileNotFound = 12,
                         kDataBufferTooShort = 22, kCreateIoError = 25, kInvalidKeyPosition = 27,
                         kInvalidRecordLength = 28, kInvalidKeyLength = 29,
                         kNotARecordManagerFile = 30, kInvalidRecordAddress = 43,
                         kAccessDenied = 46, kInvalidOwner = 51, kFileExists = 59,
                         kRecordInUse = 84, kFileInUse = 85;
// Update: a key without the modifiable flag would change.
inline constexpr int16_t kKeyNotModifiable = 10;
// The disk is full: the write (or the open, which needs a little room) did
// not happen. kIoError is any other failure to read or write a data file, a
// damaged record among them; kNotARecordManagerFile is kept for a file that
// is not a data file at all.
inline constexpr int16_t kDiskFull = 18;
// Begin Transaction while a transaction is active: the active one goes on.
inline constexpr int16_t kTransactionActive = 37;
// End or Abort Transaction with no transaction active.
inline constexpr int16_t kNoTransaction = 39;
// Update/Delete: the current record was deleted by another user since it was read.
inline constexpr int16_t kConflict = 80;
// The data server cannot be reached (its setting names no server that
// answers, or refuses this user).
inline constexpr int16_t kServerUnreachable = 91;
// The connection to the data server was lost; files open on it must be
// opened again once it answers.
inline constexpr int16_t kServerLost = 95;
}  // namespace status

inline constexpr std::size_t kPositionBlockSize = 128;

// How a data file keeps its records.
enum class StoredLayout : uint8_t {
  // A table of the folder's database (or of the server), in key 0's order:
  // a walk by key 0 reads the file front to back.
  kClustered,
  // A file that an earlier version kept in a database of its own (in key 0's
  // order, or in insertion order with an index per key), read in place;
  // converted at an open that may write the file and has it to itself.
  kEarlier,
};

// Where an engine keeps its data files. With no connection, on this machine,
// the files of each folder in that folder's database. Otherwise on a database server shared by an
// office's workstations: `connection` is a libpq connection string or URI
// (with no password in it: the server's own means supply one), `schema` the
// installation's schema there, and `root` the installation folder (a host
// path): a data file is named on the server by its path under the root,
// letter case aside.
struct DataServer {
  std::string connection;
  std::string schema;
  std::string root;
  // Whether a missing schema (and its file list) may be made: only by the
  // tool that lays installations out. Elsewhere a missing schema is a
  // setting that names the wrong one, said as such (ServerProblem).
  bool mayCreateSchema = false;
  bool operator==(const DataServer&) const = default;
};

// Why the data server did not serve, for messages: what the last call that
// failed on a server's files met (91 the server not reached; 95 the
// connection lost; 12 or 25 at Create, the installation or a right missing).
enum class ServerProblem : uint8_t {
  kNone,
  kNotAnswering,     // nothing answers at the server's address, or not in time
  kHostUnknown,      // the host's name is not known
  kAuthRefused,      // the user was not let in: no password, a wrong one, or not allowed
  kDatabaseMissing,  // the server has no such database
  kRefused,          // the server refused for another reason (too many users, starting up)
  kNoSchemaRight,    // the user may not create the installation's schema
  kNoTableRight,     // the user may not create a table in the installation's schema
  kSchemaMissing,    // the installation's schema (or its file list) is not on the server
  kLost,             // the connection was lost
};

// The problem and what the server was asked, never the password.
struct ServerTrouble {
  ServerProblem problem = ServerProblem::kNone;
  std::string host;      // as messages name it (see ReadConnectionSetting)
  std::string database;  // the database asked for, as the server was asked
  std::string user;      // the user it was asked as
  std::string schema;    // the installation's schema
};

// Buffers: the position block is kPositionBlockSize bytes and names the open
// file to the engine. A key buffer passed to a keyed call must have room for
// the key's full length whatever keyLength says (key values are read and
// returned whole, as the data layer's 256-byte key buffer always allows).
// Get operations return the whole record and set *dataLength to the bytes
// copied (kDataBufferTooShort when the buffer was shorter than the record).
class RecordManager {
 public:
  virtual ~RecordManager() = default;
  virtual int16_t Call(uint16_t operation, void* positionBlock, void* dataBuffer,
                       uint16_t* dataLength, void* keyBuffer, uint8_t keyLength,
                       int8_t keyNumber) = 0;

  // Operations 19, 20 and 21.
  int16_t BeginTransaction() { return Control(op::kBeginTransaction); }
  int16_t EndTransaction() { return Control(op::kEndTransaction); }
  int16_t AbortTransaction() { return Control(op::kAbortTransaction); }

  // Reads from BeginSnapshot to EndSnapshot see every file of the engine as
  // it was at the first of them, pauses included. A transaction begun
  // inside ends the snapshot (it reads the latest state and its own
  // writes); reads after it take a new one, held to EndSnapshot.
  // BeginSnapshot: kSuccess, or kTransactionActive when one is held already;
  // EndSnapshot: kSuccess, or kNoTransaction when none is.
  virtual int16_t BeginSnapshot() { return status::kSuccess; }
  virtual int16_t EndSnapshot() { return status::kSuccess; }

  // Where the data files live from now on: kSuccess; kFileInUse while this
  // engine has files open or a transaction active; kServerUnreachable when
  // the server cannot be reached.
  virtual int16_t UseDataServer(const DataServer& server) {
    return server.connection.empty() ? status::kSuccess : status::kInvalidOperation;
  }

  // What the last failure on the data server met; problem kNone with files
  // on this machine.
  virtual ServerTrouble DataServerTrouble() { return {}; }

  // How the file open on the position block keeps its records; nullopt when
  // the block names no open file.
  virtual std::optional<StoredLayout> LayoutOf(const void* positionBlock) {
    (void)positionBlock;
    return std::nullopt;
  }

 private:
  // An operation without file or buffers.
  int16_t Control(uint16_t operation) {
    uint16_t none = 0;
    return Call(operation, nullptr, nullptr, &none, nullptr, 0, 0);
  }
};

// A transaction for the time of a scope: begun by the constructor, aborted
// by the destructor unless End() was called. Status() says whether Begin
// took (kTransactionActive when another transaction was already active,
// which goes on).
class Transaction {
 public:
  explicit Transaction(RecordManager& rm) : rm_(rm), status_(rm.BeginTransaction()) {}
  ~Transaction() {
    if (status_ == status::kSuccess && !ended_) rm_.AbortTransaction();
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  int16_t Status() const { return status_; }
  // Commits; the status of End Transaction.
  int16_t End() {
    if (status_ != status::kSuccess) return status_;
    ended_ = true;
    return rm_.EndTransaction();
  }

 private:
  RecordManager& rm_;
  int16_t status_;
  bool ended_ = false;
};

// A read snapshot for the time of a scope, as around one report: every
// record read inside comes from one state of the data files.
class ReadSnapshot {
 public:
  explicit ReadSnapshot(RecordManager& rm) : rm_(rm), status_(rm.BeginSnapshot()) {}
  ~ReadSnapshot() {
    if (status_ == status::kSuccess) rm_.EndSnapshot();
  }
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;
  int16_t Status() const { return status_; }

 private:
  RecordManager& rm_;
  int16_t status_;
};

struct RecordManagerOptions {
  // Files of the earlier layout are converted (copied into the folder's
  // database) at an open that may write the file and has it to itself (a
  // conversion that does not finish leaves the file as it was). False reads
  // and writes them in place.
  bool convertEarlierFiles = true;
  // Where the data files live; reached at the first open.
  DataServer server;
};

// A new engine with its own open files, cursors and locks: on SQLite files,
// or on the server the options name.
std::unique_ptr<RecordManager> NewRecordManager(const RecordManagerOptions& options = {});

}  // namespace vur

// The classic C entry point, over one engine per process (the record
// manager's own client state, like any client library).
extern "C" int16_t BTRCALL(uint16_t operation, void* positionBlock, void* dataBuffer,
                           uint16_t* dataLength, void* keyBuffer, uint8_t keyLength,
                           int8_t keyNumber);
