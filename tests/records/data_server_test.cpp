// Where the data layer finds the data files: the installation's settings name
// a database server, or none; a server that cannot be reached ends the run
// as a file that cannot be opened does, naming the host and nothing else of
// the setting.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "recman/connection.h"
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

// The first message of a run that ended at the open of FinquesH.
std::string EndedWith(ServerLayer& s) {
  std::array<uint8_t, kDataBufferSize> record{};
  EXPECT_THROW(OpenDataFile(s.layer, 511, s.root.Folder() + "DADES\\FinquesH", record.data()),
               test::ProcessEnded);
  EXPECT_FALSE(s.log.empty());
  if (!s.log.empty()) {
    EXPECT_EQ(s.log.back(), "end");
  }
  return s.log.empty() ? std::string() : s.log.front();
}

TEST(DataServer, AServerThatDoesNotAnswerEndsTheRunNamingItsHost) {
  const std::pair<const char*, const char*> languages[] = {
      {"CAT", "EL SERVIDOR DE DADES %1 NO RESPON (BASE DE DADES clerk) (91)"},
      {"SPA", "EL SERVIDOR DE DATOS %1 NO RESPONDE (BASE DE DATOS clerk) (91)"},
      {"GLG", "O SERVIDOR DE DADOS %1 NON RESPONDE (BASE DE DATOS clerk) (91)"},
      {"OCI", "ETH SERVIDOR DE DONADES %1 NON RESPON (BASA DE DONADES clerk) (91)"},
  };
  for (const auto& [language, text] : languages) {
    SCOPED_TRACE(language);
    testing::TempFolder nowhere("records_nowhere");
    ServerLayer s("Servidor=host=" + nowhere.Folder() + "socket user=clerk connect_timeout=2\r\n",
                  language);
    std::string expected = text;
    expected.replace(expected.find("%1"), 2, nowhere.Folder() + "socket");
    EXPECT_EQ(EndedWith(s), "show 12 " + expected);
  }
  // A setting that does not read as one is named as the setting.
  ServerLayer s("Servidor=host='unclosed\r\n");
  EXPECT_EQ(EndedWith(s),
            "show 12 NO ES POT ACCEDIR AL SERVIDOR DE DADES Orvo.ini [Dades] Servidor (91)");
}

// A password in the settings file is refused before anything is asked of
// the server, pointing to the password file; it never shows.
TEST(DataServer, APasswordInTheSettingIsRefusedAndNeverShown) {
  const std::pair<const char*, const char*> languages[] = {
      {"CAT",
       "LA CONTRASENYA NO VA A Orvo.ini [Dades] Servidor: POSEU-LA AL FITXER DE "
       "CONTRASENYES ~/.pgpass (O EL QUE INDIQUI PGPASSFILE)"},
      {"SPA",
       "LA CONTRASE\xa5"
       "A NO VA EN Orvo.ini [Dades] Servidor: P\xe0NGALA EN EL FICHERO "
       "DE CONTRASE\xa5"
       "AS ~/.pgpass (O EL QUE INDIQUE PGPASSFILE)"},
  };
  for (const auto& [language, text] : languages) {
    SCOPED_TRACE(language);
    for (const char* setting : {"host=db.office.lan user=clerk password=s3cret",
                                "postgresql://clerk:s3cret@db.office.lan/vur"}) {
      ServerLayer s(std::string("Servidor=") + setting + "\r\n", language);
      EXPECT_EQ(EndedWith(s), std::string("show 12 ") + text);
      for (const std::string& event : s.log) EXPECT_EQ(event.find("s3cret"), std::string::npos);
    }
  }
}

