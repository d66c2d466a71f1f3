// vurdata on an installation an office shares: the files it makes follow the
// umask and the folder's group, a terminal's own files stay private, a link
// planted beside or in place of a file is never followed, and what a killed
// run left is swept.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "apps/vurdata/vurdata.h"
#include "core/settings.h"
#include "platform/temporary_files.h"
#include "tests/support/temp_folder.h"

namespace vur::vurdata {
namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

gid_t GroupOf(const std::string& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_gid;
}

// The process's umask for as long as the object lives.
class Umask {
 public:
  explicit Umask(mode_t mask) : before_(::umask(mask)) {}
  ~Umask() { ::umask(before_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t before_;
};

pid_t DeadProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

class Sharing : public ::testing::Test {
 protected:
  void TearDown() override {
    uint16_t length = 0;
    char block[kPositionBlockSize] = {};
    engine_->Call(op::kReset, block, nullptr, &length, nullptr, 0, 0);
  }

  int Run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    ToolContext context{*engine_, out_, err_, "20240229", &env_};
    return RunVurdata(context, args);
  }
  std::string Path(const std::string& relative) const { return root_ + relative; }

  testing::TempFolder folder_;
  std::string root_ = folder_.File("inst") + "/";
  std::unique_ptr<RecordManager> engine_ = NewRecordManager();
  MemoryEnvironment env_{{{"LANG", "en_GB.UTF-8"}}};
  std::ostringstream out_, err_;
};

const char* const kInstallationFiles[] = {
    "Orvo.ini",           "INSTAL.TXT",         "ddf/FinquesH.xdf",
    "ddf/PropietH.xdf",   "FORMS/QUOTAREP.VFR", "LOCALE/QUOTAREP.LNG",
    "LOCALE/VURDATA.LNG", "AJUDA/QUOTAREP.HLP", "AJUDA/SPA/QUOTAREP.HLP"};
const char* const kInstallationFolders[] = {"", "ddf", "FORMS", "LOCALE", "AJUDA", "AJUDA/SPA"};
const char* const kWorkFiles[] = {"TMP/Sessio.ini", "TMP/OrvoTerm.ini"};

TEST_F(Sharing, InstallationFilesFollowTheUmaskAndWorkFilesArePrivate) {
  for (const mode_t mask : {mode_t(002), mode_t(022), mode_t(077)}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    fs::remove_all(root_);
    {
      Umask umask(mask);
      ASSERT_EQ(Run({"init", root_}), kExitSuccess) << err_.str();
      ASSERT_EQ(Run({"firm", root_, "FINQUES DEL GRUP"}), kExitSuccess) << err_.str();
      ASSERT_EQ(Run({"settings", root_, "--language", "SPA", "--output", "informe.pdf"}),
                kExitSuccess)
          << err_.str();
    }
    for (const char* file : kInstallationFiles) EXPECT_EQ(ModeOf(Path(file)), 0666 & ~mask) << file;
    for (const char* folder : kInstallationFolders)
      EXPECT_EQ(ModeOf(Path(folder)), 0777 & ~mask) << folder;
    for (const char* file : kWorkFiles) EXPECT_EQ(ModeOf(Path(file)), 0600u) << file;
  }
}

// A folder of the office's group with its set-group-ID bit: what vurdata
// makes in it belongs to the group, folders pass the bit on, and a file
// rewritten keeps its mode.
TEST_F(Sharing, AGroupFolderGivesItsGroupToEverythingMadeInIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another group needs root";
  const gid_t office = 65534;
  fs::create_directories(root_);
  ASSERT_EQ(::chown(root_.c_str(), 0, office), 0);
  ASSERT_EQ(::chmod(root_.c_str(), 02775), 0);
  Umask umask(002);
  ASSERT_EQ(Run({"init", root_}), kExitSuccess) << err_.str();
  for (const char* file : kInstallationFiles) EXPECT_EQ(GroupOf(Path(file)), office) << file;
  for (const char* folder : kInstallationFolders) {
    EXPECT_EQ(GroupOf(Path(folder)), office) << folder;
    EXPECT_EQ(ModeOf(Path(folder)), 02775u) << folder;
  }
  ::chmod(Path("Orvo.ini").c_str(), 0640);
  ASSERT_EQ(Run({"settings", root_, "--date-order", "AMD"}), kExitSuccess) << err_.str();
  EXPECT_EQ(ModeOf(Path("Orvo.ini")), 0640u);
  EXPECT_EQ(GroupOf(Path("Orvo.ini")), office);
}

// Links planted beside a file (at the names the old writer used for its
// temporary copies) and in place of files: each write puts a file of its
// own in place, and whatever a link pointed to keeps its bytes.
TEST_F(Sharing, PlantedLinksAreNeverFollowed) {
  ASSERT_EQ(Run({"init", root_}), kExitSuccess) << err_.str();
  const std::string outside = folder_.File("outside");
  const std::string made = folder_.File("made");
  enum class Plant { kBesideToAFile, kBesideDangling, kInPlaceDangling, kInPlaceToACopy };
  struct Case {
    const char* what;
    Plant plant;
    std::string file;  // the file the command writes
    std::vector<std::string> command;
  };
  const std::vector<Case> cases = {
      {"a link at the form's old temporary name",
       Plant::kBesideToAFile,
       Path("FORMS/QUOTAREP.VFR"),
       {"init", root_, "--force"}},
      {"a dangling link at the catalogue's old temporary name",
       Plant::kBesideDangling,
       Path("LOCALE/VURDATA.LNG"),
       {"init", root_, "--force"}},
      {"a dangling link in place of the catalogue",
       Plant::kInPlaceDangling,
       Path("LOCALE/QUOTAREP.LNG"),
       {"init", root_, "--force"}},
      {"a link in place of the terminal's settings",
       Plant::kInPlaceToACopy,
       Path("TMP/OrvoTerm.ini"),
       {"settings", root_, "--output", "x.pdf"}},
      {"a link in place of the installation record",
       Plant::kInPlaceToACopy,
       Path("INSTAL.TXT"),
       {"firm", root_, "FINQUES"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(outside, std::ios::trunc) << "someone's file";
    std::string link = c.file;
    switch (c.plant) {
      case Plant::kBesideToAFile:
        link = c.file + ".new";
        fs::create_symlink(outside, link);
        break;
      case Plant::kBesideDangling:
        link = c.file + ".new";
        fs::create_symlink(made, link);
        break;
      case Plant::kInPlaceDangling:
        fs::remove(c.file);
        fs::create_symlink(made, link);
        break;
      case Plant::kInPlaceToACopy:
        // What is read through the link is read; only writes must not go through it.
        fs::copy_file(c.file, outside, fs::copy_options::overwrite_existing);
        fs::remove(c.file);
        fs::create_symlink(outside, link);
        break;
    }
    const std::string before = testing::ReadWholeFile(outside);
    ASSERT_EQ(Run(c.command), kExitSuccess) << err_.str();
    EXPECT_EQ(testing::ReadWholeFile(outside), before);
    EXPECT_FALSE(fs::exists(fs::symlink_status(made)));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.file)));
    if (link != c.file) {
      EXPECT_TRUE(fs::is_symlink(link)) << "left as it was";
      fs::remove(link);
    }
  }
}

// A hard link to a file of the installation: rewriting the file replaces the
// name, and the other name keeps the old bytes.
TEST_F(Sharing, AHardLinkKeepsTheOldBytes) {
  ASSERT_EQ(Run({"init", root_}), kExitSuccess) << err_.str();
  const std::string other = folder_.File("copy-of-settings");
  fs::create_hard_link(Path("Orvo.ini"), other);
  const std::string before = testing::ReadWholeFile(other);
  ASSERT_EQ(Run({"settings", root_, "--language", "GLG"}), kExitSuccess) << err_.str();
  EXPECT_EQ(testing::ReadWholeFile(other), before);
  EXPECT_NE(testing::ReadWholeFile(Path("Orvo.ini")), before);
}

TEST_F(Sharing, TheTerminalCommandMakesAWorkFolderForOneClerk) {
  ASSERT_EQ(Run({"init", root_}), kExitSuccess) << err_.str();
  ASSERT_EQ(Run({"settings", root_, "--language", "GLG"}), kExitSuccess) << err_.str();
  const std::string work = folder_.File("anna/vurtmp");
  {
    Umask umask(0);
    ASSERT_EQ(Run({"terminal", root_, work + "/"}), kExitSuccess) << err_.str();
  }
  EXPECT_NE(out_.str().find("VURTMP=" + work + "/"), std::string::npos) << out_.str();
  EXPECT_EQ(ModeOf(work), 0700u);
  for (const char* file : {"Sessio.ini", "OrvoTerm.ini"})
    EXPECT_EQ(ModeOf(work + "/" + file), 0600u) << file;
  std::string suiteWork = work;
  for (char& c : suiteWork)
    if (c == '/') c = '\\';
  EXPECT_EQ(ReadSetting(work + "/Sessio.ini", "Terminal", "Dir"), suiteWork + "\\");
  // A new terminal speaks the installation's language until told otherwise.
  EXPECT_EQ(ReadSetting(work + "/OrvoTerm.ini", "Sistema", "Idioma"), "GLG");
  EXPECT_EQ(ReadSetting(work + "/OrvoTerm.ini", "Sistema", "Data"), "20240229");

  // Run again: what is there is kept, but for the language asked for.
  const std::string session = testing::ReadWholeFile(work + "/Sessio.ini");
  ASSERT_EQ(Run({"terminal", root_, work, "--language", "spa"}), kExitSuccess) << err_.str();
  EXPECT_EQ(testing::ReadWholeFile(work + "/Sessio.ini"), session);
  EXPECT_EQ(ReadSetting(work + "/OrvoTerm.ini", "Sistema", "Idioma"), "SPA");
  EXPECT_EQ(ReadSetting(work + "/OrvoTerm.ini", "Sistema", "Data"), "20240229");

  // Refused, with nothing made.
  std::ofstream(folder_.File("a-file")) << "x";
  const std::vector<std::vector<std::string>> refused = {
      {"terminal", folder_.File("nowhere"), folder_.File("t1")},
      {"terminal", root_, folder_.File("t2"), "--language", "FRA"},
      {"terminal", root_, folder_.File("a-file")},
      {"terminal", root_},
  };
  for (const auto& args : refused) {
    SCOPED_TRACE(args.back());
    EXPECT_EQ(Run(args), kExitUserError);
    EXPECT_FALSE(err_.str().empty());
  }
  EXPECT_FALSE(fs::exists(folder_.File("t1")));
  EXPECT_FALSE(fs::exists(folder_.File("t2")));
}

// A vurdata killed while it wrote (SIGKILL, a power cut) left temporaries
// beside the files it was replacing; the next run on the installation
// removes them, and leaves those of a run still going.
TEST_F(Sharing, TemporariesOfAKilledRunAreSwept) {
  ASSERT_EQ(Run({"init", root_}), kExitSuccess) << err_.str();
  const pid_t dead = DeadProcess();
  const std::vector<std::string> left = {TemporaryNameFor(Path("Orvo.ini"), dead, 1),
                                         TemporaryNameFor(Path("FORMS/QUOTAREP.VFR"), dead, 2),
                                         TemporaryNameFor(Path("AJUDA/SPA/QUOTAREP.HLP"), dead, 3),
                                         TemporaryNameFor(Path("TMP/OrvoTerm.ini"), dead, 4)};
  const std::string running = TemporaryNameFor(Path("INSTAL.TXT"), ::getppid(), 5);
  for (const std::string& file : left) std::ofstream(file) << "owners";
  std::ofstream(running) << "owners";
  ASSERT_EQ(Run({"check", root_}), kExitSuccess) << err_.str();
  for (const std::string& file : left) EXPECT_FALSE(fs::exists(file)) << file;
  EXPECT_TRUE(fs::exists(running));
}

}  // namespace
}  // namespace vur::vurdata
