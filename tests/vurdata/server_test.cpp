// vurdata on an installation whose data live on a database server: laid out
// there, loaded and read back there, and moved there and back by migrate.
// The server cases skip without a test server (VUR_PG_CONNINFO), and fail
// without one under CI.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "apps/vurdata/data_file.h"
#include "apps/vurdata/installation.h"
#include "apps/vurdata/vurdata.h"
#include "core/settings.h"
#include "platform/cp850.h"
#include "recman/connection.h"
#include "records/data_layer.h"
#include "tests/recman/server_test_support.h"
#include "tests/support/temp_folder.h"
#include "tests/vurdata/killed_runs.h"
#include "tests/vurdata/stored_records.h"

namespace vur::vurdata {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Fixture(const char* name) {
  return ReadAll(fs::path(VUR_FIXTURES) / "vurdata" / name);
}

// How many records the server's table of a data file holds, counted there.
std::string CountOnServer(const std::string& schema, const std::string& name) {
  const std::optional<std::string> n = testing::OnServer(
      "SELECT (xpath('/row/n/text()', query_to_xml(format('SELECT count(*) AS n FROM %I.%I', '" +
      schema + "', 'vur_record_' || id), false, true, '')))[1]::text FROM " + schema +
      ".vur_file WHERE name = '" + name + "'");
  return n.value_or("?");
}

class OnServer : public ::testing::Test {
 protected:
  void SetUp() override { VUR_REQUIRE_SERVER(); }

  int Run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    std::unique_ptr<RecordManager> engine = NewRecordManager();
    ToolContext context{*engine, out_, err_, "20240229", &env_};
    return RunVurdata(context, args);
  }
  std::string Csv(const std::string& name, const std::string& text) {
    folder_.Write(name, text);
    return folder_.File(name);
  }
  std::string Export(const std::string& root, const char* file) {
    EXPECT_EQ(Run({"export", root, file, "-", "--separator", ",", "--decimal-point", "--encoding",
                   "utf-8"}),
              0)
        << err_.str();
    return out_.str();
  }
  std::string Setting(const std::string& root, const char* key) {
    return ReadSetting(*InstallationSuitePath(root, "Orvo.ini"), "Dades", key);
  }
  // Every record of the file, whole, in key 0 order, from the store the
  // installation's settings name, found as the module's data layer finds it.
  static std::vector<std::string> Records(const std::string& root, const char* file) {
    return testing::StoredRecords(root, file);
  }
  static std::vector<std::string> Everything(const std::string& root) {
    return testing::EveryStoredRecord(root);
  }
  std::vector<std::string> LocalRecords() {
    const std::string settings = folder_.Read("inst/Orvo.ini");
    folder_.Write("inst/Orvo.ini", SuiteSettingsText());
    std::vector<std::string> all = Everything(root_);
    folder_.Write("inst/Orvo.ini", settings);
    return all;
  }
  void LocalWithSample(const std::string& root) {
    ASSERT_EQ(Run({"init", root}), 0) << err_.str();
    ASSERT_EQ(Run({"sample", root, "--properties", "12", "--units", "7", "--seed", "3"}), 0)
        << err_.str();
  }

  testing::TempFolder folder_;
  testing::ServerSchema schema_;
  std::string root_ = folder_.File("inst");
  MemoryEnvironment env_{{{"LANG", "en_GB.UTF-8"}}};
  std::ostringstream out_, err_;
};

