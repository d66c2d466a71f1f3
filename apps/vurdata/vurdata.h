// vurdata: lays out installations, moves data in and out of the
// record-manager files, checks them, and sets the installation's settings.
// `vurdata --help` lists the commands.
#pragma once

#include <string>
#include <vector>

#include "apps/vurdata/tool.h"

namespace vur::vurdata {

// Runs one command line (without the program name); returns the exit code.
int RunVurdata(ToolContext& context, const std::vector<std::string>& args);

// Without --force, an installation whose two data files exist is refused;
// otherwise whatever is missing is created and existing files are kept.
// --force rewrites the files the program ships (form, catalogues, help,
// dictionaries), never the settings, the installation record or the data.
int InitInstallation(const Tool& tool, const std::string& root, bool force);

// The same commands as `vurdata init ROOT` and `vurdata import ROOT FILE CSV
// [--replace]`, for programs that lay out installations of their own.
int InitInstallation(ToolContext& context, const std::string& root, bool force);
int ImportCsv(ToolContext& context, const std::string& root, const std::string& fileName,
              const std::string& csvPath, bool replace);

}  // namespace vur::vurdata
