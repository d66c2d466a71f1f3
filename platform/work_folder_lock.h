// A terminal's work folder belongs to one run at a time: the spool, the
// window stack and the browse's lines there have fixed names, and two
// programs sharing them would show each other's reports. A run holds a lock
// on the folder (an flock on a file in it, which the kernel lets go when
// the process ends, however it ends) for as long as it runs.
#pragma once

#include <string>

namespace vur {

inline constexpr const char* kWorkFolderLockName = "vurtmp.lck";

class WorkFolderLock {
 public:
  enum class State {
    kHeld,      // this run has the folder
    kInUse,     // another run holds it
    kUnusable,  // something other than a plain lock file is in the lock's place
    kNoLock,    // the folder takes no file (missing, read-only, full): nothing
                // can be written there by anyone, so the run goes on and its
                // writes say why they fail
  };

  // Takes the lock of the folder at a host path (with or without its "/"):
  // the lock file is opened without following a link, created (readable by
  // everyone, so that another user's run sees it held) when missing, and
  // never written.
  static WorkFolderLock Take(const std::string& hostFolder);

  WorkFolderLock() = default;
  ~WorkFolderLock();
  WorkFolderLock(WorkFolderLock&& other) noexcept;
  WorkFolderLock& operator=(WorkFolderLock&& other) noexcept;
  WorkFolderLock(const WorkFolderLock&) = delete;
  WorkFolderLock& operator=(const WorkFolderLock&) = delete;

  State GetState() const { return state_; }
  // The run may go on: the folder is its own, or nobody can write in it.
  bool MayRun() const { return state_ == State::kHeld || state_ == State::kNoLock; }
  // errno of what stopped the lock (kUnusable, kNoLock), else 0.
  int Error() const { return error_; }
  // The lock file's host path.
  const std::string& Path() const { return path_; }

 private:
  State state_ = State::kNoLock;
  int error_ = 0;
  int fd_ = -1;
  std::string path_;
};

}  // namespace vur
