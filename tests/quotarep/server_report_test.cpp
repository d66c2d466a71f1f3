// The report from a database server: what a report asks of the server (a
// count that does not grow with the properties), rows damaged behind the
// engine's back with SQL (never printed), and a connection lost between
// reports (said, then made again at the next report, or said when it
// cannot be). The server is reached through the delaying proxy where the
// test counts or cuts what passes. Skipped without a test server.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "apps/quotarep/program.h"
#include "apps/vurdata/vurdata.h"
#include "core/packed_digits.h"
#include "core/session_loader.h"
#include "forms/form_loader.h"
#include "platform/memory_console.h"
#include "tests/quotarep/expected_spool.h"
#include "tests/quotarep/installation_rig.h"
#include "tests/recman/server_test_support.h"
#include "tests/support/delay_proxy.h"

namespace vur {
namespace {

const std::string kFixtures = std::string(VUR_FIXTURES) + "/e2e";
const std::string kProxy = std::string(VUR_BIN_DIR) + "/delay_proxy";

std::string PropertyKey(int code) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04d", code);
  return PackDigits(digits);
}

// The installation's settings naming the server through `connection`.
void NameServer(const test::TestInstallation& installation, const std::string& connection,
                const std::string& schema) {
  std::string settings = test::ReadWholeFile(installation.Path("Orvo.ini"));
  settings.erase(settings.find("Servidor="));
  test::TestInstallation::WriteText(
      installation.Path("Orvo.ini"),
      settings + "Servidor=" + connection + "\r\nEsquema=" + schema + "\r\n");
}

// The module's runtime over an installation on the server, headless.
class ServerReport : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::ServerAvailable()) GTEST_SKIP() << testing::kNoServer;
    installation_.UseServer(testing::ServerConnection(), schema_.Name());
  }
  void TearDown() override {
    if (rt_) CloseModuleFiles(rt_->data);
  }
  void Start() {
    installation_.WriteTerminalSettings("", "CAT");
    env_.Set("VURROOT", installation_.Root());
    env_.Set("VURTMP", installation_.WorkFolder());
    rt_ = std::make_unique<Runtime>(platform_, *recman_);
    LoadRunSession(*rt_);
    ASSERT_TRUE(LoadModuleForm(*rt_).ok());
    OpenModuleData(*rt_);
  }
  std::string Report(int from, int to) {
    rt_->report.SelectionFrom = PropertyKey(from);
    rt_->report.SelectionTo = PropertyKey(to);
    OpenSpool(rt_->spool, rt_->session, rt_->session.OutputDevice);
    result_ = PrintReport(rt_->report);
    CloseSpool(rt_->spool);
    return test::ReadWholeFile(installation_.WorkFolder() + "vurprint.tmp");
  }
  // The record table of a data file, for SQL behind the engine's back.
  std::string Table(const std::string& file) const {
    const std::optional<std::string> id =
        testing::OnServer("SELECT id FROM " + schema_.Name() +
                          ".vur_file WHERE name = lower('dades/" + file + ".dat')");
    return schema_.Name() + ".vur_record_" + id.value_or("0");
  }
  test::ExpectedOptions Expected() const {
    test::ExpectedOptions o;
    o.installationLine = "ADMINISTRACIÓ DE FINQUES EXEMPLE";
    o.language = "CAT";
    return o;
  }

  testing::ServerSchema schema_;
  test::TestInstallation installation_;
  MemoryConsole console_;
  MemoryEnvironment env_;
  FakeClock clock_;
  MemoryClipboard clipboard_;
  FakeProcesses processes_;
  Platform platform_{console_, env_, clock_, clipboard_, processes_};
  std::unique_ptr<RecordManager> recman_ = NewRecordManager();
  std::unique_ptr<Runtime> rt_;
  ReportResult result_;
};

