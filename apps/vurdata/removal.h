// Removing units and properties from the data files.
#pragma once

#include <optional>
#include <string>

#include "apps/vurdata/dictionaries.h"
#include "apps/vurdata/tool.h"

namespace vur::vurdata {

struct DeleteRequest {
  DataFileDictionary dictionary;  // the owner file: units; the property file: a property
  int32_t property = 0;
  std::optional<int32_t> unit;  // owners: one unit, or all of the property
  bool withUnits = false;       // a property with units is refused without it
  bool dryRun = false;          // every change listed, none made
};

// Removes what the request names, as one write run; returns the exit code.
int RunDelete(const Tool& tool, const std::string& root, const DeleteRequest& request);

}  // namespace vur::vurdata
