// QUOTAREP in a real terminal over a real installation made by the
// installation tool from the fixture's CSV files: the operator's keys through
// tmux, a stand-in print program that keeps every spool it is given, and
// the spools compared byte for byte with what the layout rules give.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>

#include "tests/quotarep/damage.h"
#include "tests/quotarep/expected_spool.h"
#include "tests/quotarep/installation_rig.h"
#include "tests/quotarep/tty_screen.h"
#include "tests/recman/server_test_support.h"
#include "tests/support/tmux_session.h"

namespace vur {
namespace {

namespace fs = std::filesystem;
const std::string kFixtures = std::string(VUR_FIXTURES) + "/e2e";
const std::string kProgram = std::string(VUR_BIN_DIR) + "/QUOTAREP";

using test::kKeepingPrintProgram;
using test::WithoutBlanks;

class QuotarepTty : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string log;
    ASSERT_TRUE(installation_.Build(kFixtures + "/properties.csv", kFixtures + "/owners.csv", log))
        << log;
    installation_.WriteTerminalSettings("", "CAT");
    fs::create_directories(installation_.Path("BIN"));
    const std::string printer = installation_.Path("BIN/VURPRINT");
    test::TestInstallation::WriteText(printer, kKeepingPrintProgram);
    ::chmod(printer.c_str(), 0755);
  }

  std::unique_ptr<tty::TmuxSession> Start(const std::string& programFolder = "") {
    tty::TmuxOptions options;
    options.environment = {
        {"VURROOT", installation_.Root()},
        {"VURTMP", installation_.WorkFolder()},
        {"VUREXE", programFolder.empty() ? installation_.Path("BIN/") : programFolder}};
    auto s = std::make_unique<tty::TmuxSession>("quotarep", kProgram, options);
    return s;
  }

  // A code typed into the field under the cursor, its old value rubbed out.
  static void TypeCode(tty::TmuxSession& s, const std::string& code) {
    s.SendKeys({"BSpace", "BSpace", "BSpace"});
    s.SendText(code);
    s.SendKeys({"Enter"});
  }
  // Page 1 filled in; the confirmation window is then on show.
  static void Select(tty::TmuxSession& s, const std::string& from, const std::string& to) {
    ASSERT_TRUE(s.WaitForText("Des de la finca:"));
    TypeCode(s, from);
    TypeCode(s, to);
  }

  std::string Copy(int n) const {
    return test::ReadWholeFile(installation_.WorkFolder() + "copy-" + std::to_string(n) + ".tmp");
  }
  bool Printed(int n) const {
    return fs::exists(installation_.WorkFolder() + "copy-" + std::to_string(n) + ".tmp");
  }
  // The form in Spanish: 2 to 3 printed as the Spanish report, then Esc
  // ends the run.
  void PrintTwoToThreeInSpanish(tty::TmuxSession& s) {
    ASSERT_TRUE(s.WaitForText("Desde la finca:")) << s.Capture();
    TypeCode(s, "2");
    TypeCode(s, "3");
    ASSERT_TRUE(s.WaitForText("Confirme la impresión:"));
    s.SendKeys({"Enter"});
    ASSERT_TRUE(WaitForCopy(1));
    EXPECT_EQ(Copy(1), Expected(2, 3, "SPA"));
    s.SendKeys({"Escape"});
    EXPECT_EQ(s.WaitForExit(), 0);
  }

  bool WaitForCopy(int n) const {
    for (int i = 0; i < 200 && !Printed(n); ++i) ::usleep(50000);
    return Printed(n);
  }

  std::string Expected(int from, int to, const std::string& language = "CAT") const {
    test::ExpectedOptions o;
    o.installationLine = "ADMINISTRACIÓ DE FINQUES EXEMPLE";
    o.language = language;
    return test::ExpectedSpool(test::LoadFixture(kFixtures), from, to, o);
  }

  test::TestInstallation installation_;
};

