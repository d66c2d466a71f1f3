// vurdata: creates installations and moves data in and out of the
// record-manager files.
//
//   vurdata init ROOT [--force]
//   vurdata import ROOT FinquesH|PropietH FILE.csv [--replace]
//   vurdata export ROOT FinquesH|PropietH FILE.csv|-
//   vurdata stat ROOT FinquesH|PropietH
//   vurdata sample ROOT [--properties N] [--units M] [--seed S]
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "apps/vurdata/sample.h"
#include "recman/record_manager.h"

namespace vur::vurdata {

// What one run of the tool uses, handed in by main or by a test.
struct ToolContext {
  RecordManager& engine;
  std::ostream& out;  // results (export to "-", stat, what init made)
  std::ostream& err;  // messages
  std::string today;  // yyyymmdd, for the terminal settings' working date
};

// Exit codes.
inline constexpr int kExitSuccess = 0, kExitUserError = 1;

// Runs one command line (without the program name).
int RunVurdata(ToolContext& context, const std::vector<std::string>& args);

// Without --force, an installation whose two data files exist is refused;
// otherwise whatever is missing is created and existing files are kept.
// --force rewrites the settings templates, installation record, dictionaries
// and module files, and never touches existing data files.
int InitInstallation(ToolContext& context, const std::string& root, bool force);
int ImportCsv(ToolContext& context, const std::string& root, const std::string& fileName,
              const std::string& csvPath, bool replace);
int ExportCsv(ToolContext& context, const std::string& root, const std::string& fileName,
              const std::string& csvPath);
int ShowStat(ToolContext& context, const std::string& root, const std::string& fileName);
int FillSample(ToolContext& context, const std::string& root, const SampleOptions& options);

}  // namespace vur::vurdata
