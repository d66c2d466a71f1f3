/*
 * Reads a libpq connection string only far enough to report whether it parses, whether it holds a
 * password and which host it names; it also checks schema names and derives a default schema from
 * an installation folder.
 */
#include "recman/connection.h"

#include <libpq-fe.h>

#include <filesystem>

namespace vur::recman {

ConnectionSetting ReadConnectionSetting(const std::string& connection) {
  ConnectionSetting setting;
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(connection.c_str(), &error);
  // On a parse error the message is freed and the setting comes back with readable left false.
  if (error) PQfreemem(error);
  if (!options) return setting;
  setting.readable = true;
  std::string host, hostaddr, port;
  for (PQconninfoOption* o = options; o->keyword; ++o) {
    if (!o->val || !*o->val) continue;
    const std::string_view key = o->keyword;
    if (key == "password") setting.hasPassword = true;
    if (key == "host") host = o->val;
    if (key == "hostaddr") hostaddr = o->val;
    if (key == "port") port = o->val;
  }
  PQconninfoFree(options);
  setting.host = !host.empty() ? host : !hostaddr.empty() ? hostaddr : "localhost";
  // A port is added only to a network host. "host=db port=5433" gives "db:5433", while a host
  // starting with '/' is a socket folder and gets no port.
  if (!port.empty() && setting.host.front() != '/') setting.host += ":" + port;
  return setting;
}

bool IsSchemaName(std::string_view name) {
  if (name.empty() || name.size() > 63) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'a' && c <= 'z') || c == '_';
    // A digit is accepted anywhere except in the first place.
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

std::string SchemaForInstallation(const std::string& root) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(root, ec).lexically_normal();
  // A root ending in '/' normalises to an empty file name, so the parent folder is used instead.
  if (folder.filename().empty()) folder = folder.parent_path();
  std::string schema = "vur_";
  for (char c : folder.filename().string()) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    schema += (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? c : '_';
  }
  // Cut to 63 bytes so the result passes IsSchemaName. A folder named "Acme-2" gives "vur_acme_2".
  return schema.substr(0, 63);
}

}  // namespace vur::recman
