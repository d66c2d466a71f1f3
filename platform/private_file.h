// Files the programs write in a work folder, and the exports, hold owners'
// names and tax ids, and the folder may be one other users can write to. So
// such a file is never reached through a symbolic link planted in its
// place, is readable by its user alone, and a reader never finds it half
// written: it is written under a fresh name beside its place and renamed
// over it when complete.
#pragma once

#include <string>
#include <string_view>

namespace vur {

// Opens a host path without following a symbolic link in its last part
// (flags as for open(2), O_CLOEXEC added); a file it creates is 0600.
// Returns the descriptor, or -1 with errno set (ELOOP for a link).
int OpenPrivateFile(const std::string& hostPath, int flags);

// A whole file written beside its place and renamed over it by Commit.
// Dropped without Commit, the fresh file is removed and the old one stays.
class ReplacingFile {
 public:
  explicit ReplacingFile(std::string hostPath);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Whether the fresh file is open and every write so far went through.
  bool ok() const { return error_ == 0; }
  // errno of the first failure (ENOSPC for a full disk), 0 when none.
  int error() const { return error_; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // Writes all of bytes, retrying short writes; false (and error()) on the
  // first failure, after which the file can no longer be committed.
  bool Write(std::string_view bytes);
  // Puts the file in its place. durable: flushed to the disk first, and the
  // folder after the rename, so a power cut cannot leave a torn file.
  bool Commit(bool durable = false);

 private:
  std::string path_;
  std::string fresh_;
  int fd_ = -1;
  int error_ = 0;
};

// Writes a whole file through a ReplacingFile. Returns 0 or the errno.
int ReplaceFileContents(const std::string& hostPath, std::string_view bytes, bool durable = false);

}  // namespace vur
