// Where the readable sources of the installation files are found at run
// time: installed, under share/quotarep beside the program's bin/ folder;
// run from a build, in the source tree's resources/.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/vurdata/shipped_files.h"

namespace vur {
namespace {

namespace fs = std::filesystem;

constexpr const char* kInstalledFolder = "../share/quotarep";
constexpr const char* kMarkFile = "FORMS/QUOTAREP.VFR";

bool HoldsSources(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(folder / kMarkFile, ec);
}

// The folder the running program lies in.
fs::path ProgramFolder() {
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : program.parent_path();
}

// Editors' leftovers and hidden files are not part of what is shipped.
bool Shipped(const fs::path& file) {
  const std::string name = file.filename().string();
  return !name.empty() && name.front() != '.' && name.back() != '~';
}

}  // namespace

std::string ShippedSourceFolder() {
  if (const fs::path here = ProgramFolder(); !here.empty()) {
    const fs::path installed = (here / kInstalledFolder).lexically_normal();
    if (HoldsSources(installed)) return installed.string();
  }
#ifdef VUR_SOURCE_RESOURCES
  if (HoldsSources(VUR_SOURCE_RESOURCES)) return VUR_SOURCE_RESOURCES;
#endif
  return {};
}

std::optional<std::vector<ShippedSource>> ReadShippedSources(std::string& error) {
  const std::string folder = ShippedSourceFolder();
  if (folder.empty()) {
    error = "share/quotarep is not beside the program's folder";
    return std::nullopt;
  }
  std::vector<ShippedSource> sources;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec) || !Shipped(it->path())) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    if (!in.is_open() || in.bad()) {
      error = it->path().string() + ": cannot be read";
      return std::nullopt;
    }
    sources.push_back({fs::relative(it->path(), folder, ec).generic_string(), text.str()});
  }
  if (ec) {
    error = folder + ": " + ec.message();
    return std::nullopt;
  }
  std::sort(sources.begin(), sources.end(),
            [](const ShippedSource& a, const ShippedSource& b) { return a.name < b.name; });
  return sources;
}

}  // namespace vur