TEST_F(QuotarepTty, WholeFlowPrintsTheRangeAndShowsTheFormAgain) {
  auto s = Start();
  ASSERT_TRUE(s->Started());
  Select(*s, "1", "4");
  ASSERT_TRUE(s->WaitForText("Confirmeu la impressió:"));
  s->SendText("S");
  s->SendKeys({"Enter"});
  ASSERT_TRUE(WaitForCopy(1));
  // Properties 1 (no units), 2, 3 (55 units) and 4 (56 units).
  EXPECT_EQ(Copy(1), Expected(1, 4));

  // The form again with the same values; a second report from them.
  ASSERT_TRUE(s->WaitForText("Des de la finca: 1"));
  EXPECT_TRUE(s->WaitForText("Fins a la finca: 4"));
  s->SendKeys({"Enter", "Enter"});
  ASSERT_TRUE(s->WaitForText("Confirmeu la impressió:"));
  s->SendKeys({"Enter"});
  ASSERT_TRUE(WaitForCopy(2));
  EXPECT_EQ(Copy(2), Expected(1, 4));

  ASSERT_TRUE(s->WaitForText("Des de la finca: 1"));
  s->SendKeys({"Escape"});
  EXPECT_EQ(s->WaitForExit(), 0);
}

// The same installation with its data files on the test server, in a schema
// of the test's own; Orvo.ini names the server. The server's sessions of the
// program carry an application name of the test's own.
class QuotarepOnServer : public QuotarepTty {
 protected:
  void SetUp() override {
    VUR_REQUIRE_SERVER();
    installation_.UseServer(testing::ServerConnection() + " application_name=" + schema_.Name(),
                            schema_.Name());
    QuotarepTty::SetUp();
  }

  testing::ServerSchema schema_;
};

TEST_F(QuotarepOnServer, WholeFlowPrintsTheSameBytesAsFromTheLocalFiles) {
  auto s = Start();
  ASSERT_TRUE(s->Started());
  Select(*s, "1", "4");
  ASSERT_TRUE(s->WaitForText("Confirmeu la impressió:"));
  s->SendText("S");
  s->SendKeys({"Enter"});
  ASSERT_TRUE(WaitForCopy(1)) << s->Capture();
  EXPECT_EQ(Copy(1), Expected(1, 4));
  EXPECT_FALSE(fs::exists(installation_.Path("DADES/FinquesH.dat")));
  ASSERT_TRUE(s->WaitForText("Des de la finca: 1"));
  s->SendKeys({"Escape"});
  EXPECT_EQ(s->WaitForExit(), 0);
}

// The server ends the program's session (as a restart or a network gone
// does) while the form waits, at its first field or at the confirmation: the
// report says the connection was lost and prints nothing, the form comes
// back, the program ends as asked with the terminal given back, and the data
// on the server are all there for the next run.
TEST_F(QuotarepOnServer, ASessionLostWhileTheFormWaitsIsSaidAndNothingIsPrinted) {
  const std::string endSession =
      "SELECT count(pg_terminate_backend(pid, 10000)) FROM pg_stat_activity"
      " WHERE application_name = '" +
      schema_.Name() + "'";
  for (const bool atConfirmation : {false, true}) {
    SCOPED_TRACE(atConfirmation ? "at the confirmation" : "at the first field");
    tty::TmuxOptions options;
    options.environment = {{"VURROOT", installation_.Root()},
                           {"VURTMP", installation_.WorkFolder()},
                           {"VUREXE", installation_.Path("BIN/")}};
    tty::TmuxSession s("quotarep", kProgram + "; echo \"module exit $?\"; stty -a", options);
    ASSERT_TRUE(s.Started());
    ASSERT_TRUE(s.WaitForText("Des de la finca:"));
    if (!atConfirmation) {
      ASSERT_EQ(testing::OnServer(endSession), "1");
    }
    Select(s, "2", "3");
    ASSERT_TRUE(s.WaitForText("Confirmeu la impressió:")) << s.Capture();
    if (atConfirmation) {
      ASSERT_EQ(testing::OnServer(endSession), "1");
    }
    s.SendKeys({"Enter"});
    ASSERT_TRUE(s.WaitForText("L'INFORME NO S'IMPRIMEIX.", std::chrono::seconds(30)))
        << s.Capture();
    EXPECT_NE(WithoutBlanks(s.Capture())
                  .find(WithoutBlanks("(95): S'HA PERDUT LA CONNEXIÓ AMB EL SERVIDOR DE DADES.")),
              std::string::npos)
        << s.Capture();
    s.SendKeys({"Enter"});
    ASSERT_TRUE(s.WaitForText("Des de la finca: 2", std::chrono::seconds(30))) << s.Capture();
    s.SendKeys({"Escape"});
    ASSERT_TRUE(s.WaitForExit(std::chrono::seconds(30)).has_value()) << s.CaptureWithHistory();
    const std::string all = s.CaptureWithHistory();
    EXPECT_NE(all.find("module exit 0"), std::string::npos) << all;
    EXPECT_NE(all.find(" icanon"), std::string::npos) << all;
    EXPECT_EQ(all.find("-echo "), std::string::npos) << all;
    EXPECT_EQ(s.Tmux({"display-message", "-p", "-t", "main", "#{alternate_on}"}), "0\n");
    EXPECT_FALSE(Printed(1));
  }
  // The next run finds every record.
  auto s = Start();
  ASSERT_TRUE(s->Started());
  Select(*s, "1", "4");
  ASSERT_TRUE(s->WaitForText("Confirmeu la impressió:"));
  s->SendKeys({"Enter"});
  ASSERT_TRUE(WaitForCopy(1)) << s->Capture();
  EXPECT_EQ(Copy(1), Expected(1, 4));
  ASSERT_TRUE(s->WaitForText("Des de la finca: 1"));
  s->SendKeys({"Escape"});
  EXPECT_EQ(s->WaitForExit(), 0);
}

