// The programs as an office installs them: a manual page each that reads
// cleanly, --version, and the Debian package of this build, its
// dependencies checked, unpacked into a folder of its own and run from there.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/posix_processes.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tmux_session.h"

namespace vur {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempFolder;

// The three programs the package must ship. Each test loops over all of them, and SCOPED_TRACE
// names the one that failed.
const char* const kPrograms[] = {"QUOTAREP", "VURPRINT", "vurdata"};

// Runs a command through the shell; its standard output and error together.
int Shell(const std::string& command, std::string& output, int timeoutMs = 120000) {
  // Cleared first, so a caller that reuses one string for several commands sees only this
  // command's text.
  output.clear();
  // The redirect goes inside the sh -c string, so the shell merges errors into the captured
  // output. Callers compare the returned code with 0.
  return RunTool({"sh", "-c", command + " 2>&1"}, "", &output, timeoutMs);
}

// Single quotes make the shell take a path with spaces as one word.
std::string Quoted(const std::string& text) {
  return "'" + text + "'";
}

TEST(ManualPages, EachProgramsPageReadsCleanly) {
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    const std::string page = std::string(VUR_SOURCE_DIR) + "/man/" + program + ".1";
    std::string said;
    // -ww turns on every groff warning and -z throws away the formatted page, so any text left in
    // said is a warning.
    EXPECT_EQ(Shell("groff -ww -z -man " + Quoted(page), said), 0);
    EXPECT_EQ(said, "");
    // The same page goes through man at a fixed width and UTF-8 locale with its output thrown
    // away, so only warnings reach said.
    EXPECT_EQ(
        Shell("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l " + Quoted(page) + " >/dev/null", said),
        0);
    EXPECT_EQ(said, "");
    // Not justified, so that a line reads with one blank between words.
    Shell("LC_ALL=C.UTF-8 MANWIDTH=80 man --nj -l " + Quoted(page), said);
    EXPECT_NE(said.find("NAME"), std::string::npos) << said;
    EXPECT_NE(said.find(std::string(program) + " - "), std::string::npos) << said;
  }
}

TEST(Programs, SayTheirVersion) {
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    std::string said;
    EXPECT_EQ(RunTool({std::string(VUR_BIN_DIR) + "/" + program, "--version"}, "", &said, 30000),
              0);
    EXPECT_EQ(said, std::string(program) + " " + VUR_VERSION + "\n");
  }
}

// Reads one field from dpkg-deb -I output, where control fields are indented by one space. The
// value starts the name's length plus 4 past the match, for the newline, space, colon and space;
// for Version (7 letters) that is at + 11. A field on the last line has no newline after it, so
// substr takes the rest. A missing field gives an empty string.
std::string Field(const std::string& control, const std::string& name) {
  const std::size_t at = control.find("\n " + name + ": ");
  if (at == std::string::npos) return {};
  const std::size_t start = at + name.size() + 4;
  return control.substr(start, control.find('\n', start) - start);
}

