// The tool's side of the record manager: one data file open on the engine,
// creating a data file from its layout, and what the engine's open statuses
// mean to the user.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "apps/vurdata/dictionaries.h"
#include "apps/vurdata/file_layout.h"
#include "recman/record_manager.h"

namespace vur::vurdata {

// Open modes (the key number of Open).
inline constexpr int8_t kOpenNormal = 0, kOpenReadOnly = -2;

// A data file open on the engine; closed when it goes out of scope.
class OpenedFile {
 public:
  explicit OpenedFile(RecordManager& engine) : engine_(engine) {}
  ~OpenedFile();
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;

  // The owner name is the files' password: passed on, never shown.
  int16_t Open(const std::string& hostPath, const std::string& ownerName, int8_t mode);
  int16_t Stat(std::string& buffer);
  // A read by key 0; `key` in: the value sought, out: the key read.
  int16_t Read(uint16_t operation, std::string& key, std::string& record);
  int16_t Insert(const std::string& record);
  int16_t Update(const std::string& record);
  int16_t Delete();

 private:
  RecordManager& engine_;
  std::array<char, kPositionBlockSize> block_{};
  bool open_ = false;
  uint16_t keyLength_ = 255;
};

// Opens the file and checks that its layout holds every field of the
// dictionary, with key 0 as the dictionary has it. False with `error` set.
bool OpenAndCheck(OpenedFile& file, const std::string& hostPath, const std::string& ownerName,
                  int8_t mode, const DataFileDictionary& dictionary, FileStat& stat,
                  std::string& error);

// Creates an empty data file from a creation layout; fails (59) when
// the file exists.
int16_t CreateDataFile(RecordManager& engine, const std::string& hostPath,
                       const std::string& layout);

// The message for a status the engine gave while opening a data file.
std::string OpenFailure(const std::string& hostPath, int16_t status);

// "status 84".
std::string StatusText(int16_t status);

}  // namespace vur::vurdata
