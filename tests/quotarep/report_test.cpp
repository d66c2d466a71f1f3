// The coefficient report over a real installation: the spool it writes for
// the fixture's properties (none, 2, 55 and 56 units), its pages and line
// counts, the translated headings, and the selection check with its
// confirmation screen.
#include "report/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <regex>

#include "apps/quotarep/program.h"
#include "core/packed_digits.h"
#include "core/session_loader.h"
#include "forms/form_loader.h"
#include "platform/memory_console.h"
#include "tests/quotarep/expected_spool.h"
#include "tests/quotarep/faulty_engine.h"
#include "tests/quotarep/installation_rig.h"
#include "tests/recman/server_test_support.h"

namespace vur {
namespace {

const std::string kFixtures = std::string(VUR_FIXTURES) + "/e2e";
const std::string kInstallationLine = "ADMINISTRACIÓ DE FINQUES EXEMPLE";

// The packed key of a property code (2 bytes).
std::string PropertyKey(int code) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04d", code);
  return PackDigits(digits);
}

// The runtime of the program over a fresh installation, driven headless.
class ReportRig : public ::testing::Test {
 protected:
  void Start(const std::string& language = "CAT") {
    std::string log;
    ASSERT_TRUE(installation_.Build(kFixtures + "/properties.csv", kFixtures + "/owners.csv", log))
        << log;
    installation_.WriteTerminalSettings("", language);
    env_.Set("VURROOT", installation_.Root());
    env_.Set("VURTMP", installation_.WorkFolder());
    rt_ = std::make_unique<Runtime>(platform_, engine_);
    LoadRunSession(*rt_);
    ASSERT_TRUE(LoadModuleForm(*rt_).ok());
    OpenModuleData(*rt_);
  }
  void TearDown() override {
    if (rt_) CloseModuleFiles(rt_->data);
  }

  std::string Report(int from, int to) {
    rt_->report.SelectionFrom = PropertyKey(from);
    rt_->report.SelectionTo = PropertyKey(to);
    OpenSpool(rt_->spool, rt_->session, rt_->session.OutputDevice);
    result_ = PrintReport(rt_->report);
    CloseSpool(rt_->spool);
    return test::ReadWholeFile(installation_.WorkFolder() + "vurprint.tmp");
  }

  test::ExpectedOptions Expected(const std::string& language = "CAT") const {
    test::ExpectedOptions o;
    o.installationLine = kInstallationLine;
    o.language = language;
    return o;
  }

