/*
 * Tests private and shared file writing. Whole-file replacement only takes effect on commit, and a
 * dropped writer leaves the old file. Planted links are never followed. Full and read-only disks
 * are reported as errno values. Modes follow the access kind, the umask or the replaced file. Work
 * files are only opened when a plain, single-link file of this user stands in their place. Scratch
 * folders come from TempFolder, and small mounts that can be filled or made read-only come from
 * ScratchMount.
 */
#include "platform/private_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "tests/support/scratch_mount.h"
#include "tests/support/temp_folder.h"

namespace vur {
namespace {

using testing::TempFolder;

// Keeps only the permission bits. If stat fails the zeroed struct gives 0.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

// Counts folder entries to show that no fresh file was left beside the replaced one.
std::size_t EntriesIn(const TempFolder& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path)) ++n;
  return n;
}

TEST(PrivateFile, ReplacesWholeAndReadableByItsUserOnly) {
  TempFolder dir;
  dir.Write("spool", "old report");
  ASSERT_EQ(ReplaceFileContents(dir.File("spool"), "new report"), 0);
  EXPECT_EQ(dir.Read("spool"), "new report");
  EXPECT_EQ(ModeOf(dir.File("spool")), 0600u);
  EXPECT_EQ(EntriesIn(dir), 1u);  // nothing left beside it
}

TEST(PrivateFile, DroppedWithoutCommitLeavesTheOldFile) {
  TempFolder dir;
  dir.Write("spool", "old report");
  {
    // Content goes to a fresh file. Destroying the writer without Commit discards it and leaves
    // the old file and no extra entry.
    ReplacingFile file(dir.File("spool"));
    ASSERT_TRUE(file.ok());
    file.Write("half a rep");
  }
  EXPECT_EQ(dir.Read("spool"), "old report");
  EXPECT_EQ(EntriesIn(dir), 1u);
}

TEST(PrivateFile, APlantedLinkIsNeverFollowed) {
  TempFolder dir;
  dir.Write("target", "somebody else's file");
  std::filesystem::create_symlink(dir.File("target"), dir.File("link"));

  errno = 0;
  // Opening through a symbolic link must fail with ELOOP instead of writing to the target.
  EXPECT_LT(OpenPrivateFile(dir.File("link"), O_WRONLY | O_CREAT | O_TRUNC), 0);
  EXPECT_EQ(errno, ELOOP);
  // Replacing puts a file in the link's place and leaves the target alone.
  ASSERT_EQ(ReplaceFileContents(dir.File("link"), "report"), 0);
  EXPECT_FALSE(std::filesystem::is_symlink(dir.File("link")));
  EXPECT_EQ(dir.Read("link"), "report");
  EXPECT_EQ(dir.Read("target"), "somebody else's file");
}

TEST(PrivateFile, AFullDiskIsReportedAndLosesNothing) {
  testing::ScratchMount disk(16);
  VUR_REQUIRE_MOUNT(disk);
  const std::string path = disk.File("spool");
  ASSERT_EQ(ReplaceFileContents(path, "old report"), 0);
  disk.Fill();
  // The replacement does not fit on the filled mount. ENOSPC comes back as the return value, and
  // the old content stays.
  EXPECT_EQ(ReplaceFileContents(path, std::string(std::size_t{64} * 1024, 'x')), ENOSPC);
  EXPECT_EQ(disk.folder().Read("spool"), "old report");
}

TEST(PrivateFile, AReadOnlyFolderIsReported) {
  testing::ScratchMount disk(16);
  VUR_REQUIRE_MOUNT(disk);
  ASSERT_TRUE(disk.MakeReadOnly());
  // On a read-only mount the writer reports failure at once: ok() is false, error() holds EROFS
  // and Commit refuses.
  ReplacingFile file(disk.File("spool"));
  EXPECT_FALSE(file.ok());
  EXPECT_EQ(file.error(), EROFS);
  EXPECT_FALSE(file.Commit());
}

