#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace vur {
namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

int SyncFolder(const std::string& path) {
  const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int result = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return result;
}

}  // namespace

int OpenPrivateFile(const std::string& hostPath, int flags) {
  return ::open(hostPath.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
}

WorkFile OpenWorkFile(const std::string& hostPath, WorkFileOpen how) {
  WorkFile file;
  const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  // A second round only when another run made the file between the two opens.
  for (int round = 0; round < 2; ++round) {
    int fd = ::open(hostPath.c_str(), flags);
    if (fd < 0) {
      if (errno != ENOENT || how == WorkFileOpen::kExisting) {
        file.error = errno;
        return file;
      }
      // O_EXCL: nothing is created through a link, dangling or not.
      fd = ::open(hostPath.c_str(), flags | O_CREAT | O_EXCL, 0600);
      if (fd < 0) {
        file.error = errno;
        if (errno == EEXIST) continue;
        return file;
      }
      file.fd = fd;
      file.error = 0;
      file.created = true;
      return file;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      file.error = EINVAL;
      return file;
    }
    if (info.st_uid != ::geteuid() || info.st_nlink != 1) {
      ::close(fd);
      file.error = EPERM;
      return file;
    }
    // This user's own file, left open to others by an older run or by hand:
    // from now on it is private.
    if ((info.st_mode & 077) != 0 && ::fchmod(fd, info.st_mode & 0700) != 0) {
      file.error = errno;
      ::close(fd);
      return file;
    }
    if (how == WorkFileOpen::kEmpty && ::ftruncate(fd, 0) != 0) {
      file.error = errno;
      ::close(fd);
      return file;
    }
    file.fd = fd;
    file.error = 0;
    return file;
  }
  return file;
}

bool RemoveLeftWorkFile(const std::string& hostPath) {
  struct stat info {};
  if (::lstat(hostPath.c_str(), &info) != 0) return false;
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return false;
  return ::unlink(hostPath.c_str()) == 0;
}

ReplacingFile::ReplacingFile(std::string hostPath, FileAccess access) : path_(std::move(hostPath)) {
  // A shared file that replaces another keeps what the other was given.
  struct stat before {};
  const bool replacing = access == FileAccess::kShared && ::lstat(path_.c_str(), &before) == 0 &&
                         S_ISREG(before.st_mode);
  // A name nobody else can have chosen: O_EXCL refuses anything already
  // there, a planted link included.
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    fresh_ = TemporaryNameFor(path_, ::getpid(), uint32_t(random()));
    fd_ = ::open(fresh_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 access == FileAccess::kShared ? 0666 : 0600);
    if (fd_ >= 0 || errno != EEXIST) break;
  }
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  removal_ = RemovedOnSignal(fresh_);
  if (replacing) {
    // Either may be refused (a group the user is not in): the folder's then stands.
    [[maybe_unused]] const int group = ::fchown(fd_, uid_t(-1), before.st_gid);
    ::fchmod(fd_, before.st_mode & 0777);
  }
}

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(fresh_.c_str());
  }
}

bool ReplacingFile::Write(std::string_view bytes) {
  if (error_ != 0) return false;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    bytes.remove_prefix(std::size_t(written));
  }
  return true;
}

bool ReplacingFile::Commit(bool durable) {
  if (error_ != 0) return false;
  if (durable && ::fsync(fd_) != 0) error_ = errno;
  // close() is where some file systems report a full disk.
  if (::close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
  if (error_ == 0 && ::rename(fresh_.c_str(), path_.c_str()) != 0) error_ = errno;
  if (error_ != 0) {
    ::unlink(fresh_.c_str());
    removal_.Release();
    return false;
  }
  removal_.Release();
  if (durable) error_ = SyncFolder(path_);
  return error_ == 0;
}

int ReplaceFileContents(const std::string& hostPath, std::string_view bytes, FileAccess access,
                        bool durable) {
  ReplacingFile file(hostPath, access);
  file.Write(bytes);
  file.Commit(durable);
  return file.error();
}

}  // namespace vur
