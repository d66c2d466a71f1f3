// The terminal console in a real terminal: the console probe runs in tmux and
// shows what it draws and every event it decodes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/support/tmux_session.h"

namespace vur::tty {
namespace {

// VUR_BIN_DIR is a string literal fixed at build time, so this is the probe's full path; every
// test runs it inside a fresh tmux session.
const std::string kProbe = VUR_BIN_DIR "/console_probe";

// The probe run from a shell that afterwards reports its exit code and the
// terminal modes it left behind.
std::string ProbeThenShowTerminal() {
  // The commands are joined with ";" so the echo and stty run whether the probe ends well, fails
  // or is killed; $? then holds its exit code, which a shell reports as 128 plus the signal number
  // when a signal ended it.
  return kProbe + "; echo \"probe exit $?\"; stty -a";
}

class ConsoleProbeTest : public ::testing::Test {
 protected:
  // The session is named after the running test. A failing ASSERT here returns from Start alone,
  // and the test body goes on. Waiting for "READY" keeps any key from being sent before the probe
  // has drawn its screen.
  void Start(const std::string& command = kProbe, const TmuxOptions& options = {}) {
    session_ = std::make_unique<TmuxSession>(
        ::testing::UnitTest::GetInstance()->current_test_info()->name(), command, options);
    ASSERT_TRUE(session_->Started()) << "tmux could not start";
    ASSERT_TRUE(session_->WaitForText("READY")) << session_->Capture();
  }
  // Sends one key (or bytes) and checks the event the probe decoded from it.
  void ExpectEvent(const std::string& description) {
    // The probe numbers its events from 1. Each call therefore expects the next number. A test
    // that sends several keys in one go sets events_ to the count already used before its last
    // check.
    ++events_;
    EXPECT_TRUE(session_->WaitForText("LAST #" + std::to_string(events_) + ": " + description))
        << "expected " << description << "\n"
        << session_->Capture();
  }
  // Gives rows first to last of a capture, counted from 1 and inclusive, so (1, 9) yields up to
  // nine lines. Rows past the end of the capture are simply absent.
  std::vector<std::string> Rows(const std::string& screen, int first, int last) {
    std::istringstream in(screen);
    std::vector<std::string> rows;
    std::string line;
    for (int r = 1; std::getline(in, line) && r <= last; ++r)
      if (r >= first) rows.push_back(line);
    return rows;
  }

