// The line editor in a real terminal: keys, accented text and clicks arrive
// through the terminal console with the codes the editor acts on, the window
// gives the screen back, and the terminal is normal again afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/tmux_session.h"

namespace vur {
namespace {

namespace fs = std::filesystem;

class EditDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = fs::temp_directory_path() /
            ("input_tty_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(work_);
    fs::create_directories(work_);
  }
  void TearDown() override { fs::remove_all(work_); }

  std::string Command() const {
    return std::string(VUR_BIN_DIR) + "/edit_demo '" + work_.string() + "/'; stty -a; sleep 30";
  }

  fs::path work_;
};

// The pattern row the demo draws under its window.
std::string PatternRow(int row) {
  std::string line = "FONS " + std::to_string(row) + " ";
  const std::size_t cells = 80 - line.size();
  for (std::size_t i = 0; i < cells; ++i) line += "\u2592";
  return line;
}

TEST_F(EditDemo, KeysAndClicksArriveWithTheirCodes) {
  tty::TmuxSession s("edit_demo", Command());
  ASSERT_TRUE(s.Started());
  ASSERT_TRUE(s.WaitForText("Accepta:"));

  // Accented text is typed and shown as such.
  s.SendText("Añó def");
  ASSERT_TRUE(s.WaitForText("Nom:  Añó def"));
  // Ctrl+Left goes to the start of the word: the X lands before "def".
  s.SendKeys({"C-Left"});
  s.SendText("X");
  ASSERT_TRUE(s.WaitForText("Nom:  Añó Xdef"));
  // Tab to the choice field, Right to the next option, Shift+Tab back up.
  s.SendKeys({"Tab", "Right"});
  ASSERT_TRUE(s.WaitForText("Accepta:  \u25c4No\u25ba"));
  s.SendKeys({"BTab"});
  ASSERT_TRUE(s.WaitForText("Accepta:   No "));
  // A click on the second cell of the name (screen row 7, column 19).
  s.SendBytes("\x1b[<0;19;7M\x1b[<0;19;7m");
  s.SendText("Z");
  ASSERT_TRUE(s.WaitForText("Nom:  AZñó Xdef"));

  s.SendKeys({"Escape"});
  ASSERT_TRUE(s.WaitForTextGone("Accepta:"));
  s.SendKeys({"q"});
  ASSERT_TRUE(s.WaitForText("speed"));
  const std::string screen = s.CaptureWithHistory();
  EXPECT_NE(screen.find("NOM=[AZñó Xdef           ]"), std::string::npos) << screen;
  EXPECT_NE(screen.find("ACCEPTA=[N]"), std::string::npos) << screen;
  // Tab ends as Enter, Shift+Tab as Up, then Esc.
  EXPECT_NE(screen.find("KEYS=13,18432,27"), std::string::npos) << screen;
}

TEST_F(EditDemo, ClosingTheWindowRestoresTheScreenAndTheTerminal) {
  tty::TmuxSession s("edit_demo", Command());
  ASSERT_TRUE(s.Started());
  ASSERT_TRUE(s.WaitForText("Accepta:"));
  s.SendText("abc");
  ASSERT_TRUE(s.WaitForText("Nom:  abc"));
  s.SendKeys({"Escape"});
  ASSERT_TRUE(s.WaitForTextGone("Accepta:"));
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(s.Row(row), PatternRow(row)) << row;

  s.SendKeys({"Enter"});
  ASSERT_TRUE(s.WaitForText("speed"));  // stty's report after the program
  const std::string screen = s.CaptureWithHistory();
  EXPECT_NE(screen.find("NOM=[abc"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("-icanon"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("-echo "), std::string::npos) << screen;
  EXPECT_EQ(s.Tmux({"display-message", "-p", "#{alternate_on}#{mouse_any_flag}#{cursor_flag}"}),
            "001\n");
}

// Alt and a character's code on the keypad, typed at the speed people type:
// 1, 6 and 4 with 300 ms between them give ñ (164 in the code page).
TEST_F(EditDemo, AltKeypadCodeWithPausesBetweenTheDigits) {
  tty::TmuxSession s("edit_demo_alt", Command());
  ASSERT_TRUE(s.Started());
  ASSERT_TRUE(s.WaitForText("Accepta:"));
  for (const char* digit : {"M-1", "M-6", "M-4"}) {
    s.SendKeys({digit});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ASSERT_TRUE(s.WaitForText("Nom:  \u00f1 ")) << s.Capture();
  s.SendText("a");
  ASSERT_TRUE(s.WaitForText("Nom:  \u00f1a ")) << s.Capture();
  s.SendKeys({"Escape"});
  ASSERT_TRUE(s.WaitForTextGone("Accepta:"));
  s.SendKeys({"q"});
  ASSERT_TRUE(s.WaitForText("speed"));
  EXPECT_NE(s.CaptureWithHistory().find("NOM=[\u00f1a "), std::string::npos)
      << s.CaptureWithHistory();
}

// A complete code (three digits, or four beginning with 0) types its
// character as soon as its last digit is in: the field is read once, 200 ms
// after it, which is well short of the pause a code that may still grow
// waits for.
TEST_F(EditDemo, CompleteAltKeypadCodesTypeAtOnce) {
  tty::TmuxSession s("edit_demo_alt_now", Command());
  ASSERT_TRUE(s.Started());
  ASSERT_TRUE(s.WaitForText("Accepta:"));
  s.SendKeys({"M-1", "M-6", "M-4"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_NE(s.Capture().find("Nom:  \u00f1 "), std::string::npos) << s.Capture();
  s.SendKeys({"M-0", "M-1", "M-6", "M-5"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_NE(s.Capture().find("Nom:  \u00f1\u00d1 "), std::string::npos) << s.Capture();
  s.SendKeys({"Escape"});
  ASSERT_TRUE(s.WaitForTextGone("Accepta:"));
}

}  // namespace
}  // namespace vur
