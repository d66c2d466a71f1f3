// Files the programs make. A work folder, an installation shared by an
// office or the folder of an export may be one that other users can write
// to, so no file is ever reached through a symbolic link planted in its
// place, written through a hard link or into a file of someone else's:
//  - a file written whole (a spool, a listing, an export, a settings file)
//    is made under a fresh, exclusive, random name beside its place and
//    renamed over it when complete, so a reader never finds it half written
//    and whatever stood in its place (a link included) is replaced, never
//    written through;
//  - a work file kept and changed in place (the window stack, the browse's
//    lines) is opened without following links, and used only when it is
//    plainly this user's own file.
// Who may read a new file is said by FileAccess.
#pragma once

#include <string>
#include <string_view>

#include "platform/temporary_files.h"

namespace vur {

enum class FileAccess {
  // Readable by its user alone (0600): work files, spools, listings and
  // exports, which hold owners' names and tax ids.
  kPrivate,
  // As the umask allows (0666 less the umask), in the group a set-group-ID
  // folder gives: an installation's files, which an office group shares. A
  // file that replaces another keeps the other's mode and, where it can,
  // its group.
  kShared,
};

// Opens a host path for reading without following a symbolic link in its
// last part (flags as for open(2), O_CLOEXEC added); a file it creates is
// 0600. Returns the descriptor, or -1 with errno set (ELOOP for a link).
int OpenPrivateFile(const std::string& hostPath, int flags);

enum class WorkFileOpen {
  kExisting,  // only a file that is there
  kCreate,    // made (0600) when missing
  kEmpty,     // made when missing, emptied when there
};

struct WorkFile {
  int fd = -1;    // open for reading and writing; -1 on failure
  int error = 0;  // errno when fd is -1
  bool created = false;
};

// Opens a work file that this run reads and changes in place. A file there
// is used only when it is a plain file of this user's with no other link
// (and it is made readable by its user alone before anything is written);
// anything else in its place is left exactly as it is and refused: ELOOP
// for a symbolic link, EPERM for another user's file or one with other hard
// links, EISDIR for a folder, EINVAL for anything else that is no plain
// file. The caller closes fd.
WorkFile OpenWorkFile(const std::string& hostPath, WorkFileOpen how);

// Removes a work file a run that ended left behind, when it is a plain file
// of this user's; anything else there is left alone. True when it went.
bool RemoveLeftWorkFile(const std::string& hostPath);

// A whole file written beside its place and renamed over it by Commit.
// Dropped without Commit, the fresh file is removed and the old one stays.
// The fresh file is named for this process (TemporaryNameFor) and removed
// if a signal ends the process before it is in place.
class ReplacingFile {
 public:
  explicit ReplacingFile(std::string hostPath, FileAccess access = FileAccess::kPrivate);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Whether the fresh file is open and every write so far went through.
  bool ok() const { return error_ == 0; }
  // errno of the first failure (ENOSPC for a full disk), 0 when none.
  int error() const { return error_; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // The fresh file's name until Commit puts it in place.
  const std::string& FreshPath() const { return fresh_; }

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
  RemovedOnSignal removal_;
};

// Writes a whole file through a ReplacingFile. Returns 0 or the errno.
int ReplaceFileContents(const std::string& hostPath, std::string_view bytes,
                        FileAccess access = FileAccess::kPrivate, bool durable = false);

}  // namespace vur
