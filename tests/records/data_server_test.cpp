// Where the data layer finds the data files: the installation's settings name
// a database server, or none; a server that cannot be reached ends the run
// as a file that cannot be opened does, naming the host and nothing else of
// the setting.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "records/data_layer.h"
#include "tests/recman/peer_process.h"
#include "tests/recman/server_test_support.h"
#include "tests/records/records_test_support.h"
#include "tests/support/temp_folder.h"

namespace vur {
namespace {

std::string Settings(const std::string& dades) {
  return "[Usuari]\r\nIdioma=CAT\r\n[Dades]\r\n" + dades;
}

TEST(DataServerSetting, ReadsTheServerAndTheSchema) {
  struct Case {
    const char* what;
    std::optional<std::string> settings;  // Orvo.ini; none: no file
    std::string connection, schema;       // expected; empty: the files of this machine
  };
  const Case cases[] = {
      {"no settings file", std::nullopt, "", ""},
      {"no key", Settings("Propietari=1234\r\n"), "", ""},
      {"empty", Settings("Servidor=\r\n"), "", ""},
      {"blanks", Settings("Servidor=   \r\n"), "", ""},
      {"server and schema",
       Settings("Servidor=host=db.office.lan dbname=vur user=clerk\r\nEsquema=vur_puig\r\n"),
       "host=db.office.lan dbname=vur user=clerk", "vur_puig"},
      {"a URI, the schema named after the folder",
       Settings("Servidor=\"postgresql://clerk@db.office.lan/vur\"\r\n"),
       "postgresql://clerk@db.office.lan/vur", "vur_finques_puig"},
      {"as a Linux editor saves it", std::string("[Dades]\nServidor=host=c\xc3\xa0sa\n"),
       "host=c\xc3\xa0sa", "vur_finques_puig"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempFolder folder("records_server");
    const std::filesystem::path root = folder.path / "Finques Puig";
    std::filesystem::create_directories(root);
    if (c.settings) test::WriteFile(root / "Orvo.ini", *c.settings);
    const DataServer server = DataServerSetting(root.string() + "/");
    EXPECT_EQ(server.connection, c.connection);
    EXPECT_EQ(server.schema, c.schema);
    if (!c.connection.empty()) {
      EXPECT_EQ(server.root, root.string() + "/");
    }
  }
}

// Waits as the program's clock does, a little at a time: the data layer's
// waits for another workstation are real. At the first wait, what the test
// does to the other workstation; a wait that would never end fails the test.
struct WaitingClock : Clock {
  std::function<void()> atFirstWait;
  int waits = 0;
  void SleepMilliseconds(int32_t) override {
    if (waits++ == 0 && atFirstWait) atFirstWait();
    if (waits > 3000) throw std::runtime_error("still waiting after a minute");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  double Random() override { return 0.0; }
};

struct ServerLayer {
  std::unique_ptr<RecordManager> rm = NewRecordManager();
  WaitingClock clock;
  Session session;
  std::vector<std::string> log;
  DataLayer layer{*rm, clock, session};
  testing::TempFolder root{"records_server"};

  explicit ServerLayer(const std::string& dades, const std::string& language = "CAT") {
    session.SetLanguage(language);
    session.RootFolder = root.Folder();
    test::LogHooks(layer, log, /*endThrows=*/true);
    test::WriteFile(root.path / "Orvo.ini", Settings(dades));
    test::WriteFile(root.path / "ddf" / "FinquesH.xdf",
                    test::Dictionary(test::CreationLayout(20, 1, {{1, 4, 0}})));
  }
};

TEST(DataServer, AServerThatCannotBeReachedEndsTheRunNamingItsHost) {
  const std::pair<const char*, const char*> languages[] = {
      {"CAT", "NO ES POT ACCEDIR AL SERVIDOR DE DADES "},
      {"SPA", "NO SE PUEDE ACCEDER AL SERVIDOR DE DATOS "},
      {"GLG", "NOM SE PODE ACEDER AO SERVIDOR DE DADOS "},
      {"OCI", "NON SE P\xe3T ACCEDIR ATH SERVIDOR DE DONADES "},
  };
  for (const auto& [language, text] : languages) {
    SCOPED_TRACE(language);
    testing::TempFolder nowhere("records_nowhere");
    ServerLayer s("Servidor=host=" + nowhere.Folder() +
                      "socket user=clerk password=s3cret connect_timeout=2\r\n",
                  language);
    std::array<uint8_t, kDataBufferSize> record{};
    EXPECT_THROW(OpenDataFile(s.layer, 511, "DADES\\FinquesH", record.data()), test::ProcessEnded);
    ASSERT_GE(s.log.size(), 2u);
    EXPECT_EQ(s.log[0], "show 12 " + std::string(text) + nowhere.Folder() + "socket (91)");
    for (const std::string& event : s.log) EXPECT_EQ(event.find("s3cret"), std::string::npos);
    EXPECT_EQ(s.log.back(), "end");
  }
  // A setting that does not read as one is named as the setting.
  ServerLayer s("Servidor=host='unclosed\r\n");
  std::array<uint8_t, kDataBufferSize> record{};
  EXPECT_THROW(OpenDataFile(s.layer, 511, "DADES\\FinquesH", record.data()), test::ProcessEnded);
  EXPECT_EQ(s.log[0],
            "show 12 NO ES POT ACCEDIR AL SERVIDOR DE DADES Orvo.ini [Dades] Servidor (91)");
}

// With the server named, a missing file is created there from its
// dictionary, nothing appears under the installation's folder, and another
// workstation's layer finds it.
TEST(DataServer, FilesAreWhereTheSettingsSay) {
  if (!testing::ServerAvailable()) GTEST_SKIP() << testing::kNoServer;
  testing::ServerSchema schema;
  const std::string dades =
      "Servidor=" + testing::ServerConnection() + "\r\nEsquema=" + schema.Name() + "\r\n";
  ServerLayer first(dades);
  std::array<uint8_t, kDataBufferSize> record{};
  ASSERT_EQ(OpenDataFile(first.layer, 511, first.root.Folder() + "DADES\\FinquesH", record.data()),
            0);
  EXPECT_FALSE(std::filesystem::exists(first.root.path / "DADES"));
  EXPECT_EQ(testing::OnServer("SELECT name FROM " + schema.Name() + ".vur_file"),
            "dades/finquesh.dat");

  // Another workstation: its own folder, the same settings.
  ServerLayer second(dades);
  ASSERT_EQ(
      OpenDataFile(second.layer, 511, second.root.Folder() + "DADES\\FinquesH", record.data()), 0);
  int16_t keyLength = 0, recordLength = 0;
  ReadKeyInfo(second.layer, 511, 0, keyLength, recordLength);
  EXPECT_EQ(recordLength, 20);
  EXPECT_EQ(ResetDataFiles(first.layer), 0);
  EXPECT_EQ(ResetDataFiles(second.layer), 0);
}

// Two workstations through the data layer: the other one (a process of its
// own) holds a record, then the whole file; this one waits as it does for a
// user of this machine, says so after the first wait, and goes on once the
// other's program is killed, whose locks the server then lets go.
TEST(DataServer, AnotherWorkstationsLocksAreWaitedOutUntilItIsKilled) {
  if (!testing::ServerAvailable()) GTEST_SKIP() << testing::kNoServer;
  testing::ServerSchema schema;
  ServerLayer s("Servidor=" + testing::ServerConnection() + "\r\nEsquema=" + schema.Name() +
                "\r\n");
  const std::string file = s.root.Folder() + "DADES\\FinquesH";
  const std::string peerSetup = "server " + schema.Name() + " " + s.root.Folder();
  const std::string peerPath = s.root.Folder() + "DADES/FinquesH.dat";
  const std::string lockMessage = "show 24 FITXER BLOQUEJAT. ESPEREU UN MOMENT.";
  std::array<uint8_t, kDataBufferSize> record{};
  ASSERT_EQ(OpenDataFile(s.layer, 511, file, record.data()), 0);

  {
    testing::Peer other(peerSetup);
    ASSERT_EQ(other.Do("open " + peerPath + " 0 -"), 0);
    ASSERT_EQ(other.Do("insert K001aaaaaaaaaaaaaaaa"), 0);
    ASSERT_EQ(other.Do("get " + std::to_string(op::kGetEqual + op::kLockNoWait) + " 0 K001"), 0);
    ASSERT_EQ(SetLockOptions(s.layer, 511, "A"), 0);
    const int16_t slot = FindFileSlot(s.layer, 511);
    OpenSlot(s.layer, 511)->keyValue = "K001";
    s.log.clear();
    s.clock.atFirstWait = [&other] { other.Kill(); };
    EXPECT_EQ(RunFileOperation(s.layer, slot, op::kGetEqual), 0);
    EXPECT_GE(s.clock.waits, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()), 20),
              "K001aaaaaaaaaaaaaaaa");
    EXPECT_EQ(s.log, (std::vector<std::string>{lockMessage, "remove"}));
  }
  ASSERT_EQ(ResetDataFiles(s.layer), 0);

  // An exclusive open elsewhere keeps the file from this workstation.
  testing::Peer other(peerSetup);
  ASSERT_EQ(other.Do("open " + peerPath + " -4 -"), 0);
  s.log.clear();
  s.clock.waits = 0;
  s.clock.atFirstWait = [&other] { other.Kill(); };
  ASSERT_EQ(OpenDataFile(s.layer, 511, file, record.data()), 0);
  EXPECT_GE(s.clock.waits, 1);
  EXPECT_EQ(s.log, (std::vector<std::string>{lockMessage, "remove"}));
  EXPECT_EQ(ResetDataFiles(s.layer), 0);
}

}  // namespace
}  // namespace vur
