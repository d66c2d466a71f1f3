// What the stored data hold that the module would show wrongly or not at
// all: coefficients that do not add up to their group's base, properties
// without units, units without property, and values outside what the form
// and the report take.
#pragma once

#include <optional>
#include <string>

#include "apps/vurdata/dictionaries.h"
#include "apps/vurdata/tool.h"

namespace vur::vurdata {

struct CheckOptions {
  // The difference a group may have, in ten-thousandths; by default one
  // ten-thousandth per unit of the property (titles are often rounded).
  std::optional<int64_t> tolerance;
};

// One line per finding on the output; exit 0 when there is none, 1 when
// there are findings or the files cannot be read.
int RunCheck(const Tool& tool, const std::string& root, const CheckOptions& options);

// The file's creation layout and count, then its records the module cannot
// show; exit 1 when there are such records or one cannot be read.
int RunStat(const Tool& tool, const std::string& root, const DataFileDictionary& dictionary);

// The decimal mark of the installation's numbers (Orvo.ini DecCaracter).
char InstallationDecimalMark(const std::string& root);

}  // namespace vur::vurdata
