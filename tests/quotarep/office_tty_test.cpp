// QUOTAREP as an office runs it on one Linux machine: several terminals,
// several users, one installation in a shared folder. The real program in a
// terminal under tmux, a stand-in print program that keeps every spool it
// is given, and the work folder looked at after every run.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/posix_processes.h"
#include "tests/quotarep/expected_spool.h"
#include "tests/quotarep/installation_rig.h"
#include "tests/quotarep/tty_screen.h"
#include "tests/support/throwaway_user.h"
#include "tests/support/tmux_session.h"

namespace vur {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
const std::string kFixtures = std::string(VUR_FIXTURES) + "/e2e";
const std::string kProgram = std::string(VUR_BIN_DIR) + "/QUOTAREP";
const std::string kVurdata = std::string(VUR_BIN_DIR) + "/vurdata";

using test::kKeepingPrintProgram;
using test::WithoutBlanks;

bool Shows(const tty::TmuxSession& s, const std::string& text) {
  return WithoutBlanks(s.Capture()).find(WithoutBlanks(text)) != std::string::npos;
}

// The process the terminal's shell started (the program under test).
pid_t ProgramIn(const tty::TmuxSession& s) {
  std::string pane = s.Tmux({"display-message", "-p", "-t", "main", "#{pane_pid}"});
  if (pane.empty()) return 0;
  const pid_t shell = pid_t(std::stol(pane));
  for (int tries = 0; tries < 200; ++tries) {
    DIR* proc = ::opendir("/proc");
    while (dirent* entry = proc ? ::readdir(proc) : nullptr) {
      const std::string stat = test::ReadWholeFile(std::string("/proc/") + entry->d_name + "/stat");
      const std::size_t close = stat.rfind(')');
      if (close == std::string::npos || close + 4 >= stat.size()) continue;
      // After the command's name: its state, then its parent.
      if (std::stol(stat.substr(close + 4)) == shell) {
        const pid_t found = pid_t(std::stol(entry->d_name));
        ::closedir(proc);
        return found;
      }
    }
    if (proc) ::closedir(proc);
    std::this_thread::sleep_for(50ms);
  }
  return 0;
}

// What a run may leave in its work folder only while it runs: the spool
// being written and any other temporary, the window stack, the browse's lines.
std::vector<std::string> RunFilesIn(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name == "WinPush.tmp" || name == "Browse.tmp" ||
        (name.size() > 4 && name.substr(name.size() - 4) == ".new"))
      found.push_back(name);
  }
  return found;
}

class OfficeTty : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string log;
    ASSERT_TRUE(installation_.Build(kFixtures + "/properties.csv", kFixtures + "/owners.csv", log))
        << log;
    installation_.WriteTerminalSettings("", "CAT");
    InstallKeepingPrintProgram(installation_.Path("BIN/VURPRINT"));
  }

  static void InstallKeepingPrintProgram(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    test::TestInstallation::WriteText(path, kKeepingPrintProgram);
    ::chmod(path.c_str(), 0755);
  }

  std::map<std::string, std::string> Environment() const {
    return {{"VURROOT", installation_.Root()},
            {"VURTMP", installation_.WorkFolder()},
            {"VUREXE", installation_.Path("BIN/")}};
  }

  std::unique_ptr<tty::TmuxSession> Start(const std::string& command = kProgram) const {
    tty::TmuxOptions options;
    options.environment = Environment();
    return std::make_unique<tty::TmuxSession>("office", command, options);
  }

  static void TypeCode(tty::TmuxSession& s, const std::string& code) {
    s.SendKeys({"BSpace", "BSpace", "BSpace"});
    s.SendText(code);
    s.SendKeys({"Enter"});
  }
  // The range chosen and confirmed.
  static void Print(tty::TmuxSession& s, int from, int to) {
    ASSERT_TRUE(s.WaitForText("Des de la finca:")) << s.Capture();
    TypeCode(s, std::to_string(from));
    TypeCode(s, std::to_string(to));
    ASSERT_TRUE(s.WaitForText("Confirmeu la impressió:")) << s.Capture();
    s.SendKeys({"Enter"});
  }

  std::string Copy(const std::string& work, int n) const {
    return test::ReadWholeFile(work + "copy-" + std::to_string(n) + ".tmp");
  }
  bool WaitForCopy(const std::string& work, int n) const {
    const std::string path = work + "copy-" + std::to_string(n) + ".tmp";
    for (int i = 0; i < 400 && !fs::exists(path); ++i) std::this_thread::sleep_for(50ms);
    return fs::exists(path);
  }
  std::string Expected(int from, int to) const {
    test::ExpectedOptions o;
    o.installationLine = "ADMINISTRACIÓ DE FINQUES EXEMPLE";
    o.language = "CAT";
    return test::ExpectedSpool(test::LoadFixture(kFixtures), from, to, o);
  }

  test::TestInstallation installation_;
};