TEST_F(QuotarepTty, EscOnTheFirstPassEndsWithNothingPrinted) {
  auto s = Start();
  ASSERT_TRUE(s->Started());
  ASSERT_TRUE(s->WaitForText("Des de la finca:"));
  s->SendKeys({"Escape"});
  EXPECT_EQ(s->WaitForExit(), 0);
  EXPECT_FALSE(fs::exists(installation_.WorkFolder() + "vurprint.tmp"));
  EXPECT_FALSE(Printed(1));
}

TEST_F(QuotarepTty, RefusedSelectionsReturnToTheFirstField) {
  auto s = Start();
  ASSERT_TRUE(s->Started());
  // 12 to 7 is inverted: no confirmation, back to the first code.
  Select(*s, "12", "7");
  // Then 2 to 2, answered "No".
  TypeCode(*s, "2");
  TypeCode(*s, "2");
  ASSERT_TRUE(s->WaitForText("Confirmeu la impressió:"));
  s->SendText("N");
  s->SendKeys({"Enter"});
  ASSERT_TRUE(s->WaitForTextGone("Confirmeu la impressió:"));
  // Still on page 1: a third try, confirmed, prints 2 to 2 only.
  TypeCode(*s, "2");
  TypeCode(*s, "2");
  ASSERT_TRUE(s->WaitForText("Confirmeu la impressió:"));
  s->SendKeys({"Enter"});
  ASSERT_TRUE(WaitForCopy(1));
  EXPECT_EQ(Copy(1),
            test::SpoolFromReadable(test::ReadWholeFile(kFixtures + "/property_2.spool.txt")));
  EXPECT_FALSE(Printed(2));
  ASSERT_TRUE(s->WaitForText("Des de la finca: 2"));
  s->SendKeys({"Escape"});
  EXPECT_EQ(s->WaitForExit(), 0);
}

TEST_F(QuotarepTty, SpanishThroughTheCatalogue) {
  installation_.WriteTerminalSettings("", "SPA");
  auto s = Start();
  ASSERT_TRUE(s->Started());
  PrintTwoToThreeInSpanish(*s);
}

// Settings and the installation record as a Linux editor saves them: UTF-8
// with LF line ends. They read as the suite's own files do.
TEST_F(QuotarepTty, FilesSavedOnLinuxAreRead) {
  test::TestInstallation::WriteText(installation_.WorkFolder() + "OrvoTerm.ini",
                                    "[Pantalla]\nSeleccio=0\n[Sistema]\nIdioma=SPA\n");
  test::TestInstallation::WriteText(installation_.Path("INSTAL.TXT"),
                                    "ADMINISTRACIÓ DE FINQUES EXEMPLE\nsegona línia\n");
  auto s = Start();
  ASSERT_TRUE(s->Started());
  PrintTwoToThreeInSpanish(*s);
}