// Each way a server refuses has its own message, naming what was asked of
// it; a schema missing is said as such and never made.
TEST(DataServer, EachRefusalIsNamed) {
  if (!testing::ServerAvailable()) GTEST_SKIP() << testing::kNoServer;
  const std::string pid = std::to_string(::getpid());
  const std::string user = "vt_clerk_" + pid;
  ASSERT_TRUE(testing::OnServer("CREATE ROLE " + user +
                                " LOGIN PASSWORD 'right' IN ROLE vur_password_users"));
  testing::TempFolder home("records_pgpass");
  const std::string socket = testing::ServerConnection();
  struct Case {
    const char* what;
    std::string setting, pgpass, expected;
  };
  const std::string host = recman::ReadConnectionSetting(socket).host;
  const std::vector<Case> cases = {
      {"no such database", socket + " dbname=vt_none_" + pid, "",
       "EL SERVIDOR DE DADES " + host + " NO T\x90 CAP BASE DE DADES vt_none_" + pid + " (91)"},
      {"no such host", "host=nosuchhost.invalid dbname=vur user=clerk connect_timeout=5", "",
       "NO ES CONEIX CAP SERVIDOR DE DADES AMB EL NOM nosuchhost.invalid (BASE DE DADES vur) (91)"},
      {"no password for the user", socket + " user=" + user, "",
       "EL SERVIDOR DE DADES " + host + " NO DEIXA ENTRAR L'USUARI " + user +
           " A LA BASE DE DADES postgres: CAL LA SEVA CONTRASENYA AL FITXER ~/.pgpass (O EL QUE "
           "INDIQUI PGPASSFILE), O QUE L'ADMINISTRADOR DEL SERVIDOR EL DEIXI ENTRAR (91)"},
      {"a wrong password", socket + " user=" + user, "*:*:*:" + user + ":wrong\n",
       "EL SERVIDOR DE DADES " + host + " NO DEIXA ENTRAR L'USUARI " + user},
      {"a schema that is not there", socket + "\r\nEsquema=vt_typo_" + pid, "",
       "LES DADES DE LA INSTAL\xfaLACI\xe0 NO S\xe0N EN AQUEST SERVIDOR: LA BASE DE DADES postgres "
       "DE " +
           host + " NO T\x90 L'ESQUEMA vt_typo_" + pid + " (Orvo.ini [Dades] Esquema) (12)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pgpass = home.File("pgpass");
    test::WriteFile(pgpass, c.pgpass);
    std::filesystem::permissions(
        pgpass, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ::setenv("PGPASSFILE", pgpass.c_str(), 1);
    ServerLayer s("Servidor=" + c.setting + "\r\n");
    const std::string shown = EndedWith(s);
    EXPECT_EQ(shown.rfind("show 12 " + c.expected, 0), 0u) << shown;
    EXPECT_EQ(shown.find("wrong"), std::string::npos);
  }
  ::unsetenv("PGPASSFILE");
  EXPECT_EQ(
      testing::OnServer("SELECT count(*) FROM pg_namespace WHERE nspname = 'vt_typo_" + pid + "'"),
      "0");
  testing::OnServer("DROP ROLE " + user);
}

// With the server named, a missing file is created there from its
// dictionary, nothing appears under the installation's folder, and another
// workstation's layer finds it.
TEST(DataServer, FilesAreWhereTheSettingsSay) {
  VUR_REQUIRE_SERVER();
  testing::ServerSchema schema;
  const std::string dades =
      "Servidor=" + testing::ServerConnection() + "\r\nEsquema=" + schema.Name() + "\r\n";
  ServerLayer first(dades);
  // An installation laid out on the server, its data files not made yet.
  ASSERT_TRUE(testing::LayOutSchema(schema, first.root.Folder()));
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
  VUR_REQUIRE_SERVER();
  testing::ServerSchema schema;
  ServerLayer s("Servidor=" + testing::ServerConnection() + "\r\nEsquema=" + schema.Name() +
                "\r\n");
  const std::string file = s.root.Folder() + "DADES\\FinquesH";
  const std::string peerSetup = "server " + schema.Name() + " " + s.root.Folder();
  const std::string peerPath = s.root.Folder() + "DADES/FinquesH.dat";
  const std::string lockMessage = "show 24 FITXER BLOQUEJAT. ESPEREU UN MOMENT.";
  ASSERT_TRUE(testing::LayOutSchema(schema, s.root.Folder()));
  std::array<uint8_t, kDataBufferSize> record{};
  ASSERT_EQ(OpenDataFile(s.layer, 511, file, record.data()), 0);

  {
    testing::Peer other(peerSetup);
    ASSERT_EQ(other.Do("open " + peerPath + " 0 -"), 0);
    ASSERT_EQ(other.Do("insert K001aaaaaaaaaaaaaaaa"), 0);
    ASSERT_EQ(other.Do("get " + std::to_string(op::kGetEqual + op::kLockNoWait) + " 0 K001"), 0);
    // This workstation's reads paused long enough to see what the other wrote
    // (a walk that goes on keeps the state it began with).
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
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