// Two terminals started at once on one work folder, twenty times: one has
// the form and prints exactly its own report, the other says the folder is
// in use, names it and ends without a report or a file of its own left.
TEST_F(OfficeTty, TwoTerminalsOnOneWorkFolderNeverMixTheirReports) {
  const std::string work = installation_.WorkFolder();
  const std::string inUse = "JA LA FA SERVIR UN ALTRE PROGRAMA";
  for (int attempt = 1; attempt <= 20; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    auto first = Start();
    auto second = Start();
    ASSERT_TRUE(first->Started() && second->Started());
    tty::TmuxSession* running = nullptr;
    tty::TmuxSession* refused = nullptr;
    for (int i = 0; i < 400 && (running == nullptr || refused == nullptr); ++i) {
      for (tty::TmuxSession* s : {first.get(), second.get()}) {
        const std::string screen = s->Capture();
        if (screen.find("Des de la finca:") != std::string::npos) running = s;
        if (screen.find(inUse) != std::string::npos) refused = s;
      }
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(running, nullptr) << first->Capture() << "\n" << second->Capture();
    ASSERT_NE(refused, nullptr) << first->Capture() << "\n" << second->Capture();
    ASSERT_NE(running, refused);
    EXPECT_TRUE(Shows(*refused, "LA CARPETA DE TREBALL " + work.substr(0, work.size() - 1)))
        << refused->Capture();
    EXPECT_TRUE(Shows(*refused, "VURTMP")) << refused->Capture();
    refused->SendKeys({"Enter"});
    EXPECT_EQ(refused->WaitForExit(), 0);

    const int from = attempt % 2 == 0 ? 2 : 3, to = attempt % 2 == 0 ? 2 : 4;
    Print(*running, from, to);
    ASSERT_TRUE(WaitForCopy(work, attempt)) << running->Capture();
    EXPECT_EQ(Copy(work, attempt), Expected(from, to));
    ASSERT_TRUE(running->WaitForText("Des de la finca:"));
    running->SendKeys({"Escape"});
    EXPECT_EQ(running->WaitForExit(), 0);
    EXPECT_FALSE(fs::exists(work + "copy-" + std::to_string(attempt + 1) + ".tmp"));
    EXPECT_EQ(RunFilesIn(work), std::vector<std::string>{});
  }
}

// The demo's way: folders relative to the folder the program starts in. The
// form is found, the print program too (it is handed the folders whole),
// and a message names a file as the system names it.
TEST_F(OfficeTty, RelativeFoldersAreTakenFromTheStartFolder) {
  const fs::path root = fs::path(installation_.Root()).parent_path();
  const std::string name = root.filename().string();
  tty::TmuxOptions options;
  options.workingFolder = root.parent_path().string();
  options.environment = {
      {"VURROOT", name + "/"}, {"VURTMP", name + "/TMP/"}, {"VUREXE", name + "/BIN/"}};
  {
    tty::TmuxSession s("office", kProgram, options);
    ASSERT_TRUE(s.Started());
    Print(s, 2, 3);
    ASSERT_TRUE(WaitForCopy(installation_.WorkFolder(), 1)) << s.Capture();
    EXPECT_EQ(Copy(installation_.WorkFolder(), 1), Expected(2, 3));
    ASSERT_TRUE(s.WaitForText("Des de la finca:"));
    s.SendKeys({"Escape"});
    EXPECT_EQ(s.WaitForExit(), 0);
  }
  fs::remove(installation_.Path("FORMS/QUOTAREP.VFR"));
  tty::TmuxSession s("office", kProgram, options);
  ASSERT_TRUE(s.Started());
  ASSERT_TRUE(s.WaitForText("NO ES POT OBRIR EL FORMULARI")) << s.Capture();
  EXPECT_TRUE(
      Shows(s, "NO ES POT OBRIR EL FORMULARI " + installation_.Root() + "FORMS/QUOTAREP.VFR"))
      << s.Capture();
  s.SendKeys({"Enter"});
  EXPECT_EQ(s.WaitForExit(), 0);
}

// Files planted in the work folder and the installation: the program opens
// the browse (the window stack and the browse's lines), prints, and ends.
// Whatever they point to keeps its bytes, and nothing appears outside.
TEST_F(OfficeTty, PlantedLinksAndOtherUsersFilesAreNeverWrittenThrough) {
  const test::TestInstallation outside("outside");
  const std::string target = outside.Path("target");
  struct Case {
    const char* what;
    std::function<void(const std::string& place)> plant;
    const char* place;
    bool needsRoot;
  };
  auto hardLink = [&](const std::string& place) { fs::create_hard_link(target, place); };
  auto foreignFile = [&](const std::string& place) {
    test::TestInstallation::WriteText(place, "someone's file");
    ::chmod(place.c_str(), 0666);
    ASSERT_EQ(::chown(place.c_str(), 65534, 65534), 0);
  };
  auto danglingLink = [&](const std::string& place) {
    fs::remove(place);
    fs::create_symlink(outside.Path("made"), place);
  };
  const Case cases[] = {
      {"a hard link at WinPush.tmp", hardLink, "TMP/WinPush.tmp", false},
      {"a hard link at Browse.tmp", hardLink, "TMP/Browse.tmp", false},
      {"another user's file open to all at WinPush.tmp", foreignFile, "TMP/WinPush.tmp", true},
      {"another user's file open to all at Browse.tmp", foreignFile, "TMP/Browse.tmp", true},
      {"a dangling link at the catalogue", danglingLink, "LOCALE/QUOTAREP.LNG", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && ::geteuid() != 0) continue;
    test::TestInstallation::WriteText(target, "someone's file");
    const std::string place = installation_.Path(c.place);
    c.plant(place);
    // The catalogue is read for any language but Catalan.
    installation_.WriteTerminalSettings("", "SPA");
    auto s = Start();
    ASSERT_TRUE(s->Started());
    // Spanish, or Catalan where the catalogue is not there.
    ASSERT_TRUE(s->WaitForText("la finca:")) << s->Capture();
    s->SendKeys({"F4"});
    ASSERT_TRUE(s->WaitForText("C. de Balmes, 112")) << s->Capture();
    s->SendKeys({"Escape"});
    ASSERT_TRUE(s->WaitForTextGone("C. de Balmes, 112")) << s->Capture();
    s->SendKeys({"Escape"});
    EXPECT_EQ(s->WaitForExit(), 0);
    EXPECT_EQ(test::ReadWholeFile(target), "someone's file");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside.Root()), fs::directory_iterator()), 1);
    fs::remove(place);
  }
}