// An installation made on the server keeps nothing under DADES, and every
// data command works on it as on local files: the same CSV comes back.
TEST_F(OnServer, InitOnTheServerThenLoadAndReadBack) {
  const std::string conninfo = testing::ServerConnection();
  ASSERT_EQ(Run({"init", root_, "--server", conninfo, "--schema", schema_.Name()}), 0)
      << err_.str();
  EXPECT_EQ(Setting(root_, "Servidor"), conninfo);
  EXPECT_EQ(Setting(root_, "Esquema"), schema_.Name());
  EXPECT_FALSE(fs::exists(root_ + "/DADES"));
  EXPECT_EQ(testing::OnServer("SELECT count(*) FROM " + schema_.Name() + ".vur_file"), "2");

  const std::string local = folder_.File("local");
  ASSERT_EQ(Run({"init", local}), 0);
  for (const std::string& root : {root_, local}) {
    SCOPED_TRACE(root);
    ASSERT_EQ(Run({"import", root, "PropietH", Csv("o.csv", Fixture("owners.csv")), "FinquesH",
                   Csv("p.csv", Fixture("properties.csv"))}),
              0)
        << err_.str();
  }
  EXPECT_EQ(Export(root_, "FinquesH"), Fixture("properties.csv"));
  EXPECT_EQ(Export(root_, "PropietH"), Fixture("owners.csv"));
  EXPECT_EQ(Everything(root_), Everything(local));

  // stat, check and delete answer on the server as on the files.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"stat", "", "PropietH"}, std::vector<std::string>{"check", ""}}) {
    std::vector<std::string> onServer = args, onFiles = args;
    onServer[1] = root_;
    onFiles[1] = local;
    // What each says, its folder's name aside.
    auto said = [&](const std::string& root) {
      std::string text = out_.str();
      for (std::size_t at; (at = text.find(root)) != std::string::npos;)
        text.replace(at, root.size(), "ROOT");
      return text;
    };
    const int code = Run(onServer);
    const std::string fromServer = said(root_);
    EXPECT_EQ(Run(onFiles), code) << args[0];
    EXPECT_EQ(said(local), fromServer) << args[0];
  }
  ASSERT_EQ(Run({"delete", root_, "PropietH", "--property", "1", "--unit", "1"}), 0) << err_.str();
  EXPECT_EQ(Records(root_, "PropietH").size(), Records(local, "PropietH").size() - 1);

  // A second init keeps what is there; another server is refused.
  EXPECT_EQ(Run({"init", root_, "--server", conninfo, "--schema", schema_.Name()}), 1);
  EXPECT_NE(err_.str().find("already an installation"), std::string::npos) << err_.str();
  EXPECT_EQ(Run({"init", root_, "--server", conninfo, "--schema", "vur_other"}), 1);
  EXPECT_NE(err_.str().find("already on the server"), std::string::npos) << err_.str();
  // A local installation with its files goes to a server by migrate only.
  EXPECT_EQ(Run({"init", local, "--server", conninfo}), 1);
  EXPECT_NE(err_.str().find("vurdata migrate ROOT --to-server"), std::string::npos) << err_.str();
  EXPECT_EQ(Setting(local, "Servidor"), "");
}

// To the server: the module finds the same records there, the settings file
// keeps every other byte, the local files stay; and back again.
TEST_F(OnServer, MigrateToTheServerAndBack) {
  LocalWithSample(root_);
  const std::vector<std::string> before = Everything(root_);
  // Saved by a Linux editor: LF line ends, which the new lines follow.
  std::string settings = folder_.Read("inst/Orvo.ini");
  for (std::size_t at; (at = settings.find("\r\n")) != std::string::npos;)
    settings.replace(at, 2, "\n");
  folder_.Write("inst/Orvo.ini", settings);

  const std::string conninfo = testing::ServerConnection();
  ASSERT_EQ(Run({"migrate", root_, "--to-server", conninfo, "--schema", schema_.Name()}), 0)
      << err_.str();
  EXPECT_NE(out_.str().find("PropietH.dat: 84 records copied and checked"), std::string::npos)
      << out_.str();
  const std::string host = recman::ReadConnectionSetting(conninfo).host;
  EXPECT_NE(out_.str().find("now keeps its data on the server " + host), std::string::npos);
  std::string expected = settings;
  expected.insert(expected.find("Propietari=\n") + 12,
                  "Servidor=" + conninfo + "\nEsquema=" + schema_.Name() + "\n");
  EXPECT_EQ(folder_.Read("inst/Orvo.ini"), expected);
  EXPECT_EQ(Everything(root_), before);
  EXPECT_EQ(LocalRecords(), before);
  EXPECT_EQ(CountOnServer(schema_.Name(), "dades/propieth.dat"), "84");

  // Again: already there.
  EXPECT_EQ(Run({"migrate", root_, "--to-server", conninfo, "--schema", schema_.Name()}), 1);
  EXPECT_NE(err_.str().find("already on the server " + host), std::string::npos);

  // Work goes on on the server; back home, the old local files are data
  // the move would replace: only with --force.
  ASSERT_EQ(Run({"delete", root_, "PropietH", "--property", "2", "--unit", "3"}), 0);
  const std::vector<std::string> after = Everything(root_);
  ASSERT_EQ(after.size(), before.size() - 1);
  EXPECT_EQ(Run({"migrate", root_, "--to-local"}), 1);
  EXPECT_NE(err_.str().find("PropietH.dat already holds 84 records, not the ones to copy"),
            std::string::npos)
      << err_.str();
  EXPECT_EQ(Setting(root_, "Servidor"), conninfo);
  EXPECT_EQ(LocalRecords(), before);

  ASSERT_EQ(Run({"migrate", root_, "--to-local", "--force"}), 0) << err_.str();
  EXPECT_EQ(Setting(root_, "Servidor"), "");
  EXPECT_EQ(Everything(root_), after);
  for (const fs::directory_entry& e : fs::directory_iterator(root_ + "/DADES")) {
    const std::string name = e.path().filename().string();
    // The folder's database and its companions, and the files' lock files.
    EXPECT_TRUE(name.rfind("Fitxers.db", 0) == 0 || name.ends_with(".dat.lck"))
        << name << " left behind";
  }
  // The server's tables stay as they were.
  EXPECT_EQ(CountOnServer(schema_.Name(), "dades/propieth.dat"), "83");
}

