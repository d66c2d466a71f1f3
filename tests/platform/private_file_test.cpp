#include "platform/private_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "tests/support/scratch_mount.h"
#include "tests/support/temp_folder.h"

namespace vur {
namespace {

using testing::TempFolder;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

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
  EXPECT_EQ(ReplaceFileContents(path, std::string(std::size_t{64} * 1024, 'x')), ENOSPC);
  EXPECT_EQ(disk.folder().Read("spool"), "old report");
}

TEST(PrivateFile, AReadOnlyFolderIsReported) {
  testing::ScratchMount disk(16);
  VUR_REQUIRE_MOUNT(disk);
  ASSERT_TRUE(disk.MakeReadOnly());
  ReplacingFile file(disk.File("spool"));
  EXPECT_FALSE(file.ok());
  EXPECT_EQ(file.error(), EROFS);
  EXPECT_FALSE(file.Commit());
}

}  // namespace
}  // namespace vur
