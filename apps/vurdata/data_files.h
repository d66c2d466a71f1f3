// The tool's side of the record manager: one open data file, its Stat
// layout, the all-or-nothing writing of staged rows, and export.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "apps/vurdata/dictionaries.h"
#include "apps/vurdata/fields.h"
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

// Creates an empty data file from a creation layout; fails (59) when
// the file exists.
int16_t CreateDataFile(RecordManager& engine, const std::string& hostPath,
                       const std::string& layout);

struct SegmentStat {
  uint16_t position = 0;  // 1-based
  uint16_t length = 0;
  uint16_t flags = 0;
  uint32_t distinct = 0;
  uint8_t extendedType = 0;
  uint8_t keyNumber = 0;
};

struct FileStat {
  uint16_t recordLength = 0;
  uint16_t pageSize = 0;
  uint16_t keys = 0;
  uint32_t records = 0;
  uint16_t fileFlags = 0;
  std::vector<SegmentStat> segments;
  bool hasCollatingTable = false;
  uint8_t collatingSignature = 0;
  std::string collatingName;
};

// Reads a creation layout or Stat buffer; false when it is cut short.
bool ParseFileStat(const std::string& buffer, FileStat& stat);
// Readable lines: record length, page size, keys and their segments, count.
std::string DescribeFileStat(const FileStat& stat);

// The message for a status the engine gave while opening a data file.
std::string OpenFailure(const std::string& hostPath, int16_t status);

// Rows checked against a data file and then written as one: nothing stays
// written unless every row is.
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

// The data file as CSV text (header and one line per record, in key 0 order).
// False with `error` filled when the file cannot be read.
bool ExportRows(RecordManager& engine, const std::string& hostPath, const std::string& ownerName,
                const DataFileDictionary& dictionary, std::string& csv, std::string& error);

}  // namespace vur::vurdata