// A signal that ends the program while the browse is open (its lines and the
// window stack on disk) leaves neither behind.
TEST_F(OfficeTty, ASignalInTheBrowseLeavesNoWorkFileBehind) {
  const std::string work = installation_.WorkFolder();
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    auto s = Start();
    ASSERT_TRUE(s->Started());
    ASSERT_TRUE(s->WaitForText("Des de la finca:"));
    s->SendKeys({"F4"});
    ASSERT_TRUE(s->WaitForText("C. de Balmes, 112")) << s->Capture();
    EXPECT_EQ(RunFilesIn(work), (std::vector<std::string>{"Browse.tmp", "WinPush.tmp"}))
        << "the browse keeps its lines and windows on disk";
    const pid_t program = ProgramIn(*s);
    ASSERT_GT(program, 0);
    ASSERT_EQ(::kill(program, signal), 0);
    ASSERT_TRUE(s->WaitForExit().has_value());
    EXPECT_EQ(RunFilesIn(work), std::vector<std::string>{});
  }
}

// 999 properties of 100 units: the report is being written 0.3 s after it
// was confirmed when SIGTERM comes. Nothing is left, and nothing printed.
TEST_F(OfficeTty, SigtermWhileALargeReportIsWrittenLeavesNoSpoolBehind) {
  const test::TestInstallation large("large");
  ASSERT_EQ(RunTool({kVurdata, "init", large.Root()}, "", nullptr, 60000), 0);
  ASSERT_EQ(RunTool({kVurdata, "sample", large.Root(), "--properties", "999", "--units", "100"}, "",
                    nullptr, 600000),
            0);
  InstallKeepingPrintProgram(large.Path("BIN/VURPRINT"));
  tty::TmuxOptions options;
  options.environment = {
      {"VURROOT", large.Root()}, {"VURTMP", large.WorkFolder()}, {"VUREXE", large.Path("BIN/")}};
  tty::TmuxSession s("office", kProgram, options);
  ASSERT_TRUE(s.Started());
  const pid_t program = ProgramIn(s);
  ASSERT_GT(program, 0);
  ASSERT_TRUE(s.WaitForText("Des de la finca:")) << s.Capture();
  TypeCode(s, "1");
  TypeCode(s, "999");
  ASSERT_TRUE(s.WaitForText("Confirmeu la impressió:")) << s.Capture();
  s.SendKeys({"Enter"});
  const auto confirmed = std::chrono::steady_clock::now();
  bool spoolSeen = false;
  while (std::chrono::steady_clock::now() - confirmed < 300ms) {
    spoolSeen = spoolSeen || !RunFilesIn(large.WorkFolder()).empty();
    std::this_thread::sleep_for(5ms);
  }
  spoolSeen = spoolSeen || !RunFilesIn(large.WorkFolder()).empty();
  ASSERT_EQ(::kill(program, SIGTERM), 0);
  ASSERT_TRUE(s.WaitForExit(30s).has_value());
  EXPECT_TRUE(spoolSeen) << "the report was not being written at the signal";
  EXPECT_EQ(RunFilesIn(large.WorkFolder()), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(large.WorkFolder() + "copy-1.tmp"));
}

