/*
 * Takes and drops one-byte open-file-description locks on a lock file through fcntl. Open must
 * succeed before Lock, Unlock or HeldByOther, which all act on the one descriptor. The destructor
 * closes that descriptor, which drops every lock it holds.
 */
#include "recman/internal/lock_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vur::recman {
namespace {

struct flock Range(off_t byte, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  lock.l_pid = 0;  // required by open-file-description locks
  return lock;
}

}  // namespace

LockFile::~LockFile() {
  if (fd_ >= 0) ::close(fd_);
}

int LockFile::Open(const std::string& path) {
  // When the file cannot be opened for writing, a read-only descriptor still takes shared locks,
  // but an exclusive one on it comes back kFailed.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  // A lock file others made, or one on a read-only disk: shared locks need
  // only reading.
  if (fd_ < 0 && (errno == EACCES || errno == EROFS))
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd_ < 0 ? errno : 0;
}

LockFile::Result LockFile::Lock(off_t byte, bool exclusive, bool wait) {
  struct flock lock = Range(byte, exclusive ? F_WRLCK : F_RDLCK);
  for (;;) {
    if (::fcntl(fd_, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return Result::kTaken;
    if (errno == EINTR) continue;
    // POSIX lets a conflicting lock be reported as either EAGAIN or EACCES.
    if (errno == EAGAIN || errno == EACCES) return Result::kHeldByOther;
    return Result::kFailed;
  }
}

void LockFile::Unlock(off_t byte) {
  struct flock lock = Range(byte, F_UNLCK);
  ::fcntl(fd_, F_OFD_SETLK, &lock);
}

bool LockFile::HeldByOther(off_t byte) {
  struct flock lock = Range(byte, F_WRLCK);
  if (::fcntl(fd_, F_OFD_GETLK, &lock) != 0) return false;
  // GETLK sets l_type to F_UNLCK when nothing would block; an fcntl error reports the byte as
  // free.
  return lock.l_type != F_UNLCK;
}

}  // namespace vur::recman
