// The records of an installation's data files, read where its settings say
// (the local files or the office's server), as the module's data layer finds
// them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "apps/vurdata/data_file.h"
#include "apps/vurdata/installation.h"
#include "records/data_layer.h"

namespace vur::testing {

inline std::vector<std::string> StoredRecords(const std::string& root, const char* file) {
  using namespace vur::vurdata;
  std::unique_ptr<RecordManager> engine = NewRecordManager();
  EXPECT_EQ(engine->UseDataServer(DataServerSetting(*InstallationSuitePath(root, ""))), 0);
  OpenedFile f(*engine);
  EXPECT_EQ(
      f.Open(*InstallationFile(root, std::string("DADES\\") + file + ".dat"), "", kOpenReadOnly),
      0);
  std::vector<std::string> records;
  EXPECT_EQ(WalkFile(f,
                     [&](const std::string& r) {
                       records.push_back(r);
                       return true;
                     }),
            status::kEndOfFile);
  return records;
}

// Every record of both files, the properties first.
inline std::vector<std::string> EveryStoredRecord(const std::string& root) {
  std::vector<std::string> all = StoredRecords(root, "FinquesH");
  for (std::string& r : StoredRecords(root, "PropietH")) all.push_back(std::move(r));
  return all;
}

}  // namespace vur::testing
