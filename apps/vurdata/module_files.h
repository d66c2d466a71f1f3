// The module's own files of an installation (form, message catalogue, help).
#pragma once

#include <string>

namespace vur::vurdata {

// Lays the module's files out under the installation root (a host path).
// With `overwrite` existing files are rewritten, otherwise kept. Empty
// result on success, else what went wrong.
std::string InstallModuleFiles(const std::string& root, bool overwrite);

}  // namespace vur::vurdata
