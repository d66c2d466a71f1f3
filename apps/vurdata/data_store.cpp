/*
 * Finds, sets and saves where an installation's data lives: its own files, or a schema on a
 * database server. ReadInstallationStore fills an InstallationStore from the installation's
 * settings, and ServerStoreFor builds one from a command-line connection and schema. UseStore then
 * points the engine at that store. When the engine refuses, ServerFailure turns the status and the
 * engine's trouble report into a message naming host, database, user and schema. WriteStoreSetting
 * writes the chosen store back into Orvo.ini.
 */
#include "apps/vurdata/data_store.h"

#include <cstring>
#include <vector>

#include "apps/vurdata/installation.h"
#include "apps/vurdata/settings.h"
#include "core/text.h"
#include "platform/cp850.h"
#include "recman/connection.h"
#include "records/data_layer.h"

namespace vur::vurdata {
namespace {

// What the settings reader would not give back as written: a comment mark,
// surrounding quotes, a line break.
bool SettingValueReadsBack(std::string_view value) {
  // A ';' would be read back as the start of a comment, and a line break would end the value
  // early.
  if (value.find_first_of(";\r\n") != std::string_view::npos) return false;
  // Only a value that both starts and ends with a quote is refused; a lone quote, as in a"b, reads
  // back unchanged.
  if (value.size() > 1 && value.front() == '"' && value.back() == '"') return false;
  for (char c : value)
    if (static_cast<uint8_t>(c) < 0x20 && c != '\t') return false;
  return true;
}

}  // namespace

std::optional<Message> ReadInstallationStore(const std::string& root, InstallationStore& store) {
  // Cleared first, so each early return leaves an empty connection, which OnServer takes as the
  // installation's own files.
  store = {};
  const std::optional<std::string> folder = InstallationSuitePath(root, "");
  // No suite folder is not an error here: the store stays on local files.
  if (!folder) return std::nullopt;
  // Read by the data layer's own reading, so that vurdata and the module
  // always find the same store.
  store.server = DataServerSetting(*folder);
  // An empty Servidor setting means local files, and there is no connection text to check.
  if (!store.OnServer()) return std::nullopt;
  const recman::ConnectionSetting setting = recman::ReadConnectionSetting(store.server.connection);
  // The setting exists but cannot be parsed, reported as a settings problem with the bad
  // connection as its cause.
  if (!setting.readable) return Say(Msg::kSettingProblem, {}, {Say(Msg::kBadConnection)});
  // Only the host is kept for messages, so nothing else of the setting reaches the user.
  store.host = setting.host;
  return std::nullopt;
}

std::optional<Message> ServerStoreFor(const std::string& root, const std::string& connection,
                                      const std::string& schema, InstallationStore& store) {
  const recman::ConnectionSetting setting = recman::ReadConnectionSetting(connection);
  // The connection must parse, must survive being written to Orvo.ini and read back, and must
  // convert to code page 850, since the file may be stored in that code page.
  if (!setting.readable || !SettingValueReadsBack(connection) || !Utf8ToCp850(connection))
    return Say(Msg::kBadConnection);
  // Passwords are refused outright rather than stored in the settings file.
  if (setting.hasPassword) return Say(Msg::kPasswordInConnection);
  // An empty schema argument falls back to the name derived from the root, and that name must pass
  // the same schema-name check.
  const std::string name = schema.empty() ? recman::SchemaForInstallation(root) : schema;
  if (!recman::IsSchemaName(name)) return Say(Msg::kBadSchema, {name});
  // The installation is being laid out there: its schema may be made.
  store.server = DataServer{connection, name, root, true};
  store.host = setting.host;
  return std::nullopt;
}

std::optional<Message> UseStore(RecordManager& engine, const InstallationStore& store) {
  const int16_t s = engine.UseDataServer(store.server);
  if (s == status::kSuccess) return std::nullopt;
  // A server-specific cause, when ServerFailure finds one, wins over the bare status number.
  if (std::optional<Message> gone = ServerFailure(store, s, engine.DataServerTrouble()))
    return gone;
  return Say(Msg::kCannotUseStore, {std::to_string(s)});
}

// Example: a"b becomes "a""b", so the name cannot close the quotes early in the GRANT text shown
// to the user.
std::string QuotedIdentifier(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::optional<Message> ServerFailure(const InstallationStore& store, int16_t s,
                                     const ServerTrouble& trouble) {
  // Local stores get no server message whatever the status, and UseStore falls back to the status
  // number.
  if (!store.OnServer()) return std::nullopt;
  // What the server was asked, for every message: never the password.
  const std::string host = trouble.host.empty() ? store.host : trouble.host;
  const std::string schema = trouble.schema.empty() ? store.server.schema : trouble.schema;
  // Every message gets these four values in this order, and `with` appends a fifth, the GRANT
  // statement.
  const std::vector<std::string> asked = {host, trouble.database, trouble.user, schema};
  auto with = [&](std::string extra) {
    std::vector<std::string> values = asked;
    values.push_back(std::move(extra));
    return values;
  };
  // Connection causes only count with the unreachable status, and right or schema causes only with
  // a failed create or access. A cause paired with any other status falls through to the generic
  // messages below.
  const bool unreachable = s == status::kServerUnreachable;
  const bool notMade =
      s == status::kCreateIoError || s == status::kAccessDenied || s == status::kFileNotFound;
  switch (trouble.problem) {
    case ServerProblem::kNotAnswering:
      if (unreachable) return Say(Msg::kServerNotAnswering, asked);
      break;
    case ServerProblem::kHostUnknown:
      if (unreachable) return Say(Msg::kServerHostUnknown, asked);
      break;
    case ServerProblem::kAuthRefused:
      if (unreachable) return Say(Msg::kServerAuthRefused, asked);
      break;
    case ServerProblem::kDatabaseMissing:
      if (unreachable) return Say(Msg::kServerDatabaseMissing, asked);
      break;
    case ServerProblem::kRefused:
      if (unreachable) return Say(Msg::kServerRefused, asked);
      break;
    // The right that is missing, and what an administrator runs to grant it
    // (shown, never run).
    case ServerProblem::kNoSchemaRight:
      if (notMade)
        return Say(Msg::kNoSchemaRight,
                   with("GRANT CREATE ON DATABASE " + QuotedIdentifier(trouble.database) + " TO " +
                        QuotedIdentifier(trouble.user) + ";"));
      break;
    case ServerProblem::kNoTableRight:
      if (notMade)
        return Say(Msg::kNoTableRight,
                   with("GRANT USAGE, CREATE ON SCHEMA " + QuotedIdentifier(schema) + " TO " +
                        QuotedIdentifier(trouble.user) + ";"));
      break;
    case ServerProblem::kSchemaMissing:
      if (notMade) return Say(Msg::kSchemaMissing, asked);
      break;
    case ServerProblem::kLost:
    case ServerProblem::kNone:
      break;
  }
  // Unreachable with no recognised cause, or the connection lost, names only the host.
  if (unreachable) return Say(Msg::kServerUnreachable, {host});
  if (s == status::kServerLost) return Say(Msg::kServerLost, {host});
  return std::nullopt;
}

std::optional<Message> WriteStoreSetting(const std::string& root, const InstallationStore& store) {
  const std::optional<std::string> path = InstallationFile(root, "Orvo.ini");
  // A root that cannot be turned into a file name is reported with the root as given.
  if (!path) return Say(Msg::kUnnameableRoot, {root});
  std::string text;
  Message error;
  if (!ReadFileBytes(*path, text, error)) return Say(Msg::kCannotReadFile, {}, {error});
  // A file a Linux editor saved in UTF-8 gets its values in UTF-8; the
  // suite's own files stay code page 850.
  const bool utf8 = TextFileAsCp850(text) != text;
  auto value = [&](const std::string& v) { return utf8 ? v : Utf8ToCp850Lossy(v); };
  // Servidor is always written, empty for local files. Esquema is only written for a server, so a
  // switch to local files leaves any earlier Esquema line as it was.
  text = WithSetting(text, "Dades", "Servidor", value(store.server.connection));
  if (store.OnServer()) text = WithSetting(text, "Dades", "Esquema", value(store.server.schema));
  // A nonzero return is a system error code, shown next to the path.
  if (int e = ReplaceInstallationFile(*path, text))
    return Say(Msg::kCannotWriteFile, {*path}, {SystemError(e)});
  return std::nullopt;
}

}  // namespace vur::vurdata
