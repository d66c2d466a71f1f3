// The browse's line file: line records appended one after another and read
// back at byte positions counted from 1. The file holds owners' data in a
// folder others may write to: it is never opened through a symbolic link and
// is readable by its user only. When the work folder cannot hold the file
// (or stops taking writes, or holds a link in its place), the records are
// kept in memory instead, in the same layout, so the list still scrolls both
// ways.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/temporary_files.h"

namespace vur {

struct LineRecord {
  int32_t previous = 0;        // position of the record written before; 0 first
  int32_t recordPosition = 0;  // physical position of the data record
  std::string text;
};

class LineFile {
 public:
  LineFile() = default;
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;
  ~LineFile() { CloseAndDelete(); }

  // Opens hostPath for reading and writing, created when missing; `empty`
  // empties it. A file that cannot be opened or created, or one that is not
  // plainly this user's own (another user's, a link, a file with another
  // hard link), leaves the records in memory and the file as it was.
  void Open(const std::string& hostPath, bool empty);
  // Closes the file and deletes it (a file it could not open stays as it is).
  void CloseAndDelete();

  // Bytes held; the next record is appended at Size() + 1.
  int32_t Size() const { return size_; }

  // The record starting at `position`; false when no whole record is there.
  bool ReadRecord(int32_t position, LineRecord& record);
  // The record's byte length (header and text) at `position`, or 0.
  int32_t RecordLengthAt(int32_t position);
  // Appends a record; the text is cut to 32767 bytes. Returns its position.
  int32_t Append(const LineRecord& record);

 private:
  bool ReadBytes(int32_t position, std::size_t n, std::string& out);
  bool WriteAt(int32_t offset, std::string_view bytes);
  void MoveToMemory();

  std::string path_;
  int fd_ = -1;
  RemovedOnSignal removal_;  // the file opened here, removed if a signal ends the run
  std::string memory_;
  bool open_ = false;
  bool inMemory_ = false;
  int32_t size_ = 0;
};

// The bytes of one line record as it is stored.
std::string LineRecordBytes(const LineRecord& record);

}  // namespace vur
