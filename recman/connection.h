// How the record manager reads a data server's connection setting and names
// an installation's schema there: what the layers above need to check a
// setting and to speak of it, without reaching the server's store.
#pragma once

#include <string>
#include <string_view>

namespace vur::recman {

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
