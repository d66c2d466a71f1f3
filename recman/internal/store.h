// What the record manager needs from the storage under it. The engine keeps
// currency, key order rules, locks, transactions and statuses; a store keeps
// records by physical position, each with the collating form of every key,
// and walks one key's order. SQLite is the store for one machine, a
// database server's (pg_store.h) the store an office's workstations share.
#pragma once

#ifndef VUR_RECMAN_INTERNAL
#error "recman/internal/ is the record manager's own: include recman/record_manager.h"
#endif

#include <time.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recman/file_layout.h"
#include "recman/internal/owner_seal.h"
#include "recman/record_manager.h"

namespace vur::recman {

// Where a cursor starts and which way it then steps. Order is (collating
// form, position); kAfter / kBefore start strictly past a given entry;
// kEqual starts at the first entry of a value (none: 9) and walks forward.
enum class Seek : uint8_t {
  kEqual,
  kFirst,
  kLast,
  kGreaterOrEqual,
  kGreater,
  kLessOrEqual,
  kLess,
  kAfter,
  kBefore,
};

// Rows a cursor read longer ago than this are read again before they serve,
// so a walk sees what other programs wrote within a fraction of a second on
// every store.
inline constexpr int64_t kFreshMilliseconds = 100;

// Milliseconds on a monotonic clock: the coarse clock costs next to nothing
// and its few milliseconds of resolution are plenty for that freshness.
inline int64_t NowMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

inline bool SeeksForward(Seek s) {
  return s == Seek::kEqual || s == Seek::kFirst || s == Seek::kGreaterOrEqual ||
         s == Seek::kGreater || s == Seek::kAfter;
}

// A walk along one key. Statuses are the record manager's: 0 a row, 9 none.
//
// A cursor holds no read of the file between calls: it reads a few rows at a
// time (more as a walk goes on) and lets go of the read at once, so a walk
// left waiting pins no old version of the file. The rows it holds are the
// file as it was when they were read; Live() says whether they may still
// serve.
class StoreCursor {
 public:
  virtual ~StoreCursor() = default;
  virtual int16_t Seek(Seek how, std::string_view collated = {}, uint32_t position = 0) = 0;
  // The next row in the direction of the last Seek. Past the rows it holds
  // the cursor reads the file again, so the end is only reported when the
  // file has no further row.
  virtual int16_t Step() = 0;
  // Whether the cursor sits on the row its last Seek/Step reached and what it
  // holds is recent: no write through this store since it was read, and read
  // no longer than a fraction of a second ago.
  virtual bool Live() const = 0;
  virtual uint32_t Position() const = 0;
  // Valid until the next call on the cursor.
  virtual std::string_view Data() const = 0;
  virtual std::string_view Collated() const = 0;
};

class Store {
 public:
  virtual ~Store() = default;
  // The creation layout kept in the file.
  virtual const FileLayout& Layout() const = 0;
  virtual StoredLayout Kind() const = 0;
  virtual std::unique_ptr<StoreCursor> NewCursor(int key) = 0;
  // 0, or 43 when no record lives at the position.
  virtual int16_t Fetch(uint32_t position, std::string* data) = 0;
  // collated holds one collating form per key. 5 when a unique key collides.
  virtual int16_t Insert(std::string_view data, const std::vector<std::string>& collated,
                         uint32_t* position) = 0;
  // The same at a given position, for a copy of a file that keeps every
  // record where it was: 5 when a unique key or the position is taken.
  virtual int16_t InsertAt(uint32_t position, std::string_view data,
                           const std::vector<std::string>& collated) = 0;
  virtual int16_t Update(uint32_t position, std::string_view data,
                         const std::vector<std::string>& collated) = 0;
  virtual int16_t Delete(uint32_t position) = 0;
  virtual int16_t Count(uint32_t* records, std::vector<uint32_t>* distinctPerKey) = 0;
  virtual std::optional<OwnerSeal> Owner() const = 0;
  virtual int16_t SetOwner(const std::optional<OwnerSeal>& seal) = 0;
  // The writes from BeginWrite to Commit are one: other users see all of
  // them or none, and a process that dies before Commit leaves none.
  // BeginWrite waits a while for another writer to finish (85 when it does
  // not). After a failed Commit nothing of the writes is kept.
  virtual int16_t BeginWrite() = 0;
  virtual int16_t Commit() = 0;
  virtual int16_t Rollback() = 0;
  // Rewrites a file kept in the earlier layout in the clustered one; a
  // conversion cut short (a full disk, the process killed) leaves the file as
  // it was. The caller has the file to itself and no cursor of the store is
  // in use. 0 when converted or already clustered.
  virtual int16_t ConvertLayout() = 0;
};

}  // namespace vur::recman