// One report asks the server the same few things whatever the number of
// properties: seeks land in rows already read, the list of properties comes
// whole, and the units' rest as one stream.
TEST_F(ServerReport, StatementsOfAReportDoNotGrowWithTheProperties) {
  {
    std::unique_ptr<RecordManager> engine = NewRecordManager();
    std::ostringstream out, err;
    vurdata::ToolContext context{*engine, out, err, "20240412"};
    ASSERT_EQ(
        vurdata::RunVurdata(context, {"init", installation_.Root(), "--server",
                                      testing::ServerConnection(), "--schema", schema_.Name()}),
        0)
        << err.str();
    ASSERT_EQ(vurdata::RunVurdata(context, {"sample", installation_.Root(), "--properties", "999",
                                            "--units", "5", "--seed", "4"}),
              0)
        << err.str();
  }
  testing::DelayProxy proxy(kProxy, testing::ServerSocket(testing::ServerConnection()), 0, 120);
  ASSERT_TRUE(proxy.Running());
  NameServer(installation_, proxy.Through(testing::ServerConnection()), schema_.Name());
  Start();
  const std::string whole = Report(1, 999);
  ASSERT_EQ(result_.status, 0);
  std::vector<long> statements;
  for (int last : {99, 999}) {
    SCOPED_TRACE(last);
    proxy.Reset();
    const std::string spool = Report(1, last);
    const std::optional<testing::ProxyCounts> counts = proxy.Counts();
    ASSERT_TRUE(counts);
    EXPECT_EQ(result_.status, 0);
    EXPECT_EQ(result_.propertiesPrinted, last);
    EXPECT_LE(counts->statements, 150) << "statements of one report over " << last << " properties";
    std::printf("statements of one report over %d properties: %ld\n", last, counts->statements);
    statements.push_back(counts->statements);
  }
  // Ten times the properties and units, the same questions.
  ASSERT_EQ(statements.size(), 2u);
  EXPECT_EQ(statements[0], statements[1]);
  // The report is the one the local files give: the same bytes again.
  EXPECT_EQ(Report(1, 999), whole);
}

// Rows damaged with SQL behind the engine's back: every report that meets
// one stops with the file's status 2 and prints nothing; none prints a
// damaged record.
TEST_F(ServerReport, DamagedRowsNeverPrint) {
  std::string log;
  ASSERT_TRUE(installation_.Build(kFixtures + "/properties.csv", kFixtures + "/owners.csv", log))
      << log;
  const std::string good = test::ExpectedSpool(test::LoadFixture(kFixtures), 1, 9999, Expected());
  struct Damage {
    const char* what;
    const char* sql;  // on the table @, the record at position {a} (and {b})
  };
  const Damage damages[] = {
      {"record shortened", "UPDATE @ SET data = substring(data FROM 1 FOR 100) WHERE pos = {a}"},
      {"record emptied", "UPDATE @ SET data = ''::bytea WHERE pos = {a}"},
      {"one byte of a coefficient changed",
       "UPDATE @ SET data = set_byte(data, 90, get_byte(data, 90) # 1) WHERE pos = {a}"},
      {"one byte of a name changed",
       "UPDATE @ SET data = set_byte(data, 12, get_byte(data, 12) # 32) WHERE pos = {a}"},
      {"key column changed", "UPDATE @ SET k0 = set_byte(k0, length(k0) - 1, 250) WHERE pos = {a}"},
      {"two records' bytes swapped",
       "UPDATE @ t SET data = o.data FROM @ o WHERE (t.pos, o.pos) IN (({a}, {b}), ({b}, {a}))"},
      {"check changed", "UPDATE @ SET chk = chk + 1 WHERE pos = {a}"},
      {"record moved to another position", "UPDATE @ SET pos = 100000 + pos WHERE pos = {a}"},
  };
  int cases = 0, misprints = 0;
  for (const char* file : {"PropietH", "FinquesH"}) {
    for (const Damage& d : damages) {
      SCOPED_TRACE(std::string(file) + ": " + d.what);
      ++cases;
      // A fresh copy of the data each time: the damage done to the tables.
      std::string sql = d.sql;
      // The property file holds a few records: its second and third.
      const std::string a = file == std::string("FinquesH") ? "2" : "7";
      const std::string b = file == std::string("FinquesH") ? "3" : "8";
      for (std::size_t at; (at = sql.find("{a}")) != std::string::npos;) sql.replace(at, 3, a);
      for (std::size_t at; (at = sql.find("{b}")) != std::string::npos;) sql.replace(at, 3, b);
      const std::string table = Table(file);
      for (std::size_t at; (at = sql.find('@')) != std::string::npos;) sql.replace(at, 1, table);
      ASSERT_TRUE(testing::OnServer("BEGIN; " + sql + "; COMMIT")) << sql;
      if (rt_) CloseModuleFiles(rt_->data);
      rt_.reset();
      Start();
      const std::string spool = Report(1, 9999);
      const bool stopped = result_.CutShort() && result_.status == status::kIoError;
      if (!stopped) ++misprints;
      EXPECT_TRUE(stopped) << "status " << result_.status;
      if (stopped) {
        EXPECT_EQ(
            DataFileName(rt_->session, result_.failedFile).substr(installation_.Root().size()),
            std::string("DADES\\") + file);
      }
      // Undone for the next case: the installation made again.
      CloseModuleFiles(rt_->data);
      rt_.reset();
      ASSERT_TRUE(testing::OnServer("DROP SCHEMA " + schema_.Name() + " CASCADE"));
      ASSERT_TRUE(
          installation_.Build(kFixtures + "/properties.csv", kFixtures + "/owners.csv", log))
          << log;
    }
  }
  EXPECT_EQ(misprints, 0) << "of " << cases << " damaged tables";
  std::printf("damaged server tables: %d cases, %d misprints\n", cases, misprints);
  Start();
  EXPECT_EQ(Report(1, 9999), good);
}

