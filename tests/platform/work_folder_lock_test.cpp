/*
 * Checks WorkFolderLock::Take on a folder. Only one holder at a time gets kHeld, and the lock
 * comes free when the holder goes out of scope or its process is killed. The lock file is left
 * empty with mode 0644 even under umask 077. A non-regular file in the lock's place is left
 * untouched and reported as kUnusable with an errno. A missing or read-only folder gives kNoLock,
 * and MayRun still allows the run.
 */
#include "platform/work_folder_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "tests/support/scratch_mount.h"
#include "tests/support/temp_folder.h"

namespace vur {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using State = WorkFolderLock::State;

TEST(WorkFolderLock, OneRunAtATimeAndFreeOnceItEndsHoweverItEnds) {
  TempFolder dir;
  {
    const WorkFolderLock first = WorkFolderLock::Take(dir.Folder());
    ASSERT_EQ(first.GetState(), State::kHeld);
    EXPECT_TRUE(first.MayRun());
    // The folder named without its separator is the same folder.
    const WorkFolderLock second = WorkFolderLock::Take(dir.path.string());
    EXPECT_EQ(second.GetState(), State::kInUse);
    EXPECT_FALSE(second.MayRun());
    // A refused lock still reports the path of the lock file.
    EXPECT_EQ(second.Path(), dir.File(kWorkFolderLockName));
  }
  // Once first and second have gone out of scope, the folder can be taken again.
  EXPECT_EQ(WorkFolderLock::Take(dir.Folder()).GetState(), State::kHeld);

  // A run killed where it stands lets the folder go too.
  int ready[2];
  // The pipe makes the parent wait until the child has tried for the lock, so the parent's Take
  // cannot run ahead of the child's.
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  // The child writes 'y' only if it got kHeld, then waits in pause until it is killed. Since it
  // never returns into the test, it does not run the rest of the test.
  if (child == 0) {
    const WorkFolderLock held = WorkFolderLock::Take(dir.Folder());
    const char state = held.GetState() == State::kHeld ? 'y' : 'n';
    [[maybe_unused]] ssize_t n = ::write(ready[1], &state, 1);
    ::pause();
    ::_exit(0);
  }
  char state = 0;
  ASSERT_EQ(::read(ready[0], &state, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(state, 'y');
  // While the child lives, the parent is refused, even though it is a different process.
  EXPECT_EQ(WorkFolderLock::Take(dir.Folder()).GetState(), State::kInUse);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // SIGKILL runs no destructor, so kHeld here shows that the lock ends together with its process.
  EXPECT_EQ(WorkFolderLock::Take(dir.Folder()).GetState(), State::kHeld);
}

TEST(WorkFolderLock, TheLockFileIsNeverWrittenAndOthersMayOpenIt) {
  TempFolder dir;
  // A file created under umask 077 would get no group or other permissions, yet 0644 is expected.
  // The old mask is restored before any assertion.
  const mode_t before = ::umask(077);
  { const WorkFolderLock lock = WorkFolderLock::Take(dir.Folder()); }
  ::umask(before);
  struct stat info {};
  ASSERT_EQ(::stat(dir.File(kWorkFolderLockName).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  // Size 0 means Take never writes to the lock file.
  EXPECT_EQ(info.st_size, 0);
}

TEST(WorkFolderLock, WhateverStandsInTheLocksPlaceIsLeftAsItIs) {
  // Every case plants something at the lock's path and expects a given state and errno from Take.
  // The "outside" file must keep its bytes, and "nowhere" must never be created through the
  // dangling link.
  struct Case {
    const char* what;
    std::function<void(const TempFolder& dir, const std::string& lock)> plant;
    State state;
    int error;
  };
  const Case cases[] = {
      {"a symbolic link to a file",
       [](const TempFolder& dir, const std::string& lock) {
         fs::create_symlink(dir.File("outside"), lock);
       },
       State::kUnusable, ELOOP},
      {"a dangling symbolic link",
       [](const TempFolder& dir, const std::string& lock) {
         fs::create_symlink(dir.File("nowhere"), lock);
       },
       State::kUnusable, ELOOP},
      {"a folder", [](const TempFolder&, const std::string& lock) { fs::create_directory(lock); },
       State::kUnusable, EISDIR},
      {"a FIFO", [](const TempFolder&, const std::string& lock) { ::mkfifo(lock.c_str(), 0600); },
       State::kUnusable, EINVAL},
      // A hard link is only locked, never written: the file keeps its bytes.
      {"a hard link to a file",
       [](const TempFolder& dir, const std::string& lock) {
         // A hard link is a regular file with two names, so it is locked as it stands: kHeld with
         // error 0.
         fs::create_hard_link(dir.File("outside"), lock);
       },
       State::kHeld, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own fresh folder.
    TempFolder dir;
    dir.Write("outside", "someone's file");
    const std::string lock = dir.File(kWorkFolderLockName);
    c.plant(dir, lock);
    const WorkFolderLock taken = WorkFolderLock::Take(dir.Folder());
    EXPECT_EQ(taken.GetState(), c.state);
    EXPECT_EQ(taken.Error(), c.error);
    EXPECT_EQ(dir.Read("outside"), "someone's file");
    EXPECT_FALSE(dir.Exists("nowhere"));
  }
}

TEST(WorkFolderLock, AFolderThatTakesNoFileLetsTheRunGoOn) {
  TempFolder dir;
  const WorkFolderLock missing = WorkFolderLock::Take(dir.File("no-such-folder"));
  EXPECT_EQ(missing.GetState(), State::kNoLock);
  EXPECT_EQ(missing.Error(), ENOENT);
  // A missing folder is reported with ENOENT, but it does not stop the run.
  EXPECT_TRUE(missing.MayRun());

  testing::ScratchMount disk(16);
  VUR_REQUIRE_MOUNT(disk);
  ASSERT_TRUE(disk.MakeReadOnly());
  const WorkFolderLock readOnly = WorkFolderLock::Take(disk.Folder());
  EXPECT_EQ(readOnly.GetState(), State::kNoLock);
  // A read-only mount gives kNoLock with EROFS.
  EXPECT_EQ(readOnly.Error(), EROFS);
}

}  // namespace
}  // namespace vur