TEST(Package, TheDebianPackageHoldsThePrograms) {
  TempFolder dir;
  std::string said;
  // cpack gets ten minutes and writes its .deb under out in the temporary folder.
  ASSERT_EQ(
      Shell("cpack -G DEB --config " + Quoted(std::string(VUR_BINARY_DIR) + "/CPackConfig.cmake") +
                " -B " + Quoted(dir.File("out")),
            said, 600000),
      0)
      << said;
  std::string package;
  // If out holds several .deb files, the last one the iterator gives wins.
  for (const auto& entry : fs::directory_iterator(dir.File("out")))
    if (entry.path().extension() == ".deb") package = entry.path().string();
  ASSERT_FALSE(package.empty()) << said;

  // What the package says of itself, and the libraries it needs.
  ASSERT_EQ(Shell("dpkg-deb -I " + Quoted(package), said), 0) << said;
  EXPECT_EQ(Field(said, "Package"), "quotarep");
  EXPECT_EQ(Field(said, "Version"), VUR_VERSION);
  const std::string depends = Field(said, "Depends");
  // Each library is looked for as a substring of the Depends value, so version limits are not
  // checked.
  for (const char* library : {"libc6", "libstdc++6", "libsqlite3-0", "libncursesw6", "libpq5",
                              "libhpdf-2.3.0", "libsodium23"})
    EXPECT_NE(depends.find(library), std::string::npos) << library << " in: " << depends;
  EXPECT_NE(Field(said, "Recommends").find("fonts-dejavu-core"), std::string::npos) << said;

  // Unpacked into a folder of its own, as apt would lay it out.
  const std::string root = dir.File("root");
  // dpkg-deb -x unpacks the files without installing them, so usr/bin and usr/share end up under
  // root.
  ASSERT_EQ(Shell("dpkg-deb -x " + Quoted(package) + " " + Quoted(root), said), 0) << said;
  for (const char* program : kPrograms)
    EXPECT_TRUE(fs::exists(root + "/usr/bin/" + program)) << program;
  // The unpacked pages are gzipped, and man -l reads them in that form.
  for (const char* program : kPrograms) {
    const std::string page = root + "/usr/share/man/man1/" + program + ".1.gz";
    ASSERT_TRUE(fs::exists(page)) << page;
    EXPECT_EQ(
        Shell("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l " + Quoted(page) + " >/dev/null", said),
        0);
    EXPECT_EQ(said, "");
  }
  // vurdata lays out what the package ships, not the source tree's copy.
  const std::string form = root + "/usr/share/quotarep/FORMS/QUOTAREP.VFR";
  ASSERT_TRUE(fs::exists(form));
  std::ofstream(form, std::ios::app) << "' laid out from the package\n";

  const std::string bin = root + "/usr/bin/";
  const std::string installation = dir.File("orvo") + "/";
  const std::string listing = dir.File("coefficients.txt");
  // init must run before sample fills the installation with 3 properties of 4 units. settings then
  // sets the --output file that the printed listing is read from below.
  ASSERT_EQ(Shell(Quoted(bin + "vurdata") + " init " + Quoted(installation), said), 0) << said;
  EXPECT_NE(
      testing::ReadWholeFile(installation + "FORMS/QUOTAREP.VFR").find("laid out from the package"),
      std::string::npos);
  ASSERT_EQ(Shell(Quoted(bin + "vurdata") + " sample " + Quoted(installation) +
                      " --properties 3 --units 4",
                  said),
            0)
      << said;
  ASSERT_EQ(Shell(Quoted(bin + "vurdata") + " settings " + Quoted(installation) + " --output " +
                      Quoted(listing),
                  said),
            0)
      << said;

  // No rows or working folder are set, only the variables that point the program at the unpacked
  // installation.
  tty::TmuxOptions options;
  options.environment = {
      {"VURROOT", installation}, {"VURTMP", installation + "TMP/"}, {"VUREXE", bin}};
  tty::TmuxSession s("package", Quoted(bin + "QUOTAREP"), options);
  ASSERT_TRUE(s.Started());
  ASSERT_TRUE(s.WaitForText("Des de la finca:", 20s)) << s.Capture();
  // Three backspaces empty each field before it is typed. The first field gets 1 and the second 3,
  // so the listing should hold FINCA 001 to 003.
  s.SendKeys(
      {"BSpace", "BSpace", "BSpace", "1", "Enter", "BSpace", "BSpace", "BSpace", "3", "Enter"});
  ASSERT_TRUE(s.WaitForText("Confirmeu la impressió:")) << s.Capture();
  s.SendKeys({"Enter"});
  // The wait is 30 seconds for the print to finish and the listing to reach the --output file.
  ASSERT_TRUE(s.WaitForText("LLISTAT DESAT A", 30s)) << s.Capture();
  const std::string text = testing::ReadWholeFile(listing);
  EXPECT_NE(text.find("FINCA 001"), std::string::npos) << text;
  EXPECT_NE(text.find("FINCA 003"), std::string::npos) << text;
  // Enter dismisses the saved-listing message, and the form comes back.
  s.SendKeys({"Enter"});
  ASSERT_TRUE(s.WaitForText("Des de la finca:")) << s.Capture();
  s.SendKeys({"Escape"});
  EXPECT_EQ(s.WaitForExit(), 0);
}

}  // namespace
}  // namespace vur
