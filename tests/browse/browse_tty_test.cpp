// The property lookup in the real program: F4 on the first code of the
// selection form, a few lines down, Enter, and the chosen code in the field.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "apps/vurdata/vurdata.h"
#include "tests/quotarep/installation_rig.h"
#include "tests/support/tmux_session.h"

namespace vur {
namespace {

const std::string kProgram = std::string(VUR_BIN_DIR) + "/QUOTAREP";

TEST(BrowseTty, F4ListsThePropertiesAndEnterPutsTheChosenCodeInTheField) {
  test::TestInstallation installation("browse_tty");
  std::unique_ptr<RecordManager> engine = NewRecordManager();
  std::ostringstream out, err;
  vurdata::ToolContext tool{*engine, out, err, "20240412"};
  ASSERT_EQ(vurdata::RunVurdata(tool, {"init", installation.Root()}), 0) << err.str();
  ASSERT_EQ(vurdata::RunVurdata(
                tool, {"sample", installation.Root(), "--properties", "40", "--units", "2"}),
            0)
      << err.str();
  engine.reset();
  installation.WriteTerminalSettings("", "CAT");

  tty::TmuxOptions options;
  options.environment = {{"VURROOT", installation.Root()},
                         {"VURTMP", installation.WorkFolder()},
                         {"VUREXE", installation.Path("BIN/")}};
  tty::TmuxSession s("browse", kProgram, options);
  ASSERT_TRUE(s.Started());
  ASSERT_TRUE(s.WaitForText("Des de la finca: 1"));

  s.SendKeys({"F4"});
  // The window over the property file, its heading in the top border.
  ASSERT_TRUE(s.WaitForText("╔COD  NOM DE LA FINCA═"));
  EXPECT_TRUE(s.WaitForText("001  "));
  EXPECT_TRUE(s.WaitForText("014  "));  // fourteen lines a page
  EXPECT_TRUE(std::filesystem::exists(installation.WorkFolder() + "Browse.tmp"));

  s.SendKeys({"Down", "Down", "Down", "NPage", "Up"});
  s.SendKeys({"Enter"});
  // Row 4, then row 4 of the second page (18), then the row above it; the
  // cursor moves on to the second code.
  ASSERT_TRUE(s.WaitForText("Des de la finca: 017")) << s.Capture();
  EXPECT_FALSE(s.Capture().find("COD  NOM DE LA FINCA") != std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(installation.WorkFolder() + "Browse.tmp"));

  // Esc goes back to the first field, and Esc there ends the program.
  s.SendKeys({"Escape"});
  s.SendKeys({"Escape"});
  EXPECT_EQ(s.WaitForExit(), 0);
}

}  // namespace
}  // namespace vur