// A run killed where it stands (SIGKILL, a power cut) cannot clean up: the
// next run in the folder recognises what it left and removes it.
TEST_F(OfficeTty, WhatAKilledRunLeftIsRemovedAtTheNextStart) {
  const std::string work = installation_.WorkFolder();
  {
    auto s = Start();
    ASSERT_TRUE(s->Started());
    ASSERT_TRUE(s->WaitForText("Des de la finca:"));
    s->SendKeys({"F4"});
    ASSERT_TRUE(s->WaitForText("C. de Balmes, 112")) << s->Capture();
    const pid_t program = ProgramIn(*s);
    ASSERT_GT(program, 0);
    // A spool it was writing, as its name says.
    test::TestInstallation::WriteText(
        work + "vurprint.tmp." + std::to_string(program) + ".0badf00d.new", "DEVICE\r\n");
    ASSERT_EQ(::kill(program, SIGKILL), 0);
    ASSERT_TRUE(s->WaitForExit().has_value());
  }
  ASSERT_EQ(RunFilesIn(work).size(), 3u);
  auto s = Start();
  ASSERT_TRUE(s->Started());
  ASSERT_TRUE(s->WaitForText("Des de la finca:"));
  // Only the form's own window is on disk now: the old stack went with the
  // rest, or its windows would outlive this run's last one.
  EXPECT_EQ(RunFilesIn(work), std::vector<std::string>{"WinPush.tmp"});
  s->SendKeys({"Escape"});
  EXPECT_EQ(s->WaitForExit(), 0);
  EXPECT_EQ(RunFilesIn(work), std::vector<std::string>{});
}

