// Alt+C and Alt+X in the running program: the pop-up opens over the form,
// the keys move it, and F types its result into the field being edited.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/support/tmux_session.h"

namespace vur {
namespace {

namespace fs = std::filesystem;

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
    std::string settings = testing::ReadWholeFile(terminal);
    const std::size_t at = settings.find("\nData=");
    ASSERT_NE(at, std::string::npos);
    settings.replace(at + 6, 8, "20240412");
    std::ofstream(terminal, std::ios::binary | std::ios::trunc) << settings;
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string Root() const { return root_.string() + "/"; }

  tty::TmuxOptions Options(int rows = 25) const {
    tty::TmuxOptions o;
    o.rows = rows;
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
  EXPECT_EQ(testing::ReadWholeFile(root_ / "TMP" / "VURCALC.TMP").substr(0, 10), "1,20,5,5\r\n");
  s.SendKeys({"M-x"});
  ASSERT_TRUE(s.WaitForText("3 =\u2502"));
  s.SendKeys({"Escape"});
  ASSERT_TRUE(s.WaitForTextGone("3 =\u2502"));
  EXPECT_NE(s.Capture().find("Des de la finca: 500"), std::string::npos) << s.Capture();

  s.SendKeys({"Escape"});
  EXPECT_EQ(s.WaitForExit(), 0) << s.Capture();
}

// 80 x 24 is what most terminals open with: both pop-ups open on it, on the
// bottom rows, and give their result to the field.
TEST_F(PopupsInProgram, BothOpenOnAnEightyByTwentyFourTerminal) {
  tty::TmuxSession s("popups_24", Command(), Options(24));
  ASSERT_TRUE(s.Started());
  ASSERT_TRUE(s.WaitForText("Des de la finca: 1 "));
  s.SendKeys({"BSpace"});

  s.SendKeys({"M-x"});
  ASSERT_TRUE(s.WaitForText("\u2514\u2500\u2500")) << s.Capture();
  EXPECT_EQ(s.Row(24).substr(0, 3), "\u2514") << s.Capture();  // the panel's last row
  s.SendText("2+3=");
  ASSERT_TRUE(s.WaitForText("3 =\u2502")) << s.Capture();
  EXPECT_NE(s.Row(21).find("5  \u2502"), std::string::npos) << s.Capture();
  s.SendKeys({"F"});
  ASSERT_TRUE(s.WaitForTextGone("3 =\u2502"));
  ASSERT_TRUE(s.WaitForText("Des de la finca: 500")) << s.Capture();

  s.SendKeys({"BSpace", "BSpace", "BSpace", "M-c"});
  ASSERT_TRUE(s.WaitForText("ABRIL")) << s.Capture();
  EXPECT_NE(s.Row(1).find("\u2500 2024 \u2500"), std::string::npos) << s.Capture();
  EXPECT_NE(s.Row(24).find("\u2514"), std::string::npos) << s.Capture();
  s.SendKeys({"F"});
  ASSERT_TRUE(s.WaitForTextGone("ABRIL"));
  ASSERT_TRUE(s.WaitForText("Des de la finca: 12/")) << s.Capture();

  s.SendKeys({"Escape"});
  EXPECT_EQ(s.WaitForExit(), 0) << s.Capture();
}

// A lone Esc acts after the terminal's short escape delay (100 ms), not after
// the longer pause an Alt+keypad code may take between its digits, and never
// waits for another key. The bound asserted is far above the delay so that a
// loaded machine cannot fail it; the times are printed for a look.
TEST_F(PopupsInProgram, LoneEscActsWithoutWaitingForMore) {
  tty::TmuxSession s("popups_esc", Command(), Options());
  ASSERT_TRUE(s.Started());
  ASSERT_TRUE(s.WaitForText("Des de la finca: 1 "));
  std::vector<long> times;
  for (int trial = 0; trial < 3; ++trial) {
    s.SendKeys({"M-c"});
    ASSERT_TRUE(s.WaitForText("ABRIL")) << s.Capture();
    const auto start = std::chrono::steady_clock::now();
    s.SendKeys({"Escape"});
    ASSERT_TRUE(s.WaitForTextGone("ABRIL", std::chrono::seconds(5))) << "Esc did not act";
    times.push_back(long(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count()));
  }
  std::printf("Esc closed the calendar after %ld, %ld and %ld ms\n", times[0], times[1], times[2]);
  // The quickest of three stays below the one-second pause of an Alt+keypad code.
  EXPECT_LT(*std::min_element(times.begin(), times.end()), 1000);
  s.SendKeys({"Escape"});
  EXPECT_EQ(s.WaitForExit(), 0) << s.Capture();
}

}  // namespace
}  // namespace vur
