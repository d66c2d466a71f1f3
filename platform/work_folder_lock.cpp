#include "platform/work_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vur {
namespace {

// The folder cannot take a new file: nobody can write a spool there either.
bool FolderTakesNoFile(int error) {
  return error == ENOENT || error == ENOTDIR || error == EROFS || error == ENOSPC ||
         error == EDQUOT || error == EACCES;
}

}  // namespace

WorkFolderLock WorkFolderLock::Take(const std::string& hostFolder) {
  WorkFolderLock lock;
  std::string folder = hostFolder.empty() ? std::string("./") : hostFolder;
  if (folder.back() != '/') folder.push_back('/');
  lock.path_ = folder + kWorkFolderLockName;
  // O_NONBLOCK: a FIFO planted in its place must not hold the run up.
  const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = ::open(lock.path_.c_str(), flags);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(lock.path_.c_str(), flags | O_CREAT | O_EXCL, 0644);
    // Whatever the umask, another user's run must be able to open it and
    // find it held.
    if (fd >= 0) ::fchmod(fd, 0644);
  }
  // Created meanwhile by another run: open what it made.
  if (fd < 0 && errno == EEXIST) fd = ::open(lock.path_.c_str(), flags);
  if (fd < 0) {
    lock.error_ = errno;
    struct stat there {};
    const bool present = ::lstat(lock.path_.c_str(), &there) == 0;
    // A lock file there that this user cannot open is another user's run's.
    if (present && lock.error_ == EACCES)
      lock.state_ = State::kInUse;
    else
      lock.state_ = !present && FolderTakesNoFile(lock.error_) ? State::kNoLock : State::kUnusable;
    return lock;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    lock.error_ = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    lock.state_ = State::kUnusable;
    ::close(fd);
    return lock;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    lock.error_ = errno;
    lock.state_ = errno == EWOULDBLOCK ? State::kInUse : State::kUnusable;
    ::close(fd);
    return lock;
  }
  lock.fd_ = fd;
  lock.state_ = State::kHeld;
  return lock;
}

WorkFolderLock::~WorkFolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

WorkFolderLock::WorkFolderLock(WorkFolderLock&& other) noexcept
    : state_(other.state_), error_(other.error_), fd_(other.fd_), path_(std::move(other.path_)) {
  other.fd_ = -1;
  other.state_ = State::kNoLock;
}

WorkFolderLock& WorkFolderLock::operator=(WorkFolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    state_ = other.state_;
    error_ = other.error_;
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
    other.state_ = State::kNoLock;
  }
  return *this;
}

}  // namespace vur
