// Moving an installation's data between its own files and a database
// server: every data file copied whole, read back and compared record by
// record, and only then the installation's setting switched over. Until
// the switch the installation works on its old store as before; the old
// store is left as it was.
#pragma once

#include <string>

#include "apps/vurdata/tool.h"

namespace vur::vurdata {

struct MigrateRequest {
  // To the server the connection names (in the schema given, or the one
  // derived from the installation folder), or back to the local files.
  bool toServer = false;
  std::string connection;
  std::string schema;
  // Replaces data the target already holds.
  bool force = false;
};

int RunMigrate(const Tool& tool, const std::string& root, const MigrateRequest& request);

// The data files of the installation at root: those its dictionaries
// (ddf/*.xdf) name and those in DADES, as host paths under DADES, sorted.
std::vector<std::string> InstallationDataFiles(const std::string& root);

}  // namespace vur::vurdata
