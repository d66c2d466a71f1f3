#include "apps/vurdata/module_files.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "apps/vurdata/installation.h"
#include "apps/vurdata/shipped_files.h"

namespace vur::vurdata {

std::string InstallModuleFiles(const std::string& root, bool overwrite) {
  std::string error;
  const std::optional<std::vector<ShippedFile>> files = BuildShippedFiles(error);
  if (!files) return "the module's own files cannot be built: " + error;
  for (const ShippedFile& file : *files) {
    const std::optional<std::string> path = InstallationFile(root, file.path);
    if (!path) return root + ": the suite cannot name this folder";
    std::error_code ec;
    if (!overwrite && std::filesystem::exists(*path, ec)) continue;
    std::filesystem::create_directories(std::filesystem::path(*path).parent_path(), ec);
    if (ec) return *path + ": " + ec.message();
    if (!WriteFileBytes(*path, file.bytes, error)) return error;
  }
  return {};
}

}  // namespace vur::vurdata
