// The data files of an installation on a database server (PostgreSQL,
// reached through libpq), for an office whose workstations share one set of
// data, across a real network: what costs is the round trip, so the store
// counts round trips, not records.
//
// Layout, in the installation's own schema (so that installations can share
// a database): the table vur_file lists the data files, one row each: its
// name (the path under the installation folder, in lower case), the format
// mark, the creation layout, the owner seal, a version the writers count
// up, the counts Stat gives (records, then distinct values per key; the
// writers keep them with their commits, so Stat never counts the table),
// and the rows written since the table was last put in key order. A file's
// records are the table vur_record_<id> of its row: key 0's collating form,
// the position, the record, the record's check (RecordCheck of its position
// and bytes) and the collating form of every other key; its primary key is
// (key 0, position), or key 0 alone when key 0 is unique; the position has
// a unique index for direct reads, every other key an index of its own.
// Every row is checked before it serves: its length, its check, the key
// column a read goes by against the record's bytes, and the order of the
// rows; a row that fails is status 2.
//
// Key order on disk: a commit that wrote one row in two hundred of a file
// or more since its table was last put in order (an import, a sync, a
// sample, a migration) then rewrites the table in key 0's order (CLUSTER, in
// a transaction of its own that waits a few seconds at most for the
// table's readers, else leaves it for the next one) and gathers the
// planner's figures (ANALYZE); a walk by key 0 then reads the table front to
// back. Writes of a few records leave the order to the next bulk write, or
// to the office's routine maintenance (clusterdb, see the README).
//
// Locks: the server's advisory locks, held by the engine's session, on (the
// record table's object id, position), position 0 standing for the file
// being open (shared, or exclusive). The server drops them when the session
// ends, however it ends: the program killed, or the workstation's network
// gone once the server notices.
//
// One connection per engine (internal/pg_connection.h), so one server
// transaction covers every file the engine writes, files made inside it
// included, and one read snapshot every file it reads. A writer of a file
// holds the file's row of vur_file until its transaction ends (a write
// outside a transaction, for that one round trip): writers of one file take
// turns, and one kept waiting more than ten seconds gets kFileInUse, as on
// one machine.
//
// Reads: a cursor holds a page of rows and what they cover of the key's
// order. A seek that lands inside it answers from it, without a statement,
// while the rows may serve: read in the snapshot still held, or outside one
// less than kFreshMilliseconds ago, or confirmed by one small question on
// the file's version. A walk's pages grow eightfold while it goes on
// without pause (1 for a key's value, 16 from any other place, the whole
// file at once when it is small, up to about two mebibytes). In the read
// snapshot, a walk that grew to a thousand rows asks for all the rest in
// one statement, copied out in binary form as the server sends it, about a
// page of rows taken in ahead of use: however long the walk, it asks once,
// and what the program holds stays bounded (the server waits for room on
// the way). Another statement on the connection stops such a stream first
// (the server told to cancel it; a savepoint under it keeps the snapshot as
// it was); the walk then goes on from its place with a page. Inside a write
// transaction a walk whose pages grew large asks for its next page ahead of
// use, by the place the page it is on ends, and for the one after once it
// has used half of its page. A walk that paused (a browse waiting for a
// key) goes on with small pages. Nothing is held on the server between
// calls but the engine's read snapshot and, inside it, a walk's stream
// waiting for room, both given back when the engine's reads pause.
#pragma once

#ifndef VUR_RECMAN_INTERNAL
#error "recman/internal/ is the record manager's own: include recman/record_manager.h"
#endif

#include <memory>
#include <string>
#include <string_view>

#include "recman/internal/storage.h"
#include "recman/record_manager.h"

namespace vur::recman {

// The server's storage; connects at Reach or at the first use.
class ServerStorage : public Storage {
 public:
  // kSuccess, or kServerUnreachable when the server cannot be reached (Trouble says why).
  virtual int16_t Reach() = 0;
  // What the last failure met, for messages.
  virtual ServerTrouble Trouble() const = 0;
};

std::unique_ptr<ServerStorage> NewServerStorage(const DataServer& server);

}  // namespace vur::recman
