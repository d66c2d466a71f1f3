// A real installation in a folder of its own, laid out and loaded by the
// installation tool from a fixture's CSV files, removed at the end.
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "apps/vurdata/vurdata.h"
#include "platform/cp850.h"
#include "recman/record_manager.h"
#include "tests/support/temp_folder.h"

namespace vur::test {

class TestInstallation {
 public:
  // The folder is the running test's own; `label` tells apart two
  // installations of one test.
  explicit TestInstallation(const std::string& label = {}) : folder_(label) {}

  // The root as VURROOT gives it: with its trailing separator.
  std::string Root() const { return folder_.Folder(); }
  std::string WorkFolder() const { return Root() + "TMP/"; }
  std::string Path(const std::string& relative) const { return Root() + relative; }

  // vurdata init, then the fixture's CSV files imported (either may be
  // empty to leave that file empty). False with `log` telling why.
  bool Build(const std::string& propertiesCsv, const std::string& ownersCsv, std::string& log) {
    std::unique_ptr<RecordManager> engine = NewRecordManager();
    std::ostringstream out, err;
    vurdata::ToolContext context{*engine, out, err, "20240412"};
    bool ok = vurdata::InitInstallation(context, Root(), false) == 0;
    if (ok && !propertiesCsv.empty())
      ok = vurdata::ImportCsv(context, Root(), "FinquesH", propertiesCsv, false) == 0;
    if (ok && !ownersCsv.empty())
      ok = vurdata::ImportCsv(context, Root(), "PropietH", ownersCsv, false) == 0;
    log = out.str() + err.str();
    return ok;
  }

  // OrvoTerm.ini of the work folder with the given output device and
  // language (UTF-8 texts).
  void WriteTerminalSettings(const std::string& device, const std::string& language) const {
    WriteText(WorkFolder() + "OrvoTerm.ini",
              "[Pantalla]\r\nSeleccio=0\r\nCol0=15010701010714010007\r\n"
              "[Sistema]\r\nData=20240412\r\nSortida=" +
                  Utf8ToCp850Lossy(device) + "\r\nIdioma=" + language + "\r\n");
  }

  static void WriteText(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

 private:
  testing::TempFolder folder_;
};

}  // namespace vur::test
