#include "apps/vurdata/module_files.h"

namespace vur::vurdata {

std::string InstallModuleFiles(const std::string& /*root*/, bool /*overwrite*/) {
  // The form, catalogue and help files join the installation here.
  return {};
}

}  // namespace vur::vurdata
