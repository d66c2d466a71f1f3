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

  // The data files on a database server (a connection setting and the
  // installation's schema there) rather than under the folder: Build makes
  // them there and names the server in Orvo.ini ([Dades] Servidor, Esquema).
  void UseServer(const std::string& connection, const std::string& schema) {
    connection_ = connection;
    schema_ = schema;
  }

  // vurdata init, then the fixture's CSV files imported (either may be
  // empty to leave that file empty). False with `log` telling why.
  bool Build(const std::string& propertiesCsv, const std::string& ownersCsv, std::string& log) {
    RecordManagerOptions options;
    if (!connection_.empty()) options.server = {connection_, schema_, Root()};
    std::unique_ptr<RecordManager> engine = NewRecordManager(options);
    std::ostringstream out, err;
    vurdata::ToolContext context{*engine, out, err, "20240412"};
    bool ok = vurdata::InitInstallation(context, Root(), false) == 0;
    if (ok && !propertiesCsv.empty())
      ok = vurdata::ImportCsv(context, Root(), "FinquesH", propertiesCsv, false) == 0;
    if (ok && !ownersCsv.empty())
      ok = vurdata::ImportCsv(context, Root(), "PropietH", ownersCsv, false) == 0;
    log = out.str() + err.str();
    if (ok && !connection_.empty()) NameTheServer();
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

  // Orvo.ini's [Dades] (its last section) names the server, whatever the
  // file said of it before.
  void NameTheServer() const {
    std::ifstream in(Path("Orvo.ini"), std::ios::binary);
    std::string kept, line;
    while (std::getline(in, line))
      if (line.rfind("Servidor=", 0) != 0 && line.rfind("Esquema=", 0) != 0) kept += line + "\n";
    WriteText(Path("Orvo.ini"),
              kept + "Servidor=" + connection_ + "\r\nEsquema=" + schema_ + "\r\n");
  }

  static void WriteText(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

 private:
  testing::TempFolder folder_;
  std::string connection_, schema_;
};

}  // namespace vur::test
