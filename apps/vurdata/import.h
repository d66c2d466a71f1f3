// Rows of a CSV file checked against a data file and then written as one:
// nothing stays written unless every row is.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "apps/vurdata/data_file.h"
#include "apps/vurdata/dictionaries.h"
#include "apps/vurdata/fields.h"

namespace vur::vurdata {

class StagedImport {
 public:
  StagedImport(RecordManager& engine, const DataFileDictionary& dictionary)
      : dictionary_(dictionary), file_(engine) {}

  // Opens the file and looks every row's key up. Existing keys are errors
  // unless `replace`, which then updates them. False with `errors` filled.
  bool Prepare(const std::string& hostPath, const std::string& ownerName,
               std::vector<StagedRow> rows, bool replace, std::vector<std::string>& errors);
  // Writes the prepared rows; on a refusal undoes this run's writes.
  bool Commit(std::vector<std::string>& errors);
  // Undoes a successful Commit (used when a later file of the same run fails).
  bool Undo(std::vector<std::string>& errors);

  std::size_t Inserted() const { return inserted_.size(); }
  std::size_t Replaced() const { return replaced_.size(); }

 private:
  struct Pending {
    StagedRow row;
    bool exists = false;
    std::string original;  // the record before this run, when it exists
  };

  DataFileDictionary dictionary_;
  OpenedFile file_;
  uint16_t recordLength_ = 0;
  std::vector<Pending> pending_;
  std::vector<std::size_t> inserted_, replaced_;  // indexes into pending_
};

}  // namespace vur::vurdata