// A target that holds other data is refused, and nothing changes; --force
// replaces it. A server that cannot be reached is named by its host.
TEST_F(OnServer, MigrateRefusesWhatWouldLoseData) {
  const std::string conninfo = testing::ServerConnection();
  // Another installation's data already in the schema.
  const std::string other = folder_.File("other");
  ASSERT_EQ(Run({"init", other, "--server", conninfo, "--schema", schema_.Name()}), 0);
  ASSERT_EQ(Run({"sample", other, "--properties", "2", "--units", "2"}), 0);
  LocalWithSample(root_);
  const std::string settings = folder_.Read("inst/Orvo.ini");
  const std::vector<std::string> local = Everything(root_), there = Everything(other);

  EXPECT_EQ(Run({"migrate", root_, "--to-server", conninfo, "--schema", schema_.Name()}), 1);
  EXPECT_NE(err_.str().find("FinquesH.dat already holds 2 records, not the ones to copy; nothing "
                            "changed (--force replaces them)"),
            std::string::npos)
      << err_.str();
  EXPECT_EQ(Run({"migrate", root_, "--to-server", "host=/nonexistent/socket dbname=x"}), 1);
  EXPECT_NE(err_.str().find("the database server /nonexistent/socket does not answer (database x); "
                            "nothing changed"),
            std::string::npos)
      << err_.str();
  {
    // A program of the suite has a file open: nothing moves under it.
    std::unique_ptr<RecordManager> module = NewRecordManager();
    OpenedFile held(*module);
    ASSERT_EQ(held.Open(*InstallationFile(root_, "DADES\\PropietH.dat"), "", kOpenNormal), 0);
    EXPECT_EQ(
        Run({"migrate", root_, "--to-server", conninfo, "--schema", schema_.Name(), "--force"}), 1);
    EXPECT_NE(err_.str().find("PropietH.dat: another program holds the file"), std::string::npos)
        << err_.str();
  }
  EXPECT_EQ(folder_.Read("inst/Orvo.ini"), settings);
  EXPECT_EQ(Everything(other), there);
  EXPECT_EQ(Everything(root_), local);

  ASSERT_EQ(Run({"migrate", root_, "--to-server", conninfo, "--schema", schema_.Name(), "--force"}),
            0)
      << err_.str();
  EXPECT_EQ(Everything(root_), local);
  EXPECT_EQ(Everything(other), local) << "one schema, one set of data files";
}

// Sealed files are sealed on the server with the same owner name, which
// never shows.
TEST_F(OnServer, MigrateKeepsTheOwnerName) {
  LocalWithSample(root_);
  std::string settings = folder_.Read("inst/Orvo.ini");
  settings.replace(settings.find("Propietari=") + 11, 0, "Cl4u");
  folder_.Write("inst/Orvo.ini", settings);
  {
    std::unique_ptr<RecordManager> engine = NewRecordManager();
    OpenedFile f(*engine);
    ASSERT_EQ(f.Open(*InstallationFile(root_, "DADES\\PropietH.dat"), "", kOpenNormal), 0);
    ASSERT_EQ(f.SetOwner("Cl4u"), 0);
  }
  const std::string before = Export(root_, "PropietH");
  ASSERT_EQ(Run({"migrate", root_, "--to-server", testing::ServerConnection(), "--schema",
                 schema_.Name()}),
            0)
      << err_.str();
  EXPECT_EQ((out_.str() + err_.str()).find("Cl4u"), std::string::npos);
  EXPECT_EQ(Export(root_, "PropietH"), before);
  std::unique_ptr<RecordManager> engine = NewRecordManager();
  ASSERT_EQ(engine->UseDataServer(DataServerSetting(*InstallationSuitePath(root_, ""))), 0);
  OpenedFile sealed(*engine), open(*engine);
  EXPECT_EQ(sealed.Open(*InstallationFile(root_, "DADES\\PropietH.dat"), "", kOpenReadOnly),
            status::kInvalidOwner);
  EXPECT_EQ(open.Open(*InstallationFile(root_, "DADES\\FinquesH.dat"), "", kOpenReadOnly), 0);
}

