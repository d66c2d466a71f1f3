// The data files on this machine: each an SQLite database at its own path,
// with a lock file beside it whose byte-range locks stand for the file being
// open and for its records.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "recman/internal/lock_file.h"
#include "recman/internal/sqlite_store.h"
#include "recman/internal/storage.h"
#include "recman/record_manager.h"

namespace vur::recman {
namespace {

std::string LockPathOf(const std::string& path) {
  return path + ".lck";
}

// The lock file's device and inode: the same whatever path names the file.
std::string IdentityOf(const struct stat& lockInfo) {
  return std::to_string(lockInfo.st_dev) + ":" + std::to_string(lockInfo.st_ino);
}

FileLocks::Result Convert(LockFile::Result r) {
  switch (r) {
    case LockFile::Result::kTaken:
      return FileLocks::Result::kTaken;
    case LockFile::Result::kHeldByOther:
      return FileLocks::Result::kHeldByOther;
    case LockFile::Result::kFailed:
      break;
  }
  return FileLocks::Result::kFailed;
}

class LocalLocks : public FileLocks {
 public:
  explicit LocalLocks(std::unique_ptr<LockFile> file) : file_(std::move(file)) {}
  Result LockOpen(bool exclusive) override {
    return Convert(file_->Lock(LockFile::kOpenByte, exclusive, false));
  }
  Result LockRecord(uint32_t position, bool wait) override {
    return Convert(file_->Lock(LockFile::RecordByte(position), true, wait));
  }
  void UnlockRecord(uint32_t position) override { file_->Unlock(LockFile::RecordByte(position)); }
  bool RecordHeldByOther(uint32_t position) override {
    return file_->HeldByOther(LockFile::RecordByte(position));
  }

 private:
  std::unique_ptr<LockFile> file_;  // closing it drops every lock
};

class LocalStorage : public Storage {
 public:
  int16_t Find(const std::string& path, std::string* identity) override {
    identity->clear();
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
      return errno == ENOENT || errno == ENOTDIR ? status::kFileNotFound : status::kAccessDenied;
    if (!S_ISREG(info.st_mode)) return status::kNotARecordManagerFile;
    // Without a lock file nobody has the file open yet.
    struct stat lockInfo {};
    if (::stat(LockPathOf(path).c_str(), &lockInfo) == 0) *identity = IdentityOf(lockInfo);
    return status::kSuccess;
  }

  int16_t OpenLocks(const std::string& path, std::string* identity,
                    std::unique_ptr<FileLocks>* locks) override {
    auto file = std::make_unique<LockFile>();
    const std::string lockPath = LockPathOf(path);
    if (const int error = file->Open(lockPath))
      return error == ENOSPC ? status::kDiskFull : status::kAccessDenied;
    struct stat lockInfo {};
    if (::stat(lockPath.c_str(), &lockInfo) != 0) return status::kIoError;
    *identity = IdentityOf(lockInfo);
    *locks = std::make_unique<LocalLocks>(std::move(file));
    return status::kSuccess;
  }

  int16_t OpenStore(const std::string& path, bool readOnly, std::unique_ptr<Store>* store,
                    bool* readOnlyStore) override {
    // Read-only handles share the store with writing ones, so it is opened
    // for writing whenever the file allows.
    const bool writable = ::access(path.c_str(), W_OK) == 0;
    *readOnlyStore = readOnly && !writable;
    return OpenSqliteStore(path, *readOnlyStore, store);
  }

  int16_t Create(const std::string& path, const FileLayout& layout, bool failIfExists,
                 const std::function<bool(const std::string&)>& openHere) override {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
      if (failIfExists) return status::kFileExists;
      if (!S_ISREG(info.st_mode)) return status::kCreateIoError;
    }
    // Nobody, this engine included, may have the file open while it is replaced.
    const std::string lockPath = LockPathOf(path);
    struct stat lockInfo {};
    if (::stat(lockPath.c_str(), &lockInfo) == 0 && openHere(IdentityOf(lockInfo)))
      return status::kFileInUse;
    LockFile lock;
    if (const int error = lock.Open(lockPath))
      return error == ENOSPC ? status::kDiskFull : status::kCreateIoError;
    switch (lock.Lock(LockFile::kOpenByte, true, false)) {
      case LockFile::Result::kTaken:
        break;
      case LockFile::Result::kHeldByOther:
        return status::kFileInUse;
      case LockFile::Result::kFailed:
        return status::kCreateIoError;
    }
    if (failIfExists && ::stat(path.c_str(), &info) == 0) return status::kFileExists;
    return CreateSqliteStore(path, layout);
  }
};

}  // namespace

std::unique_ptr<Storage> NewLocalStorage() {
  return std::make_unique<LocalStorage>();
}

}  // namespace vur::recman
