// Where an engine keeps its data files, and how the users of a file keep out
// of each other's way: data files on this machine (an SQLite database and a
// lock file beside it), or tables on a database server shared by an
// office's workstations. The engine's rules (currency, key order, statuses,
// owner checks, which locks to take when) are the same over both; a Storage
// only finds files, makes them, and holds their locks.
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
#include "recman/internal/store.h"

namespace vur::recman {

// The locks between users of one data file: the file being open (shared, or
// exclusive) and single records. Whoever holds them, in this process or
// another, on this machine or another: their owner's end (the process
// killed, the workstation's session lost) drops them. Destroying the object
// lets go of every lock it holds.
class FileLocks {
 public:
  enum class Result : uint8_t { kTaken, kHeldByOther, kFailed };
  virtual ~FileLocks() = default;
  // Takes the open lock without waiting, or changes the one held to the
  // other kind (exclusive to shared, or the other way when nobody else has
  // the file open).
  virtual Result LockOpen(bool exclusive) = 0;
  virtual Result LockRecord(uint32_t position, bool wait) = 0;
  virtual void UnlockRecord(uint32_t position) = 0;
  // Whether another holder keeps the record's lock from being taken.
  virtual bool RecordHeldByOther(uint32_t position) = 0;
};

class Storage {
 public:
  virtual ~Storage() = default;
  // Whether a data file is at path: 0; 12 none; 30 something that is not a
  // data file; 46 not reachable for this user; 91 or 95 the server cannot
  // be reached. *identity names the file whatever path names it, when it can
  // be told without taking anything (empty otherwise: then no user of this
  // storage can have it open).
  virtual int16_t Find(const std::string& path, std::string* identity) = 0;
  // The file's locks, none taken yet, and its identity. 0; 46; 2.
  virtual int16_t OpenLocks(const std::string& path, std::string* identity,
                            std::unique_ptr<FileLocks>* locks) = 0;
  // The file's records, once its open lock is held. A handle that only reads
  // (readOnly) is served by a store that may only read when the file cannot
  // be written; *readOnlyStore tells. Statuses as Find, and 2.
  virtual int16_t OpenStore(const std::string& path, bool readOnly, std::unique_ptr<Store>* store,
                            bool* readOnlyStore) = 0;
  // Makes a new empty file at path, or replaces the one there (59 instead
  // when failIfExists). Nobody may have the file open: 85 when someone does,
  // openHere telling for the users of this storage (by identity). 0; 25 the
  // file cannot be made; 18 no room; 91 or 95 the server.
  virtual int16_t Create(const std::string& path, const FileLayout& layout, bool failIfExists,
                         const std::function<bool(const std::string& identity)>& openHere) = 0;

  // Writes through every store of this storage from BeginAll to CommitAll
  // as one, where the storage can (a server's transaction covers all its
  // files); elsewhere each store's own BeginWrite and Commit are what count
  // and these do nothing. Creating files inside is part of it.
  virtual int16_t BeginAll() { return 0; }
  virtual int16_t CommitAll() { return 0; }
  virtual int16_t RollbackAll() { return 0; }

  // Reads through every store of the storage between HoldSnapshot and
  // ReleaseSnapshot see one state of all its files (on this machine, of all
  // the files of one folder): what was committed when the first of them was
  // made. Rows a cursor holds stay valid while the snapshot they were read
  // in is held. Nothing is written inside one: the engine gives it back
  // before any write, and holds none inside its own transaction.
  //
  // The engine calls HoldSnapshot before a read when it holds none and no
  // transaction of its own is active, and ReleaseSnapshot when its reads
  // pause for kFreshMilliseconds (on a timer of its own, so a program that
  // waits pins nothing), at an explicit EndSnapshot, before
  // BeginTransaction, before a write outside a transaction, before Open and
  // Create, at Reset and when its last file closes. HoldSnapshot answers 0,
  // or the status the reads would meet (2 a damaged file, 95 the server
  // lost); ReleaseSnapshot does nothing when none is held.
  virtual int16_t HoldSnapshot() { return 0; }
  virtual void ReleaseSnapshot() {}
};

// The data files on this machine: an SQLite database at the file's path and
// "<path>.lck" beside it for the locks.
std::unique_ptr<Storage> NewLocalStorage();

}  // namespace vur::recman