// The correlation of key 0 with the rows' places on disk, as the server's
// statistics give it for a data file's table (1: in key order).
double KeyOrder(const std::string& schema, const std::string& name) {
  const std::optional<std::string> id = testing::OnServer(
      "SELECT id FROM " + schema + ".vur_file WHERE name = 'dades/" + name + ".dat'");
  const std::optional<std::string> c = testing::OnServer(
      "SELECT correlation FROM pg_stats WHERE schemaname = '" + schema +
      "' AND tablename = 'vur_record_" + id.value_or("0") + "' AND attname = 'k0'");
  return c && !c->empty() ? std::stod(*c) : 0.0;
}

// A CSV's data lines with the last field of every line made "0" (a
// coefficient of group G): a change to every unit.
std::string EveryUnitChanged(const std::string& csv) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t end; (end = csv.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = csv.substr(start, end - start);
    if (start > 0) line = line.substr(0, line.find_last_of(",;\t") + 1) + "7";
    out += line + "\n";
  }
  return out;
}

// After every command that writes many records the tables are in key order
// on disk, their statistics gathered: a walk by key 0 reads them front to back.
TEST_F(OnServer, BulkWritesLeaveTheTablesInKeyOrder) {
  const std::string conninfo = testing::ServerConnection();
  const std::string schema = schema_.Name();
  ASSERT_EQ(Run({"init", root_, "--server", conninfo, "--schema", schema}), 0) << err_.str();
  struct Step {
    const char* what;
    std::function<int()> command;
  };
  const std::string owners = folder_.File("owners.csv");
  const Step steps[] = {
      {"sample",
       [&] {
         return Run({"sample", root_, "--properties", "60", "--units", "40", "--seed", "5"});
       }},
      {"import --sync, every unit changed",
       [&] {
         const std::string csv = Export(root_, "PropietH");
         return Run(
             {"import", root_, "PropietH", Csv("changed.csv", EveryUnitChanged(csv)), "--sync"});
       }},
      {"import of new units",
       [&] {
         return Run({"import", root_, "FinquesH", Csv("p.csv", Fixture("properties.csv")),
                     "PropietH", Csv("o.csv", Fixture("owners.csv")), "--replace"});
       }},
      {"delete of a property's units",
       [&] {
         return Run({"delete", root_, "FinquesH", "--property", "7", "--with-units"});
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_EQ(step.command(), 0) << err_.str();
    EXPECT_GT(KeyOrder(schema, "propieth"), 0.99);
    EXPECT_GT(KeyOrder(schema, "finquesh"), 0.99);
  }
  // An installation moved to the server: its tables in key order at once.
  const std::string local = folder_.File("local");
  LocalWithSample(local);
  testing::ServerSchema moved;
  ASSERT_EQ(Run({"migrate", local, "--to-server", conninfo, "--schema", moved.Name()}), 0)
      << err_.str();
  EXPECT_GT(KeyOrder(moved.Name(), "propieth"), 0.99);
}

// Each refusal of the server has its own message, naming the host, the
// database and the user, never the password; a right that is missing is
// named, with the statement that grants it (shown, not run).
TEST_F(OnServer, RefusalsAreNamedWithTheRightToGrant) {
  const std::string conninfo = testing::ServerConnection();
  const std::string host = recman::ReadConnectionSetting(conninfo).host;
  const std::string pid = std::to_string(::getpid());
  const std::string clerk = "vt_clerk_" + pid, locked = "vt_locked_" + pid;
  const std::string plain = "vt_schema_" + pid;
  ASSERT_TRUE(testing::OnServer("CREATE ROLE " + clerk + " LOGIN"));
  ASSERT_TRUE(testing::OnServer("CREATE ROLE " + locked +
                                " LOGIN PASSWORD 'right' IN ROLE vur_password_users"));
  // A schema made by an administrator, which the clerk may use but not add to.
  ASSERT_TRUE(testing::OnServer("CREATE SCHEMA " + plain + "; GRANT USAGE ON SCHEMA " + plain +
                                " TO " + clerk));
  const std::string pgpass = folder_.File("pgpass");
  folder_.Write("pgpass", "*:*:*:" + locked + ":wrong\n");
  fs::permissions(pgpass, fs::perms::owner_read | fs::perms::owner_write);
  ::setenv("PGPASSFILE", pgpass.c_str(), 1);
  struct Case {
    const char* what;
    std::string connection, schema, message;
  };
  const Case cases[] = {
      {"no right to create a schema", conninfo + " user=" + clerk, "vt_new_" + pid,
       "the user " + clerk + " may not create the schema vt_new_" + pid +
           " in database postgres on the server " + host +
           "; an administrator of the server can grant that right with: GRANT CREATE ON DATABASE "
           "\"postgres\" TO \"" +
           clerk + "\";"},
      {"no right to create a table", conninfo + " user=" + clerk, plain,
       "the user " + clerk + " may not create tables in the schema " + plain +
           " of database postgres on the server " + host +
           "; an administrator of the server can grant that right with: GRANT USAGE, CREATE ON "
           "SCHEMA \"" +
           plain + "\" TO \"" + clerk + "\";"},
      {"a password refused", conninfo + " user=" + locked, "vt_any_" + pid,
       "the database server " + host + " does not let the user " + locked +
           " into database postgres: put the user's password in the password file"},
      {"no such database", conninfo + " dbname=vt_none_" + pid, "vt_any_" + pid,
       "the database server " + host + " has no database vt_none_" + pid + "; nothing changed"},
      {"no such host", "host=nosuchhost.invalid dbname=vur user=clerk", "vt_any_" + pid,
       "no database server is known by the name nosuchhost.invalid (database vur); nothing "
       "changed"},
      {"nothing answers", "host=127.0.0.1 port=1 dbname=vur user=clerk", "vt_any_" + pid,
       "the database server 127.0.0.1:1 does not answer (database vur); nothing changed"},
  };
  LocalWithSample(root_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* command : {"migrate", "init"}) {
      SCOPED_TRACE(command);
      const std::string root = folder_.File(std::string("fresh_") + command);
      const std::vector<std::string> args =
          command == std::string("migrate")
              ? std::vector<std::string>{"migrate",    root_,      "--to-server",
                                         c.connection, "--schema", c.schema}
              : std::vector<std::string>{"init",       root,       "--server",
                                         c.connection, "--schema", c.schema};
      EXPECT_EQ(Run(args), 1);
      EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
      EXPECT_EQ(err_.str().find("wrong"), std::string::npos);
      EXPECT_EQ(testing::OnServer("SELECT count(*) FROM pg_namespace WHERE nspname = 'vt_new_" +
                                  pid + "'"),
                "0");
      fs::remove_all(root);
    }
  }
  EXPECT_EQ(Setting(root_, "Servidor"), "") << "the installation stays on its own files";
  ::unsetenv("PGPASSFILE");
  testing::OnServer("DROP SCHEMA " + plain + " CASCADE; DROP ROLE " + clerk + "; DROP ROLE " +
                    locked);
}

// A move to the server killed while it copies leaves nothing there: the
// schema is made inside the move's one transaction.
TEST_F(OnServer, AMigrateKilledEarlyLeavesNoSchema) {
  ASSERT_EQ(Run({"init", root_}), 0);
  ASSERT_EQ(Run({"sample", root_, "--properties", "60", "--units", "120"}), 0);
  const std::string conninfo = testing::ServerConnection();
  auto start = [&](const std::string& schema) {
    return testing::StartVurdata({"migrate", root_, "--to-server", conninfo, "--schema", schema});
  };
  // Once whole, to learn its length; then killed early in it.
  const std::string settings = folder_.Read("inst/Orvo.ini");
  testing::ServerSchema whole;
  const auto begun = std::chrono::steady_clock::now();
  int status = 0;
  ASSERT_GT(::waitpid(start(whole.Name()), &status, 0), 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto length = std::chrono::steady_clock::now() - begun;
  int emptied = 0;
  for (double moment : {0.2, 0.4, 0.6}) {
    SCOPED_TRACE(moment);
    folder_.Write("inst/Orvo.ini", settings);
    testing::ServerSchema target;
    const pid_t child = start(target.Name());
    std::this_thread::sleep_for(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(length * moment));
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    if (Setting(root_, "Servidor") == conninfo) continue;  // it ended before the kill
    const std::optional<std::string> there = testing::OnServer(
        "SELECT count(*) FROM pg_namespace WHERE nspname = '" + target.Name() + "'");
    // Killed before its commit: no schema; after it: the whole copy.
    if (there == "0") {
      ++emptied;
    } else {
      EXPECT_EQ(CountOnServer(target.Name(), "dades/propieth.dat"), "7200");
    }
  }
  EXPECT_GE(emptied, 1) << "a kill caught the move at work";
}

}  // namespace
}  // namespace vur::vurdata
