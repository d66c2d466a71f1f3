/*
 * Tests the POSIX process layer. It splits command lines at blanks and resolves suite-style
 * program paths to executables. It runs programs with arguments, environment and working folder,
 * and reports exit codes, including what could not run and programs killed by a signal. It passes
 * signals to the running program before the waiting process ends. It feeds and drains tools
 * through pipes with a time limit. The fixture gives each test its own scratch folder with a Bin
 * subfolder and writes the shell scripts used as children.
 */
#include "platform/posix_processes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/memory_console.h"

namespace vur {
namespace {

namespace fs = std::filesystem;

class ProcessesTest : public testing::Test {
 protected:
  void SetUp() override {
    // The folder name holds the process id and the test name, so runs and tests never share it.
    // Removing it first clears anything a crashed run left.
    dir_ =
        fs::temp_directory_path() / ("vur_proc_" + std::to_string(getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "Bin");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes a shell script. owner_all makes it executable. owner_read alone gives a file that
  // exists but cannot be run, which the "not executable" cases need.
  fs::path Script(const std::string& relative, const std::string& body, bool executable = true) {
    fs::path path = dir_ / relative;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read);
    return path;
  }
  std::string Read(const std::string& relative) {
    std::ifstream in(dir_ / relative);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
};

TEST(CommandLineTest, SplitsAtBlanks) {
  const struct {
    std::string line;
    std::vector<std::string> parts;
  } cases[] = {
      {"VURPRINT", {"VURPRINT"}},
      {"C:\\VUR\\EXE\\VURPRINT  a\tb ", {"C:\\VUR\\EXE\\VURPRINT", "a", "b"}},
      {"   ", {}},
      {"", {}},
      {"x \"a b\"", {"x", "\"a", "b\""}},
  };
  // Splitting is only at spaces and tabs, with no quote handling, so "x \"a b\"" gives three parts
  // with the quotes kept. An empty or all-blank line gives no parts.
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.parts) << c.line;
}

TEST_F(ProcessesTest, ResolvesProgramsLikeTheSuite) {
  const std::string program = Script("Bin/VurPrint", "exit 0").string();
  Script("Bin/notes.txt", "", /*executable=*/false);
  const std::string root = dir_.string();
  // The backslashes and upper case here must still reach the file made as Bin/VurPrint, so each
  // part is matched without regard to case.
  const std::string suiteFolder = root + "\\BIN\\";  // as a settings file would give it
  const struct {
    const char* name;
    std::string program, searchPath, expected;
  } cases[] = {
      {"as given", program, "", program},
      {"case-insensitive folder and name", suiteFolder + "VURPRINT", "", program},
      {"bare name in search path", "vurprint", "/nonexistent:" + (dir_ / "Bin").string(), program},
      {"bare name not in search path", "vurprint", "/nonexistent", ""},
      {"not executable", suiteFolder + "NOTES.TXT", "", ""},
      {"a folder is not a program", root, "", ""},
      {"missing", suiteFolder + "NOTHERE", "", ""},
      {"empty", "", "", ""},
  };
  // Every failure gives an empty string: a missing file, a folder, a file without execute
  // permission, or an empty name. A bare name is looked up in each colon-separated folder of the
  // search path, and folders that do not exist are skipped.
  for (const auto& c : cases)
    EXPECT_EQ(ResolveProgram(c.program, c.searchPath), c.expected) << c.name;
}

TEST_F(ProcessesTest, RunsWithArgumentsEnvironmentAndFolderAndReturnsExitCode) {
  Script("Bin/Child",
         "printf '%s|' \"$@\" > \"$OUT\"\npwd >> \"$OUT\"\necho \"$VUR_PROC_TEST\" >> \"$OUT\"\n"
         "exit 3");
  const fs::path previous = fs::current_path();
  // The child prints its working folder, so the test moves into the scratch folder and restores
  // the old one before checking.
  fs::current_path(dir_);
  setenv("OUT", (dir_ / "out.txt").c_str(), 1);
  setenv("VUR_PROC_TEST", "inherited", 1);
  MemoryConsole console;
  PosixProcesses processes(&console);
  // "\x87" is a c-cedilla in the suite's code page; the child gets UTF-8.
  const int code = processes.RunAndWait(dir_.string() + "\\BIN\\CHILD  one \x87 AJUDA\\X.HTM");
  fs::current_path(previous);
  EXPECT_EQ(code, 3);
  // canonical is used because the temporary folder can itself be reached through a symbolic link,
  // while pwd prints the resolved path.
  EXPECT_EQ(Read("out.txt"),
            "one|\xc3\xa7|AJUDA\\X.HTM|" + fs::canonical(dir_).string() + "\ninherited\n");
  // The console records exactly one suspension around the child's run.
  EXPECT_EQ(console.Suspends(), 1);
}

TEST_F(ProcessesTest, ArgumentsKeptApartReachTheChildAsTheyAre) {
  Script("Bin/Args", "printf '%s|' \"$@\" > \"$OUT\"");
  setenv("OUT", (dir_ / "args.txt").c_str(), 1);
  PosixProcesses processes;
  // A topic with blanks or shell characters stays one argument, changing nothing.
  EXPECT_EQ(processes.RunProgramAndWait(
                {(dir_ / "Bin/Args").string(), "/C", "AJUDA\\A B;rm x.HTM", "$(id)"}),
            0);
  EXPECT_EQ(Read("args.txt"), "/C|AJUDA\\A B;rm x.HTM|$(id)|");
  // An empty argument vector cannot name a program and gives -1.
  EXPECT_EQ(processes.RunProgramAndWait({}), -1);
}

TEST_F(ProcessesTest, ReportsWhatCouldNotRunAndHowChildrenEnded) {
  // The script kills itself with signal 9. That death is reported as 128 + 9 = 137, unlike -1,
  // which means nothing ran.
  Script("Bin/Killed", "kill -9 $$");
  Script("Bin/Plain", "exit 0", /*executable=*/false);
  PosixProcesses processes;
  const struct {
    const char* name;
    std::string command;
    int expected;
  } cases[] = {
      {"missing program", (dir_ / "Bin/Nothing").string(), -1},
      {"empty command", "  ", -1},
      {"not executable", (dir_ / "Bin/Plain").string(), -1},
      {"killed by a signal", (dir_ / "Bin/Killed").string(), 128 + 9},
  };
  for (const auto& c : cases) EXPECT_EQ(processes.RunAndWait(c.command), c.expected) << c.name;
}

TEST_F(ProcessesTest, ChildInheritsNoOpenFilesBeyondTheStandardOnes) {
  Script("Bin/Fds", "ls /proc/self/fd > \"$OUT\"");
  setenv("OUT", (dir_ / "fds.txt").c_str(), 1);
  // The descriptor is opened without close-on-exec and duplicated to 77, so only the process layer
  // can keep it out of the child.
  const int leaked = open("/dev/null", O_RDONLY);  // without close-on-exec
  ASSERT_GE(leaked, 0);
  ASSERT_EQ(dup2(leaked, 77), 77);
  PosixProcesses processes;
  EXPECT_EQ(processes.RunAndWait((dir_ / "Bin/Fds").string()), 0);
  close(77);
  close(leaked);
  std::istringstream fds(Read("fds.txt"));
  std::set<std::string> seen;
  for (std::string fd; fds >> fd;) seen.insert(fd);
  EXPECT_TRUE(seen.count("0") && seen.count("1") && seen.count("2"));
  EXPECT_FALSE(seen.count("77"));
  // The listing command opens a descriptor of its own, which can take a low number. So the leaked
  // number is only checked when it is above 3.
  EXPECT_FALSE(seen.count(std::to_string(leaked)) && leaked > 3);
}

// A process that waits for a program and is told to stop: the program hears
// it too and ends first; only then does the waiting process end, by the
// same signal.
TEST_F(ProcessesTest, SignalsToTheWaitingProcessGoOnToTheProgramFirst) {
  // The script writes its pid beside the output file and logs "started". On TERM, HUP or INT it
  // logs "got" with its first argument, waits 0.3 s, logs "finished" and exits 0.
  const fs::path program = Script("Bin/Slow",
                                  "trap 'echo \"got $1\" >> \"$OUT\"; sleep 0.3; "
                                  "echo finished >> \"$OUT\"; exit 0' TERM HUP INT\n"
                                  "echo $$ > \"$OUT.pid\"\n"
                                  "echo started >> \"$OUT\"\n"
                                  "while :; do sleep 0.05; done");
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    const fs::path out = dir_ / ("out-" + std::to_string(signal) + ".txt");
    setenv("OUT", out.c_str(), 1);
    // A separate forked process does the waiting, so the signal can be sent to it alone and its
    // end status can be checked.
    const pid_t waiting = fork();
    ASSERT_GE(waiting, 0);
    if (waiting == 0) {
      PosixProcesses processes;
      processes.RunProgramAndWait({program.string(), std::to_string(signal)});
      // Reached only if the signal did not end this process.
      std::ofstream(out, std::ios::app) << "waiter went on\n";
      // _exit leaves the forked copy without running the test framework's exit-time work, which
      // belongs to the parent.
      _exit(0);
    }
    // Whatever happens below, neither process outlives the case.
    struct Reaper {
      pid_t waiting;
      std::string pidFile;
      bool reaped = false;
      ~Reaper() {
        if (!reaped && kill(waiting, SIGKILL) == 0) waitpid(waiting, nullptr, 0);
        // The script, if it is still this test's script.
        std::ifstream in(pidFile);
        pid_t script = 0;
        if (!(in >> script) || script <= 0) return;
        std::ifstream command("/proc/" + std::to_string(script) + "/cmdline");
        const std::string line((std::istreambuf_iterator<char>(command)), {});
        if (line.find("Bin/Slow") != std::string::npos) kill(script, SIGKILL);
      }
    } reaper{waiting, out.string() + ".pid"};
    // Polls up to 400 times at 10 ms, about 4 s, until the script has logged "started".
    for (int i = 0; i < 400 && Read(out.filename().string()).empty(); ++i) usleep(10000);
    ASSERT_EQ(Read(out.filename().string()), "started\n");
    ASSERT_EQ(kill(waiting, signal), 0);
    int status = 0;
    pid_t ended = 0;
    // Polls without blocking, up to 2000 times at 10 ms, about 20 s, so a hang fails the test
    // instead of stalling it.
    for (int i = 0; i < 2000 && ended == 0; ++i) {
      ended = waitpid(waiting, &status, WNOHANG);
      if (ended == 0) usleep(10000);
    }
    if (ended == 0) FAIL() << "the waiting process did not end";
    ASSERT_EQ(ended, waiting);
    // Marked reaped so the destructor does not send SIGKILL to a pid that may already belong to
    // another process.
    reaper.reaped = true;
    // By the time the waiting process has gone, the program had finished.
    EXPECT_EQ(Read(out.filename().string()),
              "started\ngot " + std::to_string(signal) + "\nfinished\n");
    // The waiting process must end by the very signal it was sent. An ordinary exit would also
    // have logged "waiter went on".
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
  }
}

TEST(RunToolTest, FeedsInputAndCollectsOutputWithoutDeadlock) {
  // 3 MiB with a newline every 97 bytes is far larger than a pipe buffer. Writing all input before
  // reading any output would leave both processes blocked.
  std::string big(std::size_t{3} * 1024 * 1024, 'x');
  for (std::size_t i = 0; i < big.size(); i += 97) big[i] = '\n';
  std::string out;
  EXPECT_EQ(RunTool({"cat"}, big, &out, 60000), 0);
  EXPECT_EQ(out, big);
  out.clear();
  // Only standard output is collected, so "err" is absent. The tool's own exit code, 4, is
  // returned.
  EXPECT_EQ(RunTool({"/bin/sh", "-c", "echo err >&2; echo out; exit 4"}, "", &out, 60000), 4);
  EXPECT_EQ(out, "out\n");
  // A tool that stops reading early does not take this process down.
  EXPECT_EQ(RunTool({"/bin/sh", "-c", "exit 0"}, big, nullptr, 60000), 0);
  // A tool that cannot be started gives -1, as does one stopped for running over its time limit.
  EXPECT_EQ(RunTool({"no-such-tool-anywhere"}, "", &out, 1000), -1);
}

TEST(RunToolTest, KillsAToolThatHangs) {
  std::string out;
  // A limit of 200 ends a 30-second sleep early, so the tool is killed and -1 returned.
  EXPECT_EQ(RunTool({"/bin/sleep", "30"}, "", &out, 200), -1);
}

}  // namespace
}  // namespace vur
