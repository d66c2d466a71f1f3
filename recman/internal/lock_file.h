// Locks between processes on a data file, held as byte-range locks on a lock
// file beside it ("<data file>.lck"). They are open-file-description locks:
// the kernel drops them when the process ends, however it ends, and closing
// some other descriptor of the same file does not drop them.
#pragma once

#ifndef VUR_RECMAN_INTERNAL
#error "recman/internal/ is the record manager's own: include recman/record_manager.h"
#endif

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace vur::recman {

class LockFile {
 public:
  // Byte 0 stands for the file being open (shared) or open exclusively.
  static constexpr off_t kOpenByte = 0;
  static off_t RecordByte(uint32_t position) { return off_t{16} + position; }

  LockFile() = default;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  ~LockFile();

  // Opens (creating it when missing) the lock file; returns errno or 0.
  int Open(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }

  enum class Result { kTaken, kHeldByOther, kFailed };
  Result Lock(off_t byte, bool exclusive, bool wait);
  void Unlock(off_t byte);
  // Whether another holder keeps an exclusive lock from being taken on byte.
  bool HeldByOther(off_t byte);

 private:
  int fd_ = -1;
};

}  // namespace vur::recman
