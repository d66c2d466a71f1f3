// Changes to data files made as one: a record manager transaction around
// them. Commit keeps them all; TakeBack (or a run dropped without Commit)
// keeps none, and a process killed inside the run leaves nothing of it.
#pragma once

#include <cstdint>
#include <string>

#include "apps/vurdata/data_file.h"
#include "apps/vurdata/dictionaries.h"
#include "recman/record_manager.h"

namespace vur::vurdata {

class WriteRun {
 public:
  explicit WriteRun(RecordManager& engine) : engine_(engine) {}
  ~WriteRun();
  WriteRun(const WriteRun&) = delete;
  WriteRun& operator=(const WriteRun&) = delete;

  // Begins the transaction; the engine's status.
  int16_t Begin();
  int16_t Insert(OpenedFile& file, const std::string& record) { return file.Insert(record); }
  // The file's current record becomes `after`.
  int16_t Update(OpenedFile& file, const std::string& after) { return file.Update(after); }
  // Removes the file's current record.
  int16_t Delete(OpenedFile& file) { return file.Delete(); }
  // Ends the transaction: the engine's status. Each file commits on its
  // own, in the order the run first wrote them, so a failure here may
  // leave the files written before it changed.
  int16_t Commit();
  // Aborts the transaction.
  int16_t TakeBack();

 private:
  RecordManager& engine_;
  bool active_ = false;
};

}  // namespace vur::vurdata