// What stands in a work file's place decides whether it is used: only a
// plain file of this user's with one link, made private first. Anything
// else keeps its bytes and is refused, and nothing is made through a link.
TEST(WorkFile, OnlyAPlainFileOfTheUsersOwnIsUsed) {
  // error is the errno expected from OpenWorkFile. needsRoot marks cases whose setup calls chown
  // for another user, which only root may do.
  struct Case {
    const char* what;
    std::function<void(const TempFolder& dir, const std::string& place)> plant;
    WorkFileOpen how;
    int error;  // 0: opened
    bool created;
    bool needsRoot;
  };
  // Makes a helper that writes "old windows" at the place and gives it the chosen mode.
  auto text = [](mode_t mode) {
    return [mode](const TempFolder& dir, const std::string& place) {
      dir.Write(std::filesystem::path(place).filename().string(), "old windows");
      ::chmod(place.c_str(), mode);
    };
  };
  const Case cases[] = {
      {"nothing there", [](const TempFolder&, const std::string&) {}, WorkFileOpen::kCreate, 0,
       true, false},
      {"nothing there, only an existing one wanted", [](const TempFolder&, const std::string&) {},
       WorkFileOpen::kExisting, ENOENT, false, false},
      {"the user's own private file", text(0600), WorkFileOpen::kCreate, 0, false, false},
      {"the user's own file open to all", text(0666), WorkFileOpen::kCreate, 0, false, false},
      {"a symbolic link to a file",
       [](const TempFolder& dir, const std::string& place) {
         std::filesystem::create_symlink(dir.File("outside"), place);
       },
       WorkFileOpen::kCreate, ELOOP, false, false},
      {"a dangling symbolic link",
       [](const TempFolder& dir, const std::string& place) {
         std::filesystem::create_symlink(dir.File("made"), place);
       },
       WorkFileOpen::kEmpty, ELOOP, false, false},
      {"a hard link to a file",
       [](const TempFolder& dir, const std::string& place) {
         std::filesystem::create_hard_link(dir.File("outside"), place);
       },
       WorkFileOpen::kEmpty, EPERM, false, false},
      {"another user's file open to all",
       [&](const TempFolder& dir, const std::string& place) {
         text(0666)(dir, place);
         ASSERT_EQ(::chown(place.c_str(), 65534, 65534), 0);
       },
       WorkFileOpen::kCreate, EPERM, false, true},
      {"a folder",
       [](const TempFolder&, const std::string& place) {
         std::filesystem::create_directory(place);
       },
       WorkFileOpen::kCreate, EISDIR, false, false},
      {"a FIFO", [](const TempFolder&, const std::string& place) { ::mkfifo(place.c_str(), 0600); },
       WorkFileOpen::kCreate, EINVAL, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Root-only cases are skipped for other users, not failed.
    if (c.needsRoot && ::geteuid() != 0) continue;
    TempFolder dir;
    dir.Write("outside", "someone's file");
    const std::string place = dir.File("WinPush.tmp");
    c.plant(dir, place);
    const WorkFile file = OpenWorkFile(place, c.how);
    EXPECT_EQ(file.error, c.error);
    EXPECT_EQ(file.fd >= 0, c.error == 0);
    EXPECT_EQ(file.created, c.created);
    if (file.fd >= 0) {
      EXPECT_EQ(ModeOf(place), 0600u);
      ASSERT_EQ(::write(file.fd, "new", 3), 3);
      ::close(file.fd);
    }
    // Whatever was planted, the file outside is never written, cut short or replaced.
    EXPECT_EQ(dir.Read("outside"), "someone's file");
    EXPECT_FALSE(dir.Exists("made"));
  }
}

TEST(WorkFile, EmptyingNeverCutsAnotherFileShort) {
  TempFolder dir;
  dir.Write("Browse.tmp", "old lines");
  ::chmod(dir.File("Browse.tmp").c_str(), 0600);
  WorkFile file = OpenWorkFile(dir.File("Browse.tmp"), WorkFileOpen::kEmpty);
  ASSERT_GE(file.fd, 0);
  ::close(file.fd);
  EXPECT_EQ(dir.Read("Browse.tmp"), "");
  // With another name on the same file, it is left whole.
  dir.Write("Browse.tmp", "old lines");
  std::filesystem::create_hard_link(dir.File("Browse.tmp"), dir.File("kept"));
  // With the extra hard link the call is refused, so the other name keeps its lines.
  file = OpenWorkFile(dir.File("Browse.tmp"), WorkFileOpen::kEmpty);
  EXPECT_LT(file.fd, 0);
  EXPECT_EQ(dir.Read("kept"), "old lines");
}

// Installation files follow the umask; one that replaces another keeps the
// other's mode. A file in the middle of being written is named for this
// process and goes if a signal ends it.
TEST(PrivateFile, SharedFilesFollowTheUmaskAndKeepAReplacedFilesMode) {
  TempFolder dir;
  // With umask 002 a new shared file gets 0666 without the write bit for others, 0664.
  const mode_t before = ::umask(002);
  EXPECT_EQ(ReplaceFileContents(dir.File("Orvo.ini"), "[Usuari]", FileAccess::kShared), 0);
  EXPECT_EQ(ModeOf(dir.File("Orvo.ini")), 0664u);
  ::chmod(dir.File("Orvo.ini").c_str(), 0640);
  // Replacing keeps the existing file's 0640 instead of applying the umask again.
  EXPECT_EQ(ReplaceFileContents(dir.File("Orvo.ini"), "[Dades]", FileAccess::kShared), 0);
  EXPECT_EQ(ModeOf(dir.File("Orvo.ini")), 0640u);
  // Private access gives 0600 whatever the umask.
  EXPECT_EQ(ReplaceFileContents(dir.File("export.csv"), "code", FileAccess::kPrivate), 0);
  EXPECT_EQ(ModeOf(dir.File("export.csv")), 0600u);
  ::umask(before);

  ReplacingFile file(dir.File("vurprint.tmp"));
  ASSERT_TRUE(file.ok());
  // The fresh file's name carries this process's id, which TemporaryOwner reads back.
  EXPECT_EQ(TemporaryOwner(file.FreshPath()), ::getpid());
  EXPECT_TRUE(std::filesystem::exists(file.FreshPath()));
  RemoveRegisteredTemporaries();  // what a signal does
  EXPECT_FALSE(std::filesystem::exists(file.FreshPath()));
}

}  // namespace
}  // namespace vur
