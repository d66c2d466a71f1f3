// Alt+C and Alt+X in the running program: the pop-up opens over the form,
// the keys move it, and F types its result into the field being edited.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/tmux_session.h"

namespace vur {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class PopupsInProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("popups_tty_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    const std::string tool = std::string(VUR_BIN_DIR) + "/vurdata";
    const std::string root = "'" + Root() + "'";
    ASSERT_EQ(std::system((tool + " init " + root + " >/dev/null").c_str()), 0);
    ASSERT_EQ(
        std::system((tool + " sample " + root + " --properties 3 --units 4 >/dev/null").c_str()),
        0);
    // A fixed working date, so the calendar opens on a known day.
    const fs::path terminal = root_ / "TMP" / "OrvoTerm.ini";
    std::string settings = ReadAll(terminal);
    const std::size_t at = settings.find("\nData=");
    ASSERT_NE(at, std::string::npos);
    settings.replace(at + 6, 8, "20240412");
    std::ofstream(terminal, std::ios::binary | std::ios::trunc) << settings;
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string Root() const { return root_.string() + "/"; }

  tty::TmuxOptions Options() const {
    tty::TmuxOptions o;
    o.environment = {{"VURROOT", Root()},
                     {"VURTMP", Root() + "TMP/"},
                     {"VUREXE", std::string(VUR_BIN_DIR) + "/"}};
    o.workingFolder = Root();
    return o;
  }
  std::string Command() const { return std::string(VUR_BIN_DIR) + "/QUOTAREP"; }

  fs::path root_;
};

TEST_F(PopupsInProgram, CalendarTypesTheChosenDateIntoTheField) {
  tty::TmuxSession s("popups_cal", Command(), Options());
  ASSERT_TRUE(s.Started());
  ASSERT_TRUE(s.WaitForText("Des de la finca: 1 "));
  const std::string formRow = s.Row(10);
  s.SendKeys({"BSpace"});  // the field starts as 1: empty it first

  s.SendKeys({"M-c"});
  ASSERT_TRUE(s.WaitForText("ABRIL"));
  EXPECT_NE(s.Row(1).find("\u2500 2024 \u2500"), std::string::npos) << s.Capture();
  EXPECT_NE(s.Row(2).find("DL DT DC DJ DV DS DG"), std::string::npos) << s.Capture();
  // 12 April, two days on and a week down: 21 April.
  s.SendKeys({"Right", "Right", "Down"});
  s.SendKeys({"F"});
  ASSERT_TRUE(s.WaitForTextGone("ABRIL"));
  // The field takes the first three characters of "21/4/2024".
  ASSERT_TRUE(s.WaitForText("Des de la finca: 21/")) << s.Capture();
  // The form's frame under the calendar is back.
  EXPECT_EQ(s.Row(10), formRow);

  // PgDn and Esc: nothing is typed.
  s.SendKeys({"M-c"});
  ASSERT_TRUE(s.WaitForText("ABRIL"));
  s.SendKeys({"NPage"});
  ASSERT_TRUE(s.WaitForText("JULIOL"));
  s.SendKeys({"Escape"});
  ASSERT_TRUE(s.WaitForTextGone("JULIOL"));
  EXPECT_NE(s.Capture().find("Des de la finca: 21/"), std::string::npos) << s.Capture();

  s.SendKeys({"Escape"});
  EXPECT_EQ(s.WaitForExit(), 0);
}

TEST_F(PopupsInProgram, CalculatorTypesTheResultIntoTheField) {
  tty::TmuxSession s("popups_calc", Command(), Options());
  ASSERT_TRUE(s.Started());
  ASSERT_TRUE(s.WaitForText("Des de la finca: 1 "));
  s.SendKeys({"BSpace"});

  s.SendKeys({"M-x"});
  ASSERT_TRUE(s.WaitForText("\u2514\u2500\u2500"));  // the panel's bottom line
  s.SendText("2+3=");
  ASSERT_TRUE(s.WaitForText("3 =\u2502"));
  EXPECT_NE(s.Row(20).find("2 +\u2502"), std::string::npos) << s.Capture();
  EXPECT_NE(s.Row(22).find("5  \u2502"), std::string::npos) << s.Capture();
  s.SendKeys({"F"});
  ASSERT_TRUE(s.WaitForTextGone("3 =\u2502"));
  ASSERT_TRUE(s.WaitForText("Des de la finca: 500")) << s.Capture();

  // The tape is kept for the next opening, here and in the terminal folder.
  EXPECT_EQ(ReadAll(root_ / "TMP" / "VURCALC.TMP").substr(0, 10), "1,20,5,5\r\n");
  s.SendKeys({"M-x"});
  ASSERT_TRUE(s.WaitForText("3 =\u2502"));
  s.SendKeys({"Escape"});
  ASSERT_TRUE(s.WaitForTextGone("3 =\u2502"));
  EXPECT_NE(s.Capture().find("Des de la finca: 500"), std::string::npos) << s.Capture();

  s.SendKeys({"Escape"});
  EXPECT_EQ(s.WaitForExit(), 0) << s.Capture();
}

}  // namespace
}  // namespace vur
