// Changes to data files made as one: Commit keeps them all, TakeBack puts
// back every record the run changed. The run keeps what it changed in a
// journal, a temporary file of its user alone that is gone with the
// process, so its memory stays the same however many records it changes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "apps/vurdata/data_file.h"
#include "apps/vurdata/dictionaries.h"

namespace vur::vurdata {

class WriteRun {
 public:
  WriteRun() = default;
  ~WriteRun();
  WriteRun(const WriteRun&) = delete;
  WriteRun& operator=(const WriteRun&) = delete;

  // Starts the run; false (errno kept) when the journal cannot be made.
  bool Begin();
  // Each change is written to the journal before it is made; a journal
  // that cannot be written refuses the change with status 2.
  int16_t Insert(OpenedFile& file, const DataFileDictionary& dictionary, const std::string& record);
  // The file's current record, `before`, becomes `after`.
  int16_t Update(OpenedFile& file, const DataFileDictionary& dictionary, const std::string& before,
                 const std::string& after);
  // Removes the file's current record, `before`.
  int16_t Delete(OpenedFile& file, const DataFileDictionary& dictionary, const std::string& before);
  // Keeps every change.
  void Commit();
  // Puts back every change, the last first; false when some could not be.
  bool TakeBack();

 private:
  enum Kind : uint8_t { kInserted = 1, kUpdated = 2, kDeleted = 3 };
  struct Target {
    OpenedFile* file;
    DataFileDictionary dictionary;
  };
  bool Journal(Kind kind, OpenedFile& file, const DataFileDictionary& dictionary,
               const std::string& record);
  void Forget(long mark);

  std::vector<Target> targets_;
  std::FILE* journal_ = nullptr;
};

}  // namespace vur::vurdata
