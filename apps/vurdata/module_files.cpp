/*
 * Writes the module's shipped files into an installation. The whole set is first built in memory,
 * then walked once: each file's host path is resolved under the root, its folder is created and
 * its bytes are written, and the first failure stops the walk with a message.
 */
#include "apps/vurdata/module_files.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "apps/vurdata/installation.h"
#include "apps/vurdata/shipped_files.h"

namespace vur::vurdata {

std::optional<Message> InstallModuleFiles(const std::string& root, bool overwrite) {
  std::string error;
  // Only a broken build of vurdata fails here (the tests build them too).
  const std::optional<std::vector<ShippedFile>> files = BuildShippedFiles(error);
  if (!files) return Say(Msg::kModuleFilesNotWritten, {error});
  for (const ShippedFile& file : *files) {
    const std::optional<std::string> path = InstallationFile(root, file.path);
    if (!path) return Say(Msg::kUnnameableRoot, {root});
    std::error_code ec;
    // Without overwrite an existing file is left alone. An error from exists leaves the result
    // false, so that file is written.
    if (!overwrite && std::filesystem::exists(*path, ec)) continue;
    std::filesystem::create_directories(std::filesystem::path(*path).parent_path(), ec);
    if (ec)
      return Say(Msg::kModuleFilesNotWritten, {},
                 {Say(Msg::kNamed, {*path}, {SystemError(ec.value())})});
    Message written;
    if (!WriteFileBytes(*path, file.bytes, written))
      return Say(Msg::kModuleFilesNotWritten, {}, {written});
  }
  return std::nullopt;
}

}  // namespace vur::vurdata