  std::unique_ptr<TmuxSession> session_;
  int events_ = 0;
};

TEST_F(ConsoleProbeTest, ShowsBoxDrawingAndAccentedTextOnEveryKindOfTerminal) {
  // 256 colours, 8 colours with bold, and monochrome with reverse video.
  for (const std::string term : {"tmux-256color", "screen", "vt220"}) {
    SCOPED_TRACE(term);
    TmuxOptions options;
    options.term = term;
    Start(kProbe, options);
    const std::string screen = session_->Capture();
    EXPECT_NE(screen.find("╔═ PROVA DE CONSOLA ═"), std::string::npos) << screen;
    EXPECT_NE(screen.find("═╗"), std::string::npos);
    EXPECT_NE(screen.find("║  Plaça à la ñ i Ñ ► marca ◄"), std::string::npos);
    EXPECT_NE(screen.find("╚════"), std::string::npos);
    EXPECT_NE(screen.find("═╝"), std::string::npos);
    // The probe reports its size as rows x columns, here 25 rows by 80 columns.
    EXPECT_NE(screen.find(" 25x80"), std::string::npos);
    // The session is dropped so that the next Start builds a new one with the next TERM.
    session_.reset();
  }
}

TEST_F(ConsoleProbeTest, ShowsTheSixteenConsoleColours) {
  Start();
  // Bright white on blue for the box, yellow on red for the PID line.
  const std::string screen = session_->CaptureWithAttributes();
  // The capture keeps SGR escapes: 97 is bright white foreground, 44 blue background, 93 bright
  // yellow and 41 red.
  EXPECT_NE(screen.find("\x1b[97m\x1b[44m"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\x1b[93m\x1b[41mPID"), std::string::npos) << screen;
}

TEST_F(ConsoleProbeTest, TypedAccentedCharactersArriveAsCodePageBytes) {
  Start();
  session_->SendText("àçñÑ");
  // The four characters give four events at once. With events_ at 3, the wait is for event #4, and
  // then the screen must show all four, as the code page 850 values of à, ç, ñ and Ñ.
  events_ = 3;
  ExpectEvent("K c=165 s=00 m=00");
  const std::string screen = session_->Capture();
  for (const std::string line : {"1: K c=133 s=00 m=00", "2: K c=135 s=00 m=00",
                                 "3: K c=164 s=00 m=00", "4: K c=165 s=00 m=00"})
    EXPECT_NE(screen.find(line), std::string::npos) << line << "\n" << screen;
}

TEST_F(ConsoleProbeTest, ExtendedKeysArriveWithScanCodesAndModifiers) {
  Start();
  // Each key is a tmux key name. In the event line, c is the character code, s the scan code in
  // hex and m the modifiers in hex, here 08 for Ctrl, 10 for Shift and 02 for Alt. Keys with no
  // character show c=0.
  const struct {
    std::string key, event;
  } cases[] = {
      {"C-Left", "K c=  0 s=4B m=08"}, {"C-Right", "K c=  0 s=4D m=08"},
      {"S-Tab", "K c=  0 s=0F m=10"},  {"F1", "K c=  0 s=3B m=00"},
      {"F5", "K c=  0 s=3F m=00"},     {"S-F5", "K c=  0 s=3F m=10"},
      {"C-F5", "K c=  0 s=3F m=08"},   {"M-F5", "K c=  0 s=3F m=02"},
      {"F12", "K c=  0 s=86 m=00"},    {"S-F12", "K c=  0 s=86 m=10"},
      {"M-x", "K c=  0 s=2D m=02"},    {"M-c", "K c=  0 s=2E m=02"},
      {"Home", "K c=  0 s=47 m=00"},   {"C-Home", "K c=  0 s=47 m=08"},
      {"End", "K c=  0 s=4F m=00"},    {"NPage", "K c=  0 s=51 m=00"},
      {"IC", "K c=  0 s=52 m=00"},     {"DC", "K c=  0 s=53 m=00"},
      {"Enter", "K c= 13 s=00 m=00"},  {"BSpace", "K c=  8 s=00 m=00"},
      {"Tab", "K c=  9 s=00 m=00"},    {"C-c", "K c=  3 s=00 m=00"},
  };
  // Keys go one at a time, and each waits for its own event, so events_ stays in step with the
  // probe's count.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    session_->SendKeys({c.key});
    ExpectEvent(c.event);
  }
}

TEST_F(ConsoleProbeTest, AltWithKeypadKeysEndsWithAltRelease) {
  Start();
  session_->SendKeys({"M-End"});
  // One Alt keypad key yields two events in this order: the key with m=02, then an all-zero event.
  ExpectEvent("K c=  0 s=4F m=02");
  ExpectEvent("K c=  0 s=00 m=00");  // the release of Alt, once input is quiet
}

TEST_F(ConsoleProbeTest, MouseClicksArriveAsReleasesWithScreenPositions) {
  Start();
  // These are SGR mouse reports, ESC [ < button ; column ; row, ending in M for a press and m for
  // a release. Only the release yields an R event, which lists the row before the column. Button
  // code 0 shows as b=1, and code 2 as b=2.
  session_->SendBytes("\x1b[<0;10;5M\x1b[<0;10;5m");
  ExpectEvent("R b=1 r=5 c=10 m=00");
  session_->SendBytes("\x1b[<2;80;25M\x1b[<2;80;25m");
  ExpectEvent("R b=2 r=25 c=80 m=00");
  // Code 32 is a motion report, which the probe shows as an M event with no button.
  session_->SendBytes("\x1b[<32;3;4M");
  ExpectEvent("M r=4 c=3");
}

TEST_F(ConsoleProbeTest, ScreenComesBackWhenTheAreaIsClosed) {
  Start();
  const std::string before = session_->CaptureWithAttributes();
  session_->SendText("w");
  ASSERT_TRUE(session_->WaitForText("POPUP OBERT")) << session_->Capture();
  EXPECT_NE(session_->Capture().find("┌─ FINESTRA ─"), std::string::npos);
  session_->SendText("W");
  ASSERT_TRUE(session_->WaitForTextGone("POPUP OBERT")) << session_->Capture();
  // Rows 1 to 9, attributes included, must match the capture from before the popup opened, so
  // whatever the area covered is put back.
  EXPECT_EQ(Rows(session_->CaptureWithAttributes(), 1, 9), Rows(before, 1, 9));
}

TEST_F(ConsoleProbeTest, TerminalIsNormalAfterTheProgramEnds) {
  // The shell's stty output follows the probe. A leading space keeps " icanon" from matching
  // "-icanon", and the spaces around " echo " keep it from matching echoe, echok or echonl.
  Start(ProbeThenShowTerminal());
  session_->SendKeys({"Escape"});
  ASSERT_TRUE(session_->WaitForExit().has_value());
  const std::string all = session_->CaptureWithHistory();
  EXPECT_NE(all.find("probe ended"), std::string::npos) << all;
  EXPECT_NE(all.find("probe exit 0"), std::string::npos) << all;
  EXPECT_NE(all.find(" icanon"), std::string::npos) << all;
  EXPECT_EQ(all.find("-icanon"), std::string::npos) << all;
  EXPECT_NE(all.find(" echo "), std::string::npos) << all;
  EXPECT_EQ(all.find("-echo "), std::string::npos) << all;
  // The alternate screen is gone: the box is no longer on the screen.
  EXPECT_EQ(session_->Capture().find("PROVA DE CONSOLA"), std::string::npos);
  // tmux's alternate_on is 1 while the pane shows the alternate screen, so "0" means the probe
  // left it.
  EXPECT_EQ(session_->Tmux({"display-message", "-p", "-t", "main", "#{alternate_on}"}), "0\n");
}

TEST_F(ConsoleProbeTest, TerminalIsNormalAfterExitFromDeepInside) {
  // These are the same checks as the test above, with the probe ended by "q" instead of Escape.
  Start(ProbeThenShowTerminal());
  session_->SendText("q");
  ASSERT_TRUE(session_->WaitForExit().has_value());
  const std::string all = session_->CaptureWithHistory();
  EXPECT_NE(all.find("probe exit 0"), std::string::npos) << all;
  EXPECT_NE(all.find(" icanon"), std::string::npos) << all;
  EXPECT_EQ(all.find("-icanon"), std::string::npos) << all;
  EXPECT_EQ(session_->Tmux({"display-message", "-p", "-t", "main", "#{alternate_on}"}), "0\n");
}

TEST_F(ConsoleProbeTest, ChildGetsTheTerminalAndTheScreenIsRepaintedAfter) {
  namespace fs = std::filesystem;
  const vur::testing::TempFolder scratch;
  const fs::path& dir = scratch.path;
  // The child script saves the terminal modes it was given, prints a marker and exits with status
  // 7, which the probe is expected to show as "CHILD EXIT 7".
  std::ofstream(dir / "child.sh") << "stty -a > '" << (dir / "modes.txt").string()
                                  << "'\nprintf 'CHILD WAS HERE'\nsleep 0.3\nexit 7\n";
  TmuxOptions options;
  // The probe takes the command it runs on "s" from this variable.
  options.environment["PROBE_CHILD"] = "/bin/sh " + (dir / "child.sh").string();
  Start(kProbe, options);
  session_->SendText("s");
  ASSERT_TRUE(session_->WaitForText("CHILD EXIT 7")) << session_->Capture();
  std::ifstream in(dir / "modes.txt");
  const std::string modes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The child found canonical mode on, so the console had handed the terminal back before starting
  // it.
  EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
  EXPECT_EQ(modes.find("-icanon"), std::string::npos) << modes;
  const std::string screen = session_->Capture();
  EXPECT_NE(screen.find("Plaça à la ñ"), std::string::npos) << screen;
  // The box is back and the child's marker is gone, so the screen was repainted from the console's
  // cells after the child ended.
  EXPECT_EQ(screen.find("CHILD WAS HERE"), std::string::npos) << screen;
  session_->SendText("x");
  // The "s" that started the child was event 1, so "x" must arrive as event 2, which shows that
  // input is decoded again.
  events_ = 1;
  ExpectEvent("K c=120 s=00 m=00");
}

TEST_F(ConsoleProbeTest, FollowsTheTerminalSize) {
  Start();
  // tmux changes the size a moment after it answers, so keys are sent until
  // the probe reports the new size.
  auto resizeTo = [&](int columns, int rows) {
    session_->Tmux(
        {"resize-window", "-t", "main", "-x", std::to_string(columns), "-y", std::to_string(rows)});
    // The probe shows its size as [rows x columns], so resizeTo(100, 30) waits for "[30x100]". The
    // loop sends up to 50 keys, 200 ms each, about ten seconds in all.
    const std::string size = "[" + std::to_string(rows) + "x" + std::to_string(columns) + "]";
    for (int tries = 0; tries < 50; ++tries) {
      session_->SendText("a");
      if (session_->WaitForText(size, std::chrono::milliseconds(200))) return true;
    }
    ADD_FAILURE() << "size " << size << " never seen\n" << session_->Capture();
    return false;
  };
  ASSERT_TRUE(resizeTo(100, 30));
  EXPECT_NE(session_->Capture().find("Plaça à la ñ"), std::string::npos);
  ASSERT_TRUE(resizeTo(40, 10));
  session_->SendText("w");  // drawing past the edge of a small screen is harmless
  ASSERT_TRUE(session_->WaitForText("POPUP OBERT"));
  session_->SendText("W");
  ASSERT_TRUE(resizeTo(80, 25));
  // Back at full size, the box is there again, repainted from the console's cells.
  const std::string screen = session_->Capture();
  EXPECT_NE(screen.find("PROVA DE CONSOLA ═══"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Plaça à la ñ i Ñ ► marca ◄"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("POPUP OBERT"), std::string::npos) << screen;
}

TEST_F(ConsoleProbeTest, TerminalIsGivenBackWhenTheProgramIsStopped) {
  // For every signal, the exit code must be 128 plus its number. For SIGTERM, which is 15, that is
  // "probe exit 143".
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    Start(ProbeThenShowTerminal());
    const std::string screen = session_->Capture();
    const std::size_t at = screen.find("PID ");
    ASSERT_NE(at, std::string::npos);
    // stoi reads the digits after "PID " and stops at the first character that is not a digit.
    const int pid = std::stoi(screen.substr(at + 4));
    session_->SendBytes("\x1b[<0;10;5M");  // leaves the mouse half-way through a click
    ASSERT_EQ(kill(pid, signal), 0);
    ASSERT_TRUE(session_->WaitForExit().has_value()) << session_->CaptureWithHistory();
    const std::string all = session_->CaptureWithHistory();
    EXPECT_NE(all.find("probe exit " + std::to_string(128 + signal)), std::string::npos) << all;
    EXPECT_NE(all.find(" icanon"), std::string::npos) << all;
    EXPECT_EQ(all.find("-icanon"), std::string::npos) << all;
    EXPECT_EQ(all.find("-echo "), std::string::npos) << all;
    EXPECT_EQ(session_->Tmux({"display-message", "-p", "-t", "main", "#{alternate_on}"}), "0\n");
    session_.reset();
  }
}

}  // namespace
}  // namespace vur::tty
