/*
 * Tests the temporary-file scheme. A name carries the base, the making process id and eight hex
 * digits, and the owner pid can be read back. Registered files are removed when an ending signal
 * arrives, unless they were released, and earlier handlers or ignored dispositions are respected.
 * Registrations survive changes of working folder. Sweeps remove only this user's plain files left
 * by runs that died, optionally for one base name.
 */
#include "platform/temporary_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <filesystem>
#include <functional>

#include "tests/support/temp_folder.h"

namespace vur {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// A process id that no process has now: a child's, once it has been waited for.
pid_t DeadProcess() {
  const pid_t child = ::fork();
  // The child exits at once. After it is waited for, its id belongs to no process.
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(TemporaryFiles, NamesCarryTheProcessThatMadeThem) {
  // The second number is written as eight lowercase hex digits, leading zeros included, so
  // 0x00c0ffee gives "00c0ffee".
  EXPECT_EQ(TemporaryNameFor("/w/TMP/vurprint.tmp", 4321, 0x00c0ffee),
            "/w/TMP/vurprint.tmp.4321.00c0ffee.new");
  EXPECT_EQ(TemporaryOwner("/w/TMP/vurprint.tmp.4321.00c0ffee.new"), pid_t(4321));
  EXPECT_EQ(TemporaryOwner("listing.pdf.7.deadbeef.new"), pid_t(7));
  // Each of these is rejected: a name without the pattern, upper-case or seven-digit hex, a
  // non-numeric or zero pid, a missing base, or text after ".new".
  for (const char* other :
       {"vurprint.tmp", "vurprint.tmp.new", "FinquesH.dat.nou.new1234", "a.12.DEADBEEF.new",
        "a.12.deadbee.new", "a.x1.deadbeef.new", "a.0.deadbeef.new", ".12.deadbeef.new",
        "a.12.deadbeef.new.txt", "12.deadbeef.new"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(TemporaryOwner(other).has_value());
  }
}

// What the process had in place for the signal before the files' handlers.
enum class Before { kDefault, kIgnored, kOwnHandler };

// Stands for a handler of the program's own. Exit code 7 shows it still ran after the files'
// handler.
void ExitSeven(int) {
  ::_exit(7);
}

TEST(TemporaryFiles, ASignalThatEndsTheRunRemovesItsFilesFirst) {
  struct Case {
    const char* what;
    int signal;
    Before before;
    bool released;  // the file was put in place before the signal came
    bool removed;
    int exitCode;  // -1: ended by the signal itself
  };
  // An ignored signal is left ignored, so the raise does nothing, the child exits 0 and the file
  // stays. A released file stays even though the signal still ends the run.
  const Case cases[] = {
      {"SIGTERM, default", SIGTERM, Before::kDefault, false, true, -1},
      {"SIGHUP, default", SIGHUP, Before::kDefault, false, true, -1},
      {"SIGINT, a handler of the program's own", SIGINT, Before::kOwnHandler, false, true, 7},
      {"SIGTERM, ignored", SIGTERM, Before::kIgnored, false, false, 0},
      {"SIGTERM after the file was put in place", SIGTERM, Before::kDefault, true, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    // The name uses the parent's pid. The forked child registers it, so removal cannot depend on
    // the name's pid.
    const std::string file = dir.File(TemporaryNameFor("spool", ::getpid(), 1));
    dir.Write(fs::path(file).filename().string(), "half a report");
    const pid_t child = ::fork();
    if (child == 0) {
      if (c.before == Before::kIgnored) ::signal(c.signal, SIG_IGN);
      if (c.before == Before::kOwnHandler) ::signal(c.signal, &ExitSeven);
      RemovedOnSignal registered(file);
      // Exit code 3 marks a failed registration, distinct from every expected outcome.
      if (!registered.Registered()) ::_exit(3);
      if (c.released) registered.Release();
      RemoveTemporariesOnEndingSignals();
      RemoveTemporariesOnEndingSignals();  // a second call must not chain to itself
      ::raise(c.signal);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A negative code means the run must still end by the same signal after its files are gone.
    if (c.exitCode < 0) {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), c.signal);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
    }
    EXPECT_EQ(fs::exists(file), !c.removed);
  }
}

TEST(TemporaryFiles, ARegistrationOutlivesAChangeOfFolder) {
  TempFolder dir;
  dir.Write("spool.1.00000001.new", "x");
  const fs::path start = fs::current_path();
  fs::current_path(dir.path);
  // A relative name registered here is still found after the folder changes back, so the
  // registration does not depend on the current folder.
  RemovedOnSignal registered("spool.1.00000001.new");
  fs::current_path(start);
  ASSERT_TRUE(registered.Registered());
  RemoveRegisteredTemporaries();
  EXPECT_FALSE(dir.Exists("spool.1.00000001.new"));
}

TEST(TemporaryFiles, OnlyThisUsersFilesOfRunsThatDiedAreSwept) {
  TempFolder dir;
  const pid_t dead = DeadProcess();
  // This test's own pid stands for a live run.
  const pid_t alive = ::getpid();
  auto name = [](const std::string& base, pid_t pid) { return TemporaryNameFor(base, pid, 7); };
  struct Entry {
    std::string name;
    std::function<void(const std::string& path)> make;
    bool kept;
  };
  auto plain = [&](const std::string& path) {
    dir.Write(fs::path(path).filename().string(), "owners");
  };
  const std::vector<Entry> entries = {
      {name("vurprint.tmp", dead), plain, false},
      {name("vurprint.tmp", alive), plain, true},
      // Older than the system's start: the number may be another process's by now.
      {name("Browse.tmp", alive),
       [&](const std::string& path) {
         plain(path);
         const timespec times[2] = {{946684800, 0}, {946684800, 0}};
         ::utimensat(AT_FDCWD, path.c_str(), times, 0);
       },
       false},
      {name("link", dead),
       [&](const std::string& path) { fs::create_symlink(dir.File("outside"), path); }, true},
      {name("folder", dead), [](const std::string& path) { fs::create_directory(path); }, true},
      {"vurprint.tmp", plain, true},
      {"report.txt.new", plain, true},
  };
  dir.Write("outside", "someone's file");
  for (const Entry& e : entries) e.make(dir.File(e.name));
  // As root, a file of another user with a dead pid is also planted and must survive the sweep.
  if (::geteuid() == 0) {
    const std::string foreign = dir.File(name("foreign", dead));
    plain(foreign);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  }

  // Exactly two go: the dead run's plain file and the live pid's file timed before the system's
  // start. The link, the folder and names without the pattern stay.
  EXPECT_EQ(RemoveStaleTemporaries(dir.Folder()), 2);
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.name);
    // symlink_status is used so a link counts as present even when it is not followed.
    EXPECT_EQ(fs::exists(fs::symlink_status(dir.File(e.name))), e.kept);
  }
  EXPECT_EQ(dir.Read("outside"), "someone's file");
  if (::geteuid() == 0) {
    EXPECT_TRUE(dir.Exists(name("foreign", dead)));
  }
}

TEST(TemporaryFiles, ASweepForOneFileLeavesTheOthers) {
  TempFolder dir;
  const pid_t dead = DeadProcess();
  dir.Write(fs::path(TemporaryNameFor("listing.pdf", dead, 1)).filename().string(), "x");
  dir.Write(fs::path(TemporaryNameFor("listing.pdf.old", dead, 2)).filename().string(), "x");
  dir.Write(fs::path(TemporaryNameFor("other.pdf", dead, 3)).filename().string(), "x");
  // With a base name only temporaries of exactly "listing.pdf" go. "listing.pdf.old" shares the
  // prefix but has another base, so one file is removed.
  EXPECT_EQ(RemoveStaleTemporaries(dir.Folder(), "listing.pdf"), 1);
  EXPECT_FALSE(dir.Exists(TemporaryNameFor("listing.pdf", dead, 1)));
  EXPECT_TRUE(dir.Exists(TemporaryNameFor("listing.pdf.old", dead, 2)));
  EXPECT_TRUE(dir.Exists(TemporaryNameFor("other.pdf", dead, 3)));
}

}  // namespace
}  // namespace vur
