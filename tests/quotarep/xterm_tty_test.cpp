// The Alt keys in a default xterm, the terminal that otherwise sends Alt+x
// as "ø": the module in a real xterm on a virtual X display, keys pressed
// through the X server as a keyboard would, and what the module wrote read
// back from xterm's own log of the screen's bytes; once the module has
// ended, the terminal sends Alt+x as before. Skipped when xterm, Xvfb or
// xdotool are not installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/quotarep/installation_rig.h"

namespace vur {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

bool Installed(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A program of the test's own, ended (and waited for) when the test ends.
class Child {
 public:
  // Starts `argv` with `environment` added; `inheritedFd`, when not -1,
  // stays open in the child.
  Child(const std::vector<std::string>& argv,
        const std::vector<std::pair<std::string, std::string>>& environment, int inheritedFd = -1) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    for (int fd = 3; fd < 256; ++fd)
      if (fd != inheritedFd) ::close(fd);
    for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return pid_ > 0; }
  // True once it has ended, waiting at most `timeout`.
  bool Ended(milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(milliseconds(50));
    }
    return true;
  }

 private:
  pid_t pid_ = -1;
};

class XtermAltKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xterm", "xdotool"})
      if (!Installed(tool)) GTEST_SKIP() << tool << " is not installed";
    std::string log;
    ASSERT_TRUE(installation_.Build(std::string(VUR_FIXTURES) + "/e2e/properties.csv", "", log))
        << log;
    installation_.WriteTerminalSettings("", "CAT");
  }

  // Xvfb picks a free display and writes its number to the descriptor given.
  bool StartDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    display_ = std::make_unique<Child>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                 "1024x768x24", "-nolisten", "tcp"},
        std::vector<std::pair<std::string, std::string>>{}, fds[1]);
    ::close(fds[1]);
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    char c = 0;
    while (::poll(&wait, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    displayName_ = ":" + number;
    return !number.empty();
  }

  // xdotool's arguments, run against the virtual display.
  bool Press(const std::string& arguments) const {
    return std::system(("DISPLAY=" + displayName_ + " xdotool " + arguments).c_str()) == 0;
  }

  std::string Screen() const { return testing::ReadWholeFile(logFile_); }
  // Waits for `text` to be written to the screen after the first `from`
  // bytes of the log.
  bool WaitForOutput(const std::string& text, std::size_t from,
                     milliseconds timeout = milliseconds(10000)) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      const std::string screen = Screen();
      if (screen.size() > from && screen.find(text, from) != std::string::npos) return true;
      std::this_thread::sleep_for(milliseconds(50));
    }
    return false;
  }

  test::TestInstallation installation_;
  std::unique_ptr<Child> display_;
  std::string displayName_;
  std::string logFile_;
};

TEST_F(XtermAltKeys, AltXAltCAndAltKeypadWorkInADefaultXterm) {
  ASSERT_TRUE(StartDisplay());
  logFile_ = installation_.Path("xterm.log");
  // After the module, what the terminal sends for Alt+x, as it sends it.
  const std::string afterwards = installation_.Path("afterwards");
  const std::string command = "'" + std::string(VUR_BIN_DIR) + "/QUOTAREP'; stty raw -echo; " +
                              "head -c 2 > '" + afterwards + "'";
  // A default xterm as Debian ships it: no resources of the test's own.
  Child xterm({"xterm", "-geometry", "80x25", "-fa", "DejaVu Sans Mono", "-fs", "11", "-l", "-lf",
               logFile_, "-e", "/bin/sh", "-c", command},
              {{"DISPLAY", displayName_},
               {"LANG", "C.UTF-8"},
               {"VURROOT", installation_.Root()},
               {"VURTMP", installation_.WorkFolder()},
               {"VUREXE", installation_.Path("BIN/")}});
  ASSERT_TRUE(xterm.Started());
  ASSERT_TRUE(WaitForOutput("Des de la finca:", 0, milliseconds(20000))) << Screen();
  // No window manager: the keyboard goes to the window under the pointer.
  ASSERT_TRUE(Press("search --sync --class xterm mousemove --window %1 60 60"));

  // The calculator: 2 + 3 = on its tape, kept in its file when Esc closes it.
  std::size_t mark = Screen().size();
  ASSERT_TRUE(Press("key alt+x"));
  ASSERT_TRUE(WaitForOutput("\u2514\u2500\u2500", mark)) << Screen().substr(mark);
  ASSERT_TRUE(Press("type --delay 40 '2+3='"));
  ASSERT_TRUE(Press("key Escape"));
  const std::string tape = installation_.WorkFolder() + "VURCALC.TMP";
  for (int i = 0; i < 200 && testing::ReadWholeFile(tape).empty(); ++i)
    std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(testing::ReadWholeFile(tape).substr(0, 10), "1,20,5,5\r\n");

  // The calendar, on the working date.
  mark = Screen().size();
  ASSERT_TRUE(Press("key alt+c"));
  EXPECT_TRUE(WaitForOutput("ABRIL", mark)) << Screen().substr(mark);
  ASSERT_TRUE(Press("key Escape"));
  // A key within the escape delay after Esc would make Alt with that key,
  // as from the terminal; a person's next key comes later than that.
  std::this_thread::sleep_for(milliseconds(300));

  // Alt and 1, 6, 4 type ñ into the emptied field.
  mark = Screen().size();
  ASSERT_TRUE(Press("key ctrl+y alt+1 alt+6 alt+4"));
  EXPECT_TRUE(WaitForOutput("\u00f1", mark)) << Screen().substr(mark);
  // Nothing was typed as a character with its eighth bit set.
  EXPECT_EQ(Screen().find("\u00f8"), std::string::npos);
  EXPECT_EQ(Screen().find("\u00e3"), std::string::npos);

  // The module ends: the terminal is given back as it was, and Alt+x is
  // the terminal's own "ø" again.
  ASSERT_TRUE(Press("key Escape"));
  EXPECT_FALSE(xterm.Ended(milliseconds(500)));
  ASSERT_TRUE(Press("key alt+x"));
  EXPECT_TRUE(xterm.Ended(milliseconds(10000)));
  EXPECT_EQ(testing::ReadWholeFile(afterwards), "\u00f8");
}

}  // namespace
}  // namespace vur