// An office's installation in a folder of its group, laid out as the README
// says (a setgid folder, umask 002), and clerks who are other Unix users.
class SharedOffice : public OfficeTty {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << testing::kNeedsRootForUsers;
    ASSERT_TRUE(office_.Made() && clerk_.Made() && reader_.Made());
    ASSERT_TRUE(clerk_.JoinGroup(office_.Name()));
    root_ = folder_.Folder() + "orvo/";
    fs::create_directories(root_);
    ASSERT_EQ(::chown(root_.c_str(), 0, office_.Gid()), 0);
    ASSERT_EQ(::chmod(root_.c_str(), 02775), 0);
    const std::string umask002 = "umask 002 && exec \"$0\" \"$@\"";
    ASSERT_EQ(RunTool({"sh", "-c", umask002, kVurdata, "init", root_}, "", nullptr, 60000), 0);
    ASSERT_EQ(RunTool({"sh", "-c", umask002, kVurdata, "import", root_, "FinquesH",
                       kFixtures + "/properties.csv", "PropietH", kFixtures + "/owners.csv"},
                      "", nullptr, 60000),
              0);
    InstallKeepingPrintProgram(folder_.File("bin/VURPRINT"));
    // Each clerk's own folder, where a work folder of theirs is made.
    for (const testing::ThrowawayUser* user : {&clerk_, &reader_}) {
      const std::string home = folder_.File(user->Name());
      fs::create_directories(home);
      ASSERT_EQ(::chown(home.c_str(), user->Uid(), user->Gid()), 0);
    }
  }

  std::string WorkOf(const testing::ThrowawayUser& user) const {
    return folder_.File(user.Name()) + "/vurtmp/";
  }

  // QUOTAREP as the user, in a terminal, with the user's work folder.
  std::unique_ptr<tty::TmuxSession> StartAs(const testing::ThrowawayUser& user) const {
    tty::TmuxOptions options;
    options.environment = {
        {"VURROOT", root_}, {"VURTMP", WorkOf(user)}, {"VUREXE", folder_.File("bin") + "/"}};
    return std::make_unique<tty::TmuxSession>("office", user.AsShell(kProgram), options);
  }

  static gid_t GroupOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_gid;
  }
  static mode_t ModeOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
  }

  testing::TempFolder folder_{"office"};
  testing::ThrowawayUser office_{"o"}, clerk_{"c"}, reader_{"r"};
  std::string root_;
};