// Keeps the script when the program discards typed-ahead keys before a
// message, and keeps what the screen showed at every key the program waited for.
class WatchingConsole : public MemoryConsole {
 public:
  void DiscardInput() override {}
  InputEvent ReadEvent() override {
    std::string screen;
    for (int16_t r = 1; r <= Rows(); ++r) screen += RowText(r) + " ";
    // A message box's frame and blanks, one blank: a wrapped message reads as written.
    std::string flowing;
    for (char c : screen) {
      const bool blank = c == ' ' || c == '\xb3' || c == '\xc4' || c == '\xda' || c == '\xbf' ||
                         c == '\xc0' || c == '\xd9';
      if (!blank) {
        flowing += c;
      } else if (!flowing.empty() && flowing.back() != ' ') {
        flowing += ' ';
      }
    }
    seen.push_back(flowing);
    return MemoryConsole::ReadEvent();
  }
  std::vector<std::string> seen;
};

// The connection lost while the form waits: the next report says so and
// prints nothing; the one after connects again, says so when the server
// still cannot be reached, and prints once it can.
TEST_F(ServerReport, ALostConnectionIsMadeAgainAtTheNextReport) {
  std::string log;
  ASSERT_TRUE(installation_.Build(kFixtures + "/properties.csv", kFixtures + "/owners.csv", log))
      << log;
  installation_.WriteTerminalSettings("", "CAT");
  auto proxy = std::make_unique<testing::DelayProxy>(
      kProxy, testing::ServerSocket(testing::ServerConnection()), 0, 120);
  ASSERT_TRUE(proxy->Running());
  const int port = proxy->Port();
  NameServer(installation_, proxy->Through(testing::ServerConnection()), schema_.Name());
  env_.Set("VURROOT", installation_.Root());
  env_.Set("VURTMP", installation_.WorkFolder());
  env_.Set("VUREXE", "/opt/suite");
  std::vector<std::string> spools;
  processes_.onRun = [&](const std::string&) {
    spools.push_back(test::ReadWholeFile(installation_.WorkFolder() + "vurprint.tmp"));
    return 0;
  };
  WatchingConsole console;
  Platform platform{console, env_, clock_, clipboard_, processes_};
  auto report = [&console] {
    console.PushKey(key::kEnter);
    console.PushKey(key::kEnter);
    console.PushKey(key::kEnter);
  };
  for (const char* code : {"2", "2"}) {
    for (int i = 0; i < 3; ++i) console.PushKey(key::kBackspace);
    console.PushText(code);
    console.PushKey(key::kEnter);
  }
  console.PushKey(key::kEnter);  // the first report prints
  // The network goes, and the rows the program read grow older than the
  // record manager's fraction of a second while it waits.
  console.PushAction([&] {
    proxy.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  });
  report();  // the second finds the connection lost
  console.PushText("x");
  report();  // the third cannot connect again
  console.PushText("x");
  console.PushAction([&] {
    proxy = std::make_unique<testing::DelayProxy>(
        kProxy, testing::ServerSocket(testing::ServerConnection()), 0, 120, port);
  });
  report();  // the fourth prints
  console.PushKey(key::kEsc);
  EXPECT_EQ(ProgramMain(platform, *recman_), 0);
  const std::string property2 =
      test::SpoolFromReadable(test::ReadWholeFile(kFixtures + "/property_2.spool.txt"));
  EXPECT_EQ(spools, (std::vector<std::string>{property2, property2}));
  auto shown = [&](const std::string& text) {
    for (const std::string& screen : console.seen)
      if (screen.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(shown("S'HA PERDUT LA CONNEXI\xe0 AMB EL SERVIDOR DE DADES"));
  EXPECT_TRUE(
      shown("NO ES POT TORNAR A CONNECTAR AMB EL SERVIDOR DE DADES: EL SERVIDOR DE DADES "
            "127.0.0.1:" +
            std::to_string(port) + " NO RESPON"));
}

}  // namespace
}  // namespace vur
