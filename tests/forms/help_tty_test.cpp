// F1 in the running program, in real terminals of the sizes people use: the
// help shows its lines as the file holds them, in the session's language,
// and follows the terminal when it is resized while open.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "forms/help.h"
#include "platform/cp850.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tmux_session.h"

namespace vur {
namespace {

namespace fs = std::filesystem;

// A help line as the screen shows it: the colour switches take no room, at
// most 76 characters, trailing blanks cut.
std::string Shown(const std::string& line) {
  std::string bytes;
  for (char c : line)
    if (c != '\x10' && c != '\x1e' && c != '\x1f') bytes.push_back(c);
  bytes.resize(std::min<std::size_t>(bytes.size(), 76));
  bytes.erase(bytes.find_last_not_of(' ') + 1);
  return Cp850ToUtf8(bytes);
}

// The screen row of a help line at window row 1..: "║", a blank, the text,
// blanks to the frame and "║" on the terminal's last column.
std::string HelpRow(const std::string& shown, int columns) {
  std::string row = "\u2551 " + shown;
  const int cells = 2 + int(Utf8ToCp850Lossy(shown).size());
  row.append(std::size_t(columns - 1 - cells), ' ');
  return row + "\u2551";
}

class HelpInProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("help_tty_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    const std::string tool = std::string(VUR_BIN_DIR) + "/vurdata";
    ASSERT_EQ(std::system((tool + " init '" + Root() + "' >/dev/null").c_str()), 0);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string Root() const { return root_.string() + "/"; }

  void SetLanguage(const std::string& code) {
    const fs::path terminal = root_ / "TMP" / "OrvoTerm.ini";
    std::string settings = testing::ReadWholeFile(terminal);
    const std::size_t at = settings.find("Idioma=CAT");
    ASSERT_NE(at, std::string::npos);
    settings.replace(at + 7, 3, code);
    std::ofstream(terminal, std::ios::binary | std::ios::trunc) << settings;
  }

  std::vector<std::string> HelpFileLines(const std::string& relative) const {
    return HelpLines(testing::ReadWholeFile(root_ / relative));
  }

  tty::TmuxOptions Options(int rows, int columns) const {
    tty::TmuxOptions o;
    o.environment = {{"VURROOT", Root()},
                     {"VURTMP", Root() + "TMP/"},
                     {"VUREXE", std::string(VUR_BIN_DIR) + "/"}};
    o.workingFolder = Root();
    o.rows = rows;
    o.columns = columns;
    return o;
  }
  std::string Command() const { return std::string(VUR_BIN_DIR) + "/QUOTAREP"; }

  fs::path root_;
};

TEST_F(HelpInProgram, AtOneHundredTwentyByFortyTheLinesShowAsInTheFile) {
  const std::vector<std::string> lines = HelpFileLines("AJUDA/QUOTAREP.HLP");
  ASSERT_GE(lines.size(), 32u);
  tty::TmuxSession s("help_wide", Command(), Options(40, 120));
  ASSERT_TRUE(s.Started());
  ASSERT_TRUE(s.WaitForText("Des de la finca: 1 "));
  s.SendKeys({"F1"});
  ASSERT_TRUE(s.WaitForText("LLISTA DE COEFICIENTS DE PARTICIPACIÓ")) << s.Capture();
  // The window: rows 4 to 37 over the whole width; 32 rows of text.
  EXPECT_EQ(
      s.Row(4), "\u2554" + [] {
        std::string line;
        for (int i = 0; i < 118; ++i) line += "\u2550";
        return line;
      }() + "\u2557");
  for (int n = 1; n <= 32; ++n)
    EXPECT_EQ(s.Row(4 + n), HelpRow(Shown(lines[std::size_t(n - 1)]), 120)) << "line " << n;
  EXPECT_EQ(s.Row(37).substr(0, 3), "\u255a");

  s.SendKeys({"Escape"});
  ASSERT_TRUE(s.WaitForTextGone("LLISTA DE COEFICIENTS"));
  s.SendKeys({"Escape"});
  EXPECT_EQ(s.WaitForExit(), 0);
}

TEST_F(HelpInProgram, SpanishHelpAndKeyGuideWithIdiomaSpa) {
  SetLanguage("SPA");
  const std::vector<std::string> lines = HelpFileLines("AJUDA/SPA/QUOTAREP.HLP");
  ASSERT_GE(lines.size(), 17u);
  tty::TmuxSession s("help_spa", Command(), Options(25, 80));
  ASSERT_TRUE(s.Started());
  ASSERT_TRUE(s.WaitForText("Desde la finca: 1 "));
  s.SendKeys({"F1"});
  ASSERT_TRUE(s.WaitForText("LISTA DE COEFICIENTES DE PARTICIPACIÓN")) << s.Capture();
  for (int n = 1; n <= 17; ++n)
    EXPECT_EQ(s.Row(4 + n), HelpRow(Shown(lines[std::size_t(n - 1)]), 80)) << "line " << n;
  s.SendKeys({"F1"});
  ASSERT_TRUE(s.WaitForText("GUÍA DE TECLAS")) << s.Capture();
  s.SendKeys({"Escape"});
  ASSERT_TRUE(s.WaitForTextGone("GUÍA DE TECLAS"));
  s.SendKeys({"Escape"});
  ASSERT_TRUE(s.WaitForTextGone("LISTA DE COEFICIENTES"));
  s.SendKeys({"Escape"});
  EXPECT_EQ(s.WaitForExit(), 0);
}

TEST_F(HelpInProgram, ResizedWhileOpenTheWindowFollows) {
  const std::vector<std::string> lines = HelpFileLines("AJUDA/QUOTAREP.HLP");
  ASSERT_GE(lines.size(), 32u);
  tty::TmuxSession s("help_resize", Command(), Options(24, 80));
  ASSERT_TRUE(s.Started());
  ASSERT_TRUE(s.WaitForText("Des de la finca: 1 "));
  s.SendKeys({"F1"});
  ASSERT_TRUE(s.WaitForText("LLISTA DE COEFICIENTS DE PARTICIPACIÓ")) << s.Capture();
  EXPECT_EQ(s.Row(21).substr(0, 3), "\u255a");  // 16 rows of text on 24 rows

  s.Tmux({"resize-window", "-x", "120", "-y", "40"});
  // The bottom frame moves to row 37 and 32 rows of text show, from line 1.
  for (int tries = 0; tries < 200 && s.Row(37).substr(0, 3) != "\u255a"; ++tries) usleep(50 * 1000);
  EXPECT_EQ(s.Row(37).substr(0, 3), "\u255a") << s.Capture();
  for (int n = 1; n <= 32; ++n)
    EXPECT_EQ(s.Row(4 + n), HelpRow(Shown(lines[std::size_t(n - 1)]), 120)) << "line " << n;

  s.SendKeys({"Escape"});
  ASSERT_TRUE(s.WaitForTextGone("LLISTA DE COEFICIENTS"));
  s.SendKeys({"Escape"});
  EXPECT_EQ(s.WaitForExit(), 0);
}

}  // namespace
}  // namespace vur
