// The module's own files of an installation (form, message catalogue, help).
#pragma once

#include <optional>
#include <string>

#include "apps/vurdata/messages.h"

namespace vur::vurdata {

// Lays the module's files out under the installation root (a host path).
// With `overwrite` existing files are rewritten, otherwise kept. nullopt on
// success, else what went wrong.
std::optional<Message> InstallModuleFiles(const std::string& root, bool overwrite);

}  // namespace vur::vurdata