// Folders given without their last "/": the form opens, the report is made
// and the print program is found.
TEST_F(QuotarepTty, FoldersWithoutTheirSeparatorWork) {
  auto withoutSlash = [](std::string folder) {
    folder.pop_back();
    return folder;
  };
  tty::TmuxOptions options;
  options.environment = {{"VURROOT", withoutSlash(installation_.Root())},
                         {"VURTMP", withoutSlash(installation_.WorkFolder())},
                         {"VUREXE", installation_.Path("BIN")}};
  tty::TmuxSession s("quotarep", kProgram, options);
  ASSERT_TRUE(s.Started());
  Select(s, "2", "2");
  ASSERT_TRUE(s.WaitForText("Confirmeu la impressió:")) << s.Capture();
  s.SendKeys({"Enter"});
  ASSERT_TRUE(WaitForCopy(1)) << s.Capture();
  EXPECT_EQ(Copy(1),
            test::SpoolFromReadable(test::ReadWholeFile(kFixtures + "/property_2.spool.txt")));
  s.SendKeys({"Escape"});
  EXPECT_EQ(s.WaitForExit(), 0);
}

// A UTF-8 output path in a UTF-8 settings file names the file as written.
TEST_F(QuotarepTty, AUtf8OutputPathNamesTheFileAsWritten) {
  const std::string device = installation_.Root() + "còpia.txt";
  test::TestInstallation::WriteText(installation_.WorkFolder() + "OrvoTerm.ini",
                                    "[Sistema]\nSortida=" + device + "\nIdioma=CAT\n");
  auto s = Start(std::string(VUR_BIN_DIR) + "/");
  ASSERT_TRUE(s->Started());
  Select(*s, "2", "2");
  ASSERT_TRUE(s->WaitForText("Confirmeu la impressió:"));
  s->SendKeys({"Enter"});
  for (int i = 0; i < 400 && !fs::exists(device); ++i) ::usleep(50000);
  ASSERT_TRUE(fs::exists(device)) << s->Capture();
  EXPECT_NE(test::ReadWholeFile(device).find("FINCA 002 - C. de Balmes, 112"), std::string::npos);
}

TEST_F(QuotarepTty, MissingOwnerFileIsCreatedAndTheReportIsEmpty) {
  std::string error;
  ASSERT_TRUE(test::RunSql(installation_.Path("DADES/PropietH.dat"),
                           "DROP TABLE \"PropietH.dat\";"
                           "DELETE FROM vur_file WHERE name = 'PropietH.dat'",
                           error))
      << error;
  auto s = Start();
  ASSERT_TRUE(s->Started());
  Select(*s, "1", "999");
  ASSERT_TRUE(s->WaitForText("Confirmeu la impressió:"));
  s->SendKeys({"Enter"});
  // No property has units: that is said, and nothing goes to the printer.
  ASSERT_TRUE(s->WaitForText("LA SELECCIÓ NO TÉ CAP FINCA AMB DEPARTAMENTS.")) << s->Capture();
  s->SendKeys({"Enter"});
  ASSERT_TRUE(s->WaitForTextGone("LA SELECCIÓ NO TÉ CAP FINCA"));
  EXPECT_FALSE(Printed(1));
  EXPECT_EQ(test::ReadWholeFile(installation_.WorkFolder() + "vurprint.tmp"), "DEVICE\r\n");
  EXPECT_EQ(test::TablePages(installation_.Path("DADES/PropietH.dat"), error).size(), 1u);
  s->SendKeys({"Escape"});
  EXPECT_EQ(s->WaitForExit(), 0);
}

TEST_F(QuotarepTty, DataFileThatCannotBeOpenedEndsWithItsMessage) {
  // The folder's database a folder: neither data files nor creatable.
  const std::string file = installation_.Path("DADES/Fitxers.db");
  for (const char* tail : {"", "-wal", "-shm"}) fs::remove(file + tail);
  fs::create_directory(file);
  auto s = Start();
  ASSERT_TRUE(s->Started());
  ASSERT_TRUE(s->WaitForText("NO ES POT ACCEDIR AL FITXER"));
  s->SendKeys({"Enter"});
  EXPECT_EQ(s->WaitForExit(), 0);
  EXPECT_FALSE(Printed(1));
}

