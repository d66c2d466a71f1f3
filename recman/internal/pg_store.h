// The data files of an installation on a database server (PostgreSQL,
// reached through libpq), for an office whose workstations share one set of
// data.
//
// Layout, in the installation's own schema (so that installations can share
// a database): the table vur_file lists the data files, one row each: its
// name (the path under the installation folder, in lower case), the format
// mark, the creation layout, the owner seal and a version the writers count
// up. A file's records are the table vur_record_<id> of its row: key 0's
// collating form, the position, the record, and the collating form of every
// other key; its primary key is (key 0, position), or key 0 alone when key 0
// is unique, and the table is clustered on it, so that a walk by key 0 reads
// the file in order; the position has a unique index for direct reads, every
// other key an index of its own.
//
// Locks: the server's advisory locks, held by the engine's session, on (the
// record table's object id, position), position 0 standing for the file
// being open (shared, or exclusive). The server drops them when the session
// ends, however it ends: the program killed, or the workstation's network
// gone once the server notices.
//
// One connection per engine, so one server transaction covers every file the
// engine writes. A writer of a file holds the file's row of vur_file until
// its transaction ends (a write outside a transaction, for that one
// statement): writers of one file take turns, and one kept waiting more than
// ten seconds gets 85, as on one machine.
//
// Walks read pages of rows by their keys (a few first, more as a walk goes
// on), one round trip a page, and hold nothing on the server between calls.
#pragma once

#ifndef VUR_RECMAN_INTERNAL
#error "recman/internal/ is the record manager's own: include recman/record_manager.h"
#endif

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "recman/internal/storage.h"
#include "recman/record_manager.h"

namespace vur::recman {

// Rows a walk reads a page once under way (its first pages are smaller).
inline constexpr std::size_t kServerWalkPage = 256;

// The server's storage; connects at Reach or at the first use.
class ServerStorage : public Storage {
 public:
  // 0, or 91 when the server cannot be reached.
  virtual int16_t Reach() = 0;
};

std::unique_ptr<ServerStorage> NewServerStorage(const DataServer& server);

}  // namespace vur::recman