// Laid out as the README says, the installation is the group's and a
// clerk's work folder the clerk's alone.
TEST_F(SharedOffice, TheInstallationIsTheGroupsAndAWorkFolderItsClerks) {
  for (const char* file : {"Orvo.ini", "INSTAL.TXT", "ddf/FinquesH.xdf", "FORMS/QUOTAREP.VFR",
                           "LOCALE/QUOTAREP.LNG", "AJUDA/QUOTAREP.HLP"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(ModeOf(root_ + file), 0664u);
    EXPECT_EQ(GroupOf(root_ + file), office_.Gid());
  }
  for (const char* folder : {"FORMS", "ddf", "DADES", "LOCALE"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(ModeOf(root_ + folder), 02775u);
    EXPECT_EQ(GroupOf(root_ + folder), office_.Gid());
  }
  std::string said;
  ASSERT_EQ(clerk_.Run({kVurdata, "terminal", root_, WorkOf(clerk_)}, &said), 0) << said;
  EXPECT_EQ(ModeOf(WorkOf(clerk_)), 0700u);
  EXPECT_EQ(ModeOf(WorkOf(clerk_) + "OrvoTerm.ini"), 0600u);
  EXPECT_EQ(ModeOf(WorkOf(clerk_) + "Sessio.ini"), 0600u);
}

// The data files are made as the umask says, so the group opens them to write.
TEST_F(SharedOffice, AClerkOfTheGroupPrintsFromTheSharedInstallation) {
  std::string said;
  ASSERT_EQ(clerk_.Run({kVurdata, "terminal", root_, WorkOf(clerk_)}, &said), 0) << said;
  auto s = StartAs(clerk_);
  ASSERT_TRUE(s->Started());
  Print(*s, 2, 3);
  ASSERT_TRUE(WaitForCopy(WorkOf(clerk_), 1)) << s->Capture();
  EXPECT_EQ(Copy(WorkOf(clerk_), 1), Expected(2, 3));
  ASSERT_TRUE(s->WaitForText("Des de la finca:"));
  s->SendKeys({"Escape"});
  EXPECT_EQ(s->WaitForExit(), 0);
  EXPECT_EQ(ModeOf(WorkOf(clerk_) + "vurprint.tmp"), 0600u);
}

// A user outside the group reads the data files (0664) but may not write
// them: the program opens them read-only and prints.
TEST_F(SharedOffice, AUserWhoMayOnlyReadTheDataPrints) {
  std::string said;
  ASSERT_EQ(reader_.Run({kVurdata, "terminal", root_, WorkOf(reader_)}, &said), 0) << said;
  auto s = StartAs(reader_);
  ASSERT_TRUE(s->Started());
  ASSERT_TRUE(s->WaitForText("Des de la finca:", 20s)) << s->Capture();
  Print(*s, 2, 3);
  ASSERT_TRUE(WaitForCopy(WorkOf(reader_), 1)) << s->Capture();
  EXPECT_EQ(Copy(WorkOf(reader_), 1), Expected(2, 3));
  s->SendKeys({"Escape"});
  EXPECT_EQ(s->WaitForExit(), 0);
}

// Files the user cannot read are named, never taken as empty: the program
// ends before its form, and vurdata does not speak Catalan by default.
TEST_F(SharedOffice, FilesAClerkCannotReadAreNamed) {
  std::string said;
  ASSERT_EQ(clerk_.Run({kVurdata, "terminal", root_, WorkOf(clerk_)}, &said), 0) << said;
  ::chmod((root_ + "INSTAL.TXT").c_str(), 0600);
  {
    auto s = StartAs(clerk_);
    ASSERT_TRUE(s->Started());
    ASSERT_TRUE(s->WaitForText("NO ES POT LLEGIR EL FITXER")) << s->Capture();
    EXPECT_TRUE(Shows(*s, "NO ES POT LLEGIR EL FITXER " + root_ + "INSTAL.TXT: PERMÍS DENEGAT"))
        << s->Capture();
    s->SendKeys({"Enter"});
    EXPECT_EQ(s->WaitForExit(), 0);
    EXPECT_FALSE(fs::exists(WorkOf(clerk_) + "copy-1.tmp"));
  }
  ::chmod((root_ + "Orvo.ini").c_str(), 0600);
  said.clear();
  EXPECT_EQ(clerk_.Run({kVurdata, "check", root_}, &said), 1);
  // Errors go to standard error, which RunTool drops: ask for it on standard output.
  said.clear();
  clerk_.Run({"sh", "-c", "\"$0\" check \"$1\" 2>&1", kVurdata, root_}, &said);
  EXPECT_NE(said.find(root_ + "Orvo.ini"), std::string::npos) << said;
  EXPECT_EQ(said.find("no hi ha"), std::string::npos) << said;
}

}  // namespace
}  // namespace vur
