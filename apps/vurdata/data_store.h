// Where an installation keeps its data files: its own files under DADES, or
// tables on an office's database server (Orvo.ini [Dades] Servidor, a
// connection setting without a password, and Esquema, the installation's
// schema there). vurdata finds the store the way the module does, and points
// its engine there before it opens a data file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "apps/vurdata/messages.h"
#include "recman/record_manager.h"

namespace vur::vurdata {

struct InstallationStore {
  // No connection: the installation's own files.
  DataServer server;
  // The server as messages name it (its host or socket folder; never
  // anything else of the setting).
  std::string host;
  bool OnServer() const { return !server.connection.empty(); }
};

// The store the settings of the installation at root (a host path) name,
// read as the module's data layer reads them. A message when the setting
// cannot be read as a connection setting.
std::optional<Message> ReadInstallationStore(const std::string& root, InstallationStore& store);

// A server store for the installation at root from a connection given on
// the command line, and a schema (empty: the one derived from the root).
// A message when the connection cannot be read, holds a password, or the
// schema is no schema name.
std::optional<Message> ServerStoreFor(const std::string& root, const std::string& connection,
                                      const std::string& schema, InstallationStore& store);

// Points the engine at the store. The message names the server when it
// does not answer.
std::optional<Message> UseStore(RecordManager& engine, const InstallationStore& store);

// Writes the store into the installation's Orvo.ini ([Dades] Servidor and
// Esquema; Servidor empty for the installation's own files), keeping every
// other line, the file's line ends and its code page; the file is replaced
// whole, never left half written.
std::optional<Message> WriteStoreSetting(const std::string& root, const InstallationStore& store);

// The message for a status that says the server is gone, never answered or
// refused (91, 95), or that a file could not be made there for a cause the
// engine's trouble names (a right missing, the installation's schema not
// there): each cause its own message, naming the host, the database, the
// user and the schema, never the password. nullopt for any other status,
// and for an installation on this machine.
std::optional<Message> ServerFailure(const InstallationStore& store, int16_t status,
                                     const ServerTrouble& trouble);

// An SQL identifier as a statement names it: in double quotes, any double
// quote in it doubled.
std::string QuotedIdentifier(std::string_view name);

}  // namespace vur::vurdata
