#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

ReplacingFile::ReplacingFile(std::string hostPath) : path_(std::move(hostPath)) {
  // A name nobody else can have chosen: O_EXCL refuses anything already
  // there, a planted link included.
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%08x.new", unsigned(random()));
    fresh_ = path_ + suffix;
    fd_ = ::open(fresh_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0 || errno != EEXIST) break;
  }
  if (fd_ < 0) error_ = errno;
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
    return false;
  }
  if (durable) error_ = SyncFolder(path_);
  return error_ == 0;
}

int ReplaceFileContents(const std::string& hostPath, std::string_view bytes, bool durable) {
  ReplacingFile file(hostPath);
  file.Write(bytes);
  file.Commit(durable);
  return file.error();
}

}  // namespace vur