TEST_F(QuotarepTty, PrintProgramThatCannotStartIsNamedAndTheFormComesBack) {
  auto s = Start(installation_.Path("NOWHERE/"));
  ASSERT_TRUE(s->Started());
  Select(*s, "2", "2");
  ASSERT_TRUE(s->WaitForText("Confirmeu la impressió:"));
  s->SendKeys({"Enter"});
  ASSERT_TRUE(s->WaitForText("NO ES POT EXECUTAR EL PROGRAMA D'IMPRESSIÓ")) << s->Capture();
  EXPECT_NE(WithoutBlanks(s->Capture()).find(WithoutBlanks(installation_.Path("NOWHERE/VURPRINT"))),
            std::string::npos)
      << s->Capture();
  s->SendKeys({"Enter"});
  ASSERT_TRUE(s->WaitForTextGone("NO ES POT EXECUTAR"));
  ASSERT_TRUE(s->WaitForText("Des de la finca: 2"));
  // The report was written all the same.
  EXPECT_EQ(test::ReadWholeFile(installation_.WorkFolder() + "vurprint.tmp"),
            test::SpoolFromReadable(test::ReadWholeFile(kFixtures + "/property_2.spool.txt")));
  s->SendKeys({"Escape"});
  EXPECT_EQ(s->WaitForExit(), 0);
}

TEST_F(QuotarepTty, F4ChoosesThePropertyFromTheBrowse) {
  auto s = Start();
  ASSERT_TRUE(s->Started());
  ASSERT_TRUE(s->WaitForText("Des de la finca:"));
  s->SendKeys({"F4"});
  ASSERT_TRUE(s->WaitForText("C. de Balmes, 112"));
  // The third line is property 3; its code lands in the field (the first
  // code left at 1 would list property 2 as well).
  s->SendKeys({"Down", "Down", "Enter"});
  ASSERT_TRUE(s->WaitForTextGone("C. de Balmes, 112"));
  TypeCode(*s, "3");
  ASSERT_TRUE(s->WaitForText("Confirmeu la impressió:"));
  s->SendKeys({"Enter"});
  ASSERT_TRUE(WaitForCopy(1));
  EXPECT_EQ(Copy(1), Expected(3, 3));
  s->SendKeys({"Escape"});
  EXPECT_EQ(s->WaitForExit(), 0);
}

// Told to stop while its print program runs, the module passes the signal
// on and waits: the print program finishes first, then the module ends by
// the signal and the terminal is as the shell left it.
TEST_F(QuotarepTty, StoppedWhilePrintingTheModuleWaitsForItsPrintProgram) {
  test::TestInstallation::WriteText(installation_.Path("BIN/VURPRINT"),
                                    "#!/bin/sh\n"
                                    "trap 'echo stopped >> \"${VURTMP}print.log\"; sleep 0.3;"
                                    " echo finished >> \"${VURTMP}print.log\"; exit 0' TERM\n"
                                    "echo $PPID > \"${VURTMP}module.pid\"\n"
                                    "while :; do sleep 0.05; done\n");
  tty::TmuxOptions options;
  options.environment = {{"VURROOT", installation_.Root()},
                         {"VURTMP", installation_.WorkFolder()},
                         {"VUREXE", installation_.Path("BIN/")}};
  tty::TmuxSession s("quotarep", kProgram + "; echo \"module exit $?\"; stty -a", options);
  ASSERT_TRUE(s.Started());
  Select(s, "2", "2");
  ASSERT_TRUE(s.WaitForText("Confirmeu la impressió:"));
  s.SendKeys({"Enter"});
  const std::string pidFile = installation_.WorkFolder() + "module.pid";
  for (int i = 0; i < 400 && test::ReadWholeFile(pidFile).empty(); ++i) ::usleep(50000);
  const std::string pid = test::ReadWholeFile(pidFile);
  ASSERT_FALSE(pid.empty()) << s.Capture();
  ASSERT_EQ(::kill(std::stoi(pid), SIGTERM), 0);
  ASSERT_TRUE(s.WaitForExit(std::chrono::seconds(30)).has_value()) << s.CaptureWithHistory();
  EXPECT_EQ(test::ReadWholeFile(installation_.WorkFolder() + "print.log"), "stopped\nfinished\n");
  const std::string all = s.CaptureWithHistory();
  EXPECT_NE(all.find("module exit 143"), std::string::npos) << all;
  EXPECT_NE(all.find(" icanon"), std::string::npos) << all;
  EXPECT_EQ(all.find("-icanon"), std::string::npos) << all;
  EXPECT_EQ(all.find("-echo "), std::string::npos) << all;
  EXPECT_EQ(s.Tmux({"display-message", "-p", "-t", "main", "#{alternate_on}"}), "0\n");
}

