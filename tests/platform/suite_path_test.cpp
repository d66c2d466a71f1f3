/*
 * Tests HostPath. It turns suite paths with backslashes into host paths, matching each existing
 * component without regard to case. Components that do not exist keep their written spelling, a
 * trailing separator is kept, and a drive prefix is dropped. The fixture builds a DADES and a
 * Forms folder, each holding one file.
 */
#include "platform/suite_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vur {
namespace {

namespace fs = std::filesystem;

class SuitePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("vur-path-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "DADES");
    fs::create_directories(root_ / "Forms");
    std::ofstream(root_ / "DADES" / "FinquesH.dat") << "x";
    std::ofstream(root_ / "Forms" / "quotarep.vfr") << "x";
  }
  void TearDown() override { fs::remove_all(root_); }
  // Writes the scratch root with backslashes and appends the rest, giving the form the suite uses.
  std::string Suite(const std::string& rest) {
    std::string r = root_.string();
    for (char& c : r)
      if (c == '/') c = '\\';
    return r + "\\" + rest;
  }
  fs::path root_;
};

TEST_F(SuitePathTest, BackslashesAndCaseInsensitiveComponents) {
  EXPECT_EQ(HostPath(Suite("DADES\\FinquesH.dat")), (root_ / "DADES/FinquesH.dat").string());
  // Both "dades" and "FINQUESH.DAT" resolve to the spelling on disk.
  EXPECT_EQ(HostPath(Suite("dades\\FINQUESH.DAT")), (root_ / "DADES/FinquesH.dat").string());
  EXPECT_EQ(HostPath(Suite("FORMS\\QUOTAREP.VFR")), (root_ / "Forms/quotarep.vfr").string());
}

TEST_F(SuitePathTest, MissingNamesStayAsWrittenAndFoldersKeepTheirSeparator) {
  EXPECT_EQ(HostPath(Suite("DADES\\New.dat")), (root_ / "DADES/New.dat").string());
  EXPECT_EQ(HostPath(Suite("NoFolder\\x\\")), (root_ / "NoFolder/x/").string());
  // The drive prefix is dropped, so the path starts at the host root.
  EXPECT_EQ(HostPath("C:\\NoSuchVurFolder\\"), "/NoSuchVurFolder/");
  // A bare relative name is left unchanged.
  EXPECT_EQ(HostPath("Sessio.ini"), "Sessio.ini");
}

}  // namespace
}  // namespace vur