  test::TestInstallation installation_;
  MemoryConsole console_;
  MemoryEnvironment env_;
  FakeClock clock_;
  MemoryClipboard clipboard_;
  FakeProcesses processes_;
  Platform platform_{console_, env_, clock_, clipboard_, processes_};
  std::unique_ptr<RecordManager> recman_ = NewRecordManager();
  test::FaultyEngine engine_{*recman_};
  std::unique_ptr<Runtime> rt_;
  ReportResult result_;
};

std::vector<std::string> Lines(const std::string& spool) {
  std::vector<std::string> lines;
  std::size_t start = 0, end;
  while ((end = spool.find("\r\n", start)) != std::string::npos) {
    lines.push_back(spool.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The line feeds of every page: the sum of the text records' counts between
// page records.
std::vector<int> LinesPerPage(const std::string& spool) {
  std::vector<int> pages;
  const std::regex text(R"(^ \d+ ,.*, (\d+) $)");
  for (const std::string& line : Lines(spool)) {
    std::smatch m;
    if (line.rfind("PAGE", 0) == 0)
      pages.push_back(0);
    else if (!pages.empty() && std::regex_match(line, m, text))
      pages.back() += std::stoi(m[1]);
  }
  return pages;
}

TEST_F(ReportRig, SmallPropertyMatchesTheSpoolWorkedOutByHand) {
  Start();
  const std::string byHand =
      test::SpoolFromReadable(test::ReadWholeFile(kFixtures + "/property_2.spool.txt"));
  EXPECT_EQ(Report(2, 2), byHand);
  // The independent generator the larger cases rely on agrees with the hand.
  EXPECT_EQ(test::ExpectedSpool(test::LoadFixture(kFixtures), 2, 2, Expected()), byHand);
}

TEST_F(ReportRig, WholeFixturePagesAndLineCounts) {
  Start();
  const std::string spool = Report(1, 9999);
  EXPECT_EQ(spool, test::ExpectedSpool(test::LoadFixture(kFixtures), 1, 9999, Expected()));

  // Property 1 has no units: nothing at all. Property 3 (55 units) fills one
  // page of 65 lines; property 4 (56 units) needs a second page holding the
  // 56th unit and the totals; each property starts again at page 1.
  EXPECT_EQ(spool.find("FINCA 001"), std::string::npos);
  EXPECT_EQ(LinesPerPage(spool), (std::vector<int>{12, 65, 61, 11, 13}));
  std::vector<std::string> pageNumbers;
  for (const std::string& line : Lines(spool))
    if (line.rfind(" 85 ,", 0) == 0) pageNumbers.push_back(line.substr(5));
  EXPECT_EQ(pageNumbers, (std::vector<std::string>{"P\xb7GINA    1, 2 ", "P\xb7GINA    1, 2 ",
                                                   "P\xb7GINA    1, 2 ", "P\xb7GINA    2, 2 ",
                                                   "P\xb7GINA    1, 2 "}));
}

// The same installation with its data on the server: the same bytes as
// from the files on this machine, which the tests above hold to the layout.
TEST_F(ReportRig, TheServerGivesTheSameSpoolAsTheLocalFiles) {
  if (!testing::ServerAvailable()) GTEST_SKIP() << testing::kNoServer;
  testing::ServerSchema schema;
  installation_.UseServer(testing::ServerConnection(), schema.Name());
  Start();
  EXPECT_FALSE(std::filesystem::exists(installation_.Path("DADES/FinquesH.dat")));
  EXPECT_EQ(Report(2, 2),
            test::SpoolFromReadable(test::ReadWholeFile(kFixtures + "/property_2.spool.txt")));
  EXPECT_EQ(Report(1, 9999),
            test::ExpectedSpool(test::LoadFixture(kFixtures), 1, 9999, Expected()));
  EXPECT_EQ(result_.status, 0);
  CloseModuleFiles(rt_->data);
  rt_.reset();
}

TEST_F(ReportRig, HeadingsComeFromTheCatalogue) {
  Start("SPA");
  const std::string spool = Report(3, 4);
  EXPECT_EQ(spool, test::ExpectedSpool(test::LoadFixture(kFixtures), 3, 4, Expected("SPA")));
  EXPECT_NE(spool.find(" 20 ,COPROPIETARIO, 0 \r\n"), std::string::npos);
}

TEST_F(ReportRig, RangesWithoutUnitsWriteOnlyTheDevice) {
  Start();
  for (auto [from, to] : {std::pair{1, 1}, std::pair{5, 6}, std::pair{8, 9999}}) {
    EXPECT_EQ(Report(from, to), "DEVICE\r\n") << from << ".." << to;
    EXPECT_FALSE(result_.CutShort());
    EXPECT_EQ(result_.propertiesPrinted, 0);
  }
  Report(1, 9999);
  EXPECT_FALSE(result_.CutShort());
  EXPECT_EQ(result_.propertiesPrinted, 4);
}

TEST_F(ReportRig, AWalkStoppedByAnythingButItsEndCutsTheReportShort) {
  struct Case {
    const char* what;
    const char* file;
    int nth;  // which read of that file fails
    int16_t status;
    int16_t failedFile;
    int32_t printed;  // properties completed before it
  };
  // Property 1 has no units, 2 has two; a unit walk reads one record past
  // its units to see the range end.
  const Case cases[] = {
      {"the first property", "FinquesH", 1, status::kIoError, kPropertyFileId, 0},
      {"a later property", "FinquesH", 3, 18, kPropertyFileId, 1},
      {"the units of the first property", "PropietH", 1, status::kIoError, kOwnerFileId, 0},
      {"a unit in the middle of a page", "PropietH", 30, status::kIoError, kOwnerFileId, 1},
      {"a locked unit", "PropietH", 2, status::kRecordInUse, kOwnerFileId, 0},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine_.FailRead(c.file, c.nth, c.status);
    const std::string spool = Report(1, 9999);
    EXPECT_TRUE(result_.CutShort());
    EXPECT_EQ(result_.status, c.status);
    EXPECT_EQ(result_.failedFile, c.failedFile);
    EXPECT_EQ(result_.propertiesPrinted, c.printed);
    // Nothing after the failed read: the totals of the broken property are
    // never written.
    EXPECT_EQ(std::count(spool.begin(), spool.end(), '='), 116 * c.printed) << spool;
  }
  engine_.FailRead("", 0, 0);
  Report(1, 9999);
  EXPECT_FALSE(result_.CutShort());
}

TEST_F(ReportRig, GroupABaseIsAlwaysAHundred) {
  Start();
  // Property 7 stores 12.5 as the base of group E and nothing else.
  const std::string spool = Report(7, 7);
  EXPECT_NE(spool.find(" 20 ,BASES, 0 \r\nJUSD\r\n 68 ,100,0000, 0 \r\n 78 ,  0,0000, 0 \r\n"
                       " 88 ,  0,0000, 0 \r\n 98 ,  0,0000, 0 \r\n 108 , 12,5000, 0 \r\n"),
            std::string::npos)
      << spool;
}

TEST(CoefficientText, AgreesWithTheMaskFormatter) {
  const int32_t values[] = {0,      1,       9999,      10000,    12345,     99999,
                            100000, 1000000, 9999999,   10000000, 123456789, -1,
                            -10000, -123456, INT32_MAX, INT32_MIN};
  for (char decimal : {',', '.', '\''}) {
    for (int32_t v : values) {
      Formatting fmt;
      fmt.DecimalChar = decimal;
      fmt.ThousandsChar = decimal == '.' ? ',' : '.';
      Formatting reference = fmt;
      EXPECT_EQ(CoefficientText(fmt, v), FormatNumber(reference, "ZZ9.9999", double(v) / 10000.0))
          << v << " with " << decimal;
    }
  }
}

struct SelectionCase {
  const char* name;
  std::string from, to;  // typed into page 1 (3 bytes each)
  int16_t screen, exitKey;
  std::vector<int16_t> confirmKeys;  // typed on page 2
  bool rejected;
  bool asked;  // page 2 was run
};

TEST_F(ReportRig, SelectionCheck) {
  Start();
  const SelectionCase cases[] = {
      {"confirmed", "2  ", "4  ", 1, key::kEnter, {'S', key::kEnter}, false, true},
      {"default answer is yes", "2  ", "4  ", 1, key::kEnter, {key::kEnter}, false, true},
      {"answered no", "2  ", "4  ", 1, key::kEnter, {'N', key::kEnter}, true, true},
      {"Esc on the confirmation", "2  ", "4  ", 1, key::kEnter, {key::kEsc}, true, true},
      {"inverted: 012 against 07", "12 ", "7  ", 1, key::kEnter, {}, true, false},
      {"equal codes", "7  ", "7  ", 1, key::kEnter, {'S', key::kEnter}, false, true},
      {"Esc on page 1", "12 ", "7  ", 1, key::kEsc, {}, false, false},
      {"another page", "12 ", "7  ", 2, key::kEnter, {}, false, false},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    FormTables& tables = rt_->forms.tables;
    tables.Field(1, 1).value = c.from;
    tables.Field(1, 2).value = c.to;
    tables.Field(2, 1).value = "X";
    rt_->report.SelectionFrom = rt_->report.SelectionTo = "";
    for (int16_t k : c.confirmKeys) console_.PushKey(k);
    EXPECT_EQ(CheckSelection(rt_->report, c.screen, c.exitKey), c.rejected);
    EXPECT_EQ(console_.Pending(), 0u);
    EXPECT_FALSE(console_.Starved());
    // The confirmation starts from an empty answer: only a run clears the "X".
    EXPECT_EQ(tables.Field(2, 1).value != "X", c.asked);
    if (c.screen == 1 && c.exitKey != key::kEsc) {
      EXPECT_EQ(rt_->report.SelectionFrom, CodeToKey("0" + c.from));
      EXPECT_EQ(rt_->report.SelectionTo, CodeToKey("0" + c.to));
    } else {
      EXPECT_EQ(rt_->report.SelectionFrom, "");
    }
  }
}

}  // namespace
}  // namespace vur