// The suite's own print program: a text file and a PDF from the same report,
// each saying where it went; a relative path is taken from the folder the
// user started in.
TEST_F(QuotarepTty, RealPrintProgramWritesTextAndPdf) {
  const test::TestInstallation start("start");
  fs::create_directories(start.Path("informes"));
  const struct {
    std::string device;  // as in OrvoTerm.ini
    std::string file;    // where it must land
  } cases[] = {
      {installation_.Root() + "report.txt", installation_.Root() + "report.txt"},
      {installation_.Root() + "report.pdf", installation_.Root() + "report.pdf"},
      {"informes/coef.pdf", start.Path("informes/coef.pdf")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    installation_.WriteTerminalSettings(c.device, "CAT");
    tty::TmuxOptions options;
    options.environment = {{"VURROOT", installation_.Root()},
                           {"VURTMP", installation_.WorkFolder()},
                           {"VUREXE", std::string(VUR_BIN_DIR) + "/"}};
    options.workingFolder = start.Root();
    tty::TmuxSession s("quotarep", kProgram, options);
    ASSERT_TRUE(s.Started());
    Select(s, "2", "3");
    ASSERT_TRUE(s.WaitForText("Confirmeu la impressió:"));
    s.SendKeys({"Enter"});
    ASSERT_TRUE(s.WaitForText("LLISTAT DESAT A", std::chrono::seconds(30))) << s.Capture();
    // A long path wraps within its word: compared without any blanks.
    EXPECT_NE(WithoutBlanks(s.Capture()).find(WithoutBlanks("LLISTAT DESAT A " + c.file)),
              std::string::npos)
        << s.Capture();
    EXPECT_TRUE(s.WaitForText("PREMEU UNA TECLA PER CONTINUAR"));
    s.SendKeys({"Enter"});
    ASSERT_TRUE(s.WaitForText("Des de la finca: 2", std::chrono::seconds(30)));
    s.SendKeys({"Escape"});
    ASSERT_EQ(s.WaitForExit(), 0);
    ASSERT_TRUE(fs::exists(c.file)) << s.Capture();
    std::string text = test::ReadWholeFile(c.file);
    if (c.file.ends_with(".pdf")) {
      EXPECT_EQ(text.rfind("%PDF", 0), 0u);
      const std::string plain = installation_.Root() + "pdf.txt";
      ASSERT_EQ(std::system(("pdftotext -layout '" + c.file + "' '" + plain + "'").c_str()), 0);
      text = test::ReadWholeFile(plain);
      // Its title is the menu's, as the form shows it.
      const std::string info = installation_.Root() + "pdf.info";
      ASSERT_EQ(std::system(("pdfinfo '" + c.file + "' > '" + info + "'").c_str()), 0);
      EXPECT_NE(test::ReadWholeFile(info).find("Title:           COMUNITATS DE PROPIETARIS\n"),
                std::string::npos)
          << test::ReadWholeFile(info);
    }
    EXPECT_NE(text.find("FINCA 002 - C. de Balmes, 112"), std::string::npos) << text;
    EXPECT_NE(text.find("FINCA 003 - Edifici Àtic de l'Eixample"), std::string::npos);
    EXPECT_NE(text.find("Núria Solé Ibáñez"), std::string::npos);
    EXPECT_NE(text.find("TOTALS"), std::string::npos);
  }
}

}  // namespace
}  // namespace vur
