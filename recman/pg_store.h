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

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "recman/record_manager.h"
#include "recman/storage.h"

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

// What a connection setting says, read as libpq reads it.
struct ConnectionSetting {
  bool readable = false;
  // A password has no place in a settings file.
  bool hasPassword = false;
  // The host it names, for messages (never anything else of the setting):
  // "db.office.lan", "db.office.lan:5433", a socket folder, or "localhost"
  // when it names none.
  std::string host;
};
ConnectionSetting ReadConnectionSetting(const std::string& connection);

// A schema name the suite writes and reads as it stands: a lower-case letter
// or '_', then lower-case letters, digits or '_', at most 63 bytes.
bool IsSchemaName(std::string_view name);
// The schema of an installation whose settings name none: "vur_" and the
// installation folder's name, its letters folded to lower case and anything
// else turned into '_'.
std::string SchemaForInstallation(const std::string& root);

}  // namespace vur::recman
