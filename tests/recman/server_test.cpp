// What only the server store has: the engine against its model with the
// files on the server, what Open finds there, a server that cannot be
// reached or drops the connection, workstations waiting for each other, and
// names from outside that never change what a statement does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "recman/connection.h"
#include "recman/internal/pg_store.h"
#include "recman/internal/store.h"
#include "recman/record_manager.h"
#include "tests/recman/engine_model.h"
#include "tests/recman/peer_process.h"
#include "tests/recman/recman_test_support.h"
#include "tests/recman/server_test_support.h"

namespace vur {
namespace {

using testing::Client;
using testing::Layout;
using testing::Peer;
using testing::ServerSchema;
using testing::TempFolder;

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VUR_REQUIRE_SERVER();
    rm_ = testing::NewServerEngine(schema_, folder_.Folder());
  }
  std::unique_ptr<RecordManager> NewEngine() const {
    return testing::NewServerEngine(schema_, folder_.Folder());
  }
  // A file of 8-byte records, key 0 the first 4 bytes, holding K001 to K003.
  void MakeShared(Client& c) {
    ASSERT_EQ(c.Create(path_, Layout(8, {{{1, 4}}})), 0);
    ASSERT_EQ(c.Open(path_), 0);
    for (const char* r : {"K001aaaa", "K002bbbb", "K003cccc"}) ASSERT_EQ(c.Insert(r), 0);
  }
  // A statement on the server naming the test's schema where "@" stands.
  std::optional<std::string> OnSchema(std::string sql) const {
    for (std::size_t at = sql.find('@'); at != std::string::npos; at = sql.find('@', at))
      sql.replace(at, 1, schema_.Name());
    return testing::OnServer(sql);
  }

  TempFolder folder_;
  std::string path_ = folder_.File("DADES/Shared.dat");
  ServerSchema schema_;
  std::unique_ptr<RecordManager> rm_;
};

// The same random sequences as on SQLite files, every status and record
// compared with the model: two handles, transactions, and a handle left on a
// deleted record (a position on the server is never given out twice); a
// restart of the engine between the steps and the final walks.
TEST_F(ServerTest, EngineAgreesWithItsModel) {
  using model::ModelRun;
  constexpr ModelRun::Options kEverything{
      .secondHandle = true, .onDeletedRecords = true, .transactions = true};
  const std::string path = folder_.File("Model.dat");
  for (uint32_t seed : {1u, 2u, 3u}) {
    ServerSchema schema;
    model::SeededChoices choices(seed);
    ModelRun run(
        path, model::ShowcaseLayout(),
        [&] { return testing::NewServerEngine(schema, folder_.Folder()); }, kEverything);
    const auto failure = run.Run(choices, 700);
    EXPECT_FALSE(failure) << "seed " << seed << "\n" << failure.value_or("");
  }
  // Seed 25 found a walk that skipped a record given a deleted one's value.
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 25u}) {
    ServerSchema schema;
    model::SeededChoices choices(seed);
    const model::Layout layout = model::RandomLayout(choices);
    ModelRun run(
        path, layout, [&] { return testing::NewServerEngine(schema, folder_.Folder()); },
        kEverything);
    const auto failure = run.Run(choices, 200);
    EXPECT_FALSE(failure) << "seed " << seed << "\n" << failure.value_or("");
  }
}

// A handle left on a deleted record's place steps on to a record inserted
// since with the same unique value: it stands after the deleted one (its
// position is higher), so Next reaches it and Previous does not.
TEST_F(ServerTest, AWalkFromADeletedRecordsPlaceMeetsItsSuccessor) {
  Client c(*rm_), w(*rm_);
  MakeShared(c);
  ASSERT_EQ(w.Open(path_), 0);
  ASSERT_EQ(c.Get(op::kGetEqual, 0, "K002"), 0);
  ASSERT_EQ(c.Call(op::kDelete), 0);
  ASSERT_EQ(w.Insert("K002dddd"), 0);
  ASSERT_EQ(c.Get(op::kGetNext, 0), 0);
  EXPECT_EQ(c.Data(), "K002dddd");
  ASSERT_EQ(c.Get(op::kGetPrevious, 0), 0);
  EXPECT_EQ(c.Data(), "K001aaaa");
}

TEST_F(ServerTest, OpenAnswersWhatItFinds) {
  Client c(*rm_);
  MakeShared(c);
  ASSERT_EQ(c.Close(), 0);
  // A row of the catalogue whose table is gone, and one of another format.
  ASSERT_TRUE(
      OnSchema("INSERT INTO @.vur_file (name, format, layout)"
               " SELECT 'dades/lost.dat', format, layout FROM @.vur_file;"
               "INSERT INTO @.vur_file (name, format, layout)"
               " SELECT 'dades/foreign.dat', 'something else', layout FROM @.vur_file"
               " WHERE name = 'dades/shared.dat'"));
  struct Case {
    std::string path;
    int8_t mode;
    int16_t status;
  };
  const Case cases[] = {
      {folder_.File("DADES/Missing.dat"), 0, status::kFileNotFound},
      {"/elsewhere/DADES/Shared.dat", 0, status::kFileNotFound},  // outside the installation
      {folder_.File("DADES/Lost.dat"), 0, status::kNotARecordManagerFile},
      {folder_.File("DADES/Foreign.dat"), 0, status::kNotARecordManagerFile},
      {folder_.File("dades/SHARED.DAT"), 7, status::kInvalidOperation},
      // Names are the suite's: letter case does not tell files apart.
      {folder_.File("dades/SHARED.DAT"), 0, status::kSuccess},
  };
  for (const Case& k : cases) {
    Client o(*rm_);
    EXPECT_EQ(o.Open(k.path, k.mode), k.status) << k.path;
    if (k.status != 0) {
      EXPECT_EQ(o.Get(op::kGetFirst, 0), status::kFileNotOpen) << k.path;
    }
  }
  // Without a catalogue at all (a new schema), files are missing, not broken.
  ServerSchema empty;
  auto fresh = testing::NewServerEngine(empty, folder_.Folder());
  Client f(*fresh);
  EXPECT_EQ(f.Open(path_), status::kFileNotFound);
}

TEST_F(ServerTest, AServerThatCannotBeReachedIsSaidSo) {
  const std::string nowhere = "host=" + folder_.File("no-socket-here") + " connect_timeout=2";
  RecordManagerOptions options;
  options.server = {nowhere, schema_.Name(), folder_.Folder()};
  auto engine = NewRecordManager(options);
  Client c(*engine);
  EXPECT_EQ(c.Open(path_), status::kServerUnreachable);
  EXPECT_EQ(c.Create(path_, Layout(8, {{{1, 4}}})), status::kServerUnreachable);
  EXPECT_EQ(rm_->UseDataServer(options.server), status::kServerUnreachable);
  // The engine it was asked of goes on where it was.
  Client d(*rm_);
  EXPECT_EQ(d.Create(path_, Layout(8, {{{1, 4}}})), 0);
  // Back to files of this machine, and to the server again.
  ASSERT_EQ(rm_->UseDataServer({}), 0);
  EXPECT_EQ(d.Open(path_), status::kFileNotFound);
  ASSERT_EQ(rm_->UseDataServer(schema_.For(folder_.Folder())), 0);
  ASSERT_EQ(d.Open(path_), 0);
  EXPECT_EQ(rm_->UseDataServer({}), status::kFileInUse) << "not while files are open";
}

TEST(ConnectionSettingTest, NamesTheHostAndFindsAPassword) {
  struct Case {
    const char* setting;
    bool readable, hasPassword;
    const char* host;
  };
  const Case cases[] = {
      {"host=db.office.lan dbname=vur user=clerk", true, false, "db.office.lan"},
      {"host=db.office.lan port=5433 password=s3cret", true, true, "db.office.lan:5433"},
      {"postgresql://clerk:s3cret@db.office.lan/vur", true, true, "db.office.lan"},
      {"postgresql://clerk@db.office.lan:5433/vur", true, false, "db.office.lan:5433"},
      {"hostaddr=192.0.2.7 dbname=vur", true, false, "192.0.2.7"},
      {"host=/var/run/postgresql dbname=vur", true, false, "/var/run/postgresql"},
      {"dbname=vur", true, false, "localhost"},
      {"host='db.office.lan", false, false, ""},
      {"colour=blue", false, false, ""},
  };
  for (const Case& k : cases) {
    const recman::ConnectionSetting s = recman::ReadConnectionSetting(k.setting);
    EXPECT_EQ(s.readable, k.readable) << k.setting;
    if (!k.readable) continue;
    EXPECT_EQ(s.hasPassword, k.hasPassword) << k.setting;
    EXPECT_EQ(s.host, k.host) << k.setting;
    EXPECT_EQ(s.host.find("s3cret"), std::string::npos) << k.setting;
  }
}

TEST(ConnectionSettingTest, SchemaNames) {
  EXPECT_EQ(recman::SchemaForInstallation("/srv/Orvo/"), "vur_orvo");
  EXPECT_EQ(recman::SchemaForInstallation("/srv/Finques Puig-2"), "vur_finques_puig_2");
  EXPECT_EQ(recman::SchemaForInstallation("/srv/c\xc3\xb2pia/"), "vur_c__pia");
  EXPECT_TRUE(recman::IsSchemaName(recman::SchemaForInstallation("/srv/" + std::string(90, 'x'))));
  for (const char* good : {"vur_orvo", "_x", "a1"}) EXPECT_TRUE(recman::IsSchemaName(good)) << good;
  for (const char* bad : {"", "1a", "Vur", "a-b", "a b", "a\"b", "a;b"})
    EXPECT_FALSE(recman::IsSchemaName(bad)) << bad;
}

// Records a walk reads in key 0 order, their first four bytes each.
std::string Codes(Client& c) {
  std::string codes;
  for (int16_t st = c.Get(op::kGetFirst, 0); st == 0; st = c.Get(op::kGetNext, 0))
    codes += c.Data().substr(0, 4) + " ";
  return codes;
}

// Tables an earlier version laid out (no check beside the records, no counts
// in vur_file) are read as they are, counted by counting; the first open
// that may write the file while nobody else has it converts it in one
// transaction: every record's check computed, the counts kept from then on.
TEST_F(ServerTest, TablesOfTheEarlierLayoutAreConvertedAtTheFirstOpenThatMayWrite) {
  Client c(*rm_);
  MakeShared(c);
  ASSERT_EQ(c.Close(), 0);
  const std::string id = OnSchema("SELECT id FROM @.vur_file").value_or("0");
  ASSERT_TRUE(OnSchema("ALTER TABLE @.vur_record_" + id +
                       " DROP COLUMN chk; ALTER TABLE @.vur_file DROP COLUMN counts,"
                       " DROP COLUMN unordered"));
  auto stat = [](Client& client) {
    EXPECT_EQ(client.Stat(), 0);
    return client.Data().substr(6, 4);  // the record count, little-endian
  };
  {
    auto reader = NewEngine();
    Client r(*reader);
    ASSERT_EQ(r.Open(path_, -2), 0);
    EXPECT_EQ(reader->LayoutOf(r.Block().data()), StoredLayout::kEarlier);
    EXPECT_EQ(Codes(r), "K001 K002 K003 ");
    EXPECT_EQ(stat(r), std::string("\3\0\0\0", 4));
  }
  auto writer = NewEngine();
  Client w(*writer);
  ASSERT_EQ(w.Open(path_), 0);
  EXPECT_EQ(writer->LayoutOf(w.Block().data()), StoredLayout::kClustered);
  EXPECT_EQ(OnSchema("SELECT count(*) FROM @.vur_record_" + id + " WHERE chk IS NOT NULL"), "3");
  EXPECT_EQ(OnSchema("SELECT array_to_string(counts, ',') FROM @.vur_file"), "3,3");
  ASSERT_EQ(w.Insert("K004dddd"), 0);
  EXPECT_EQ(stat(w), std::string("\4\0\0\0", 4));
  EXPECT_EQ(Codes(w), "K001 K002 K003 K004 ");
  // The checks now stand guard: a record changed behind the engine's back
  // no longer reads.
  ASSERT_TRUE(OnSchema("UPDATE @.vur_record_" + id +
                       " SET data = set_byte(data, 5, 120)"
                       " WHERE k0 = 'K002'"));
  auto another = NewEngine();
  Client fresh(*another);
  ASSERT_EQ(fresh.Open(path_), 0);
  EXPECT_EQ(fresh.Get(op::kGetEqual, 0, "K002"), status::kIoError);
}

// Long walks, whose rest comes as one stream in a read snapshot and in
// pages asked for ahead inside a transaction: every record once, in order,
// both ways, and the transaction's own writes seen at once.
TEST_F(ServerTest, LongWalksSeeEveryRecordOnceInOrder) {
  Client c(*rm_);
  ASSERT_EQ(c.Create(path_, Layout(8, {{{1, 4}}})), 0);
  ASSERT_EQ(c.Open(path_), 0);
  constexpr int kRecords = 9000;
  auto code = [](int i) {
    char k[8];
    std::snprintf(k, sizeof k, "%04d", i);
    return std::string(k);
  };
  ASSERT_EQ(rm_->BeginTransaction(), 0);
  for (int i = 0; i < kRecords; i += 2) ASSERT_EQ(c.Insert(code(i) + "data"), 0) << i;
  ASSERT_EQ(rm_->EndTransaction(), 0);
  for (bool inTransaction : {false, true}) {
    SCOPED_TRACE(inTransaction ? "in a transaction" : "alone");
    if (inTransaction) {
      ASSERT_EQ(rm_->BeginTransaction(), 0);
    }
    std::vector<std::string> seen;
    for (int16_t st = c.Get(op::kGetFirst, 0); st == 0; st = c.Get(op::kGetNext, 0)) {
      seen.push_back(c.Data().substr(0, 4));
      // Half way, a record ahead of the walk and one behind it.
      if (seen.size() == kRecords / 4 && inTransaction) {
        Client w(*rm_);
        ASSERT_EQ(w.Open(path_), 0);
        ASSERT_EQ(w.Insert(code(kRecords - 1) + "late"), 0);
        ASSERT_EQ(w.Insert(code(1) + "past"), 0);
        ASSERT_EQ(w.Close(), 0);
      }
    }
    const std::size_t expected = kRecords / 2 + (inTransaction ? 1 : 0);
    EXPECT_EQ(seen.size(), expected);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "a record twice";
    std::vector<std::string> back;
    for (int16_t st = c.Get(op::kGetLast, 0); st == 0; st = c.Get(op::kGetPrevious, 0))
      back.push_back(c.Data().substr(0, 4));
    EXPECT_EQ(back.size(), expected + (inTransaction ? 1 : 0));
    EXPECT_TRUE(std::is_sorted(back.rbegin(), back.rend()));
    if (inTransaction) {
      ASSERT_EQ(rm_->EndTransaction(), 0);
    }
  }
}

// In a read snapshot a long walk's rest comes as one statement whose rows
// arrive as the server sends them. A read of another file that must ask the
// server stops it part way (cancelled on the server, the snapshot kept), and
// the walk goes on from its place: every record once, in order, in the
// snapshot's state though another workstation writes meanwhile. A walk left
// half way gives way to a write and to the walks after it; a walk whose
// session the server ends says so.
TEST_F(ServerTest, AStreamedWalkStoppedByOtherReadsGoesOnInItsSnapshot) {
  // Records of a kilobyte: more on their way than the socket holds.
  constexpr std::size_t kLength = 1024;
  Client c(*rm_);
  ASSERT_EQ(c.Create(path_, Layout(kLength, {{{1, 4}}})), 0);
  ASSERT_EQ(c.Open(path_), 0);
  const std::string otherPath = folder_.File("DADES/Other.dat");
  Client other(*rm_);
  ASSERT_EQ(other.Create(otherPath, Layout(8, {{{1, 4}}})), 0);
  ASSERT_EQ(other.Open(otherPath), 0);
  constexpr int kRecords = 9000, kOthers = 3000;
  auto code = [](int i) {
    char k[8];
    std::snprintf(k, sizeof k, "%04d", i);
    return std::string(k);
  };
  auto record = [&](int i, const char* what) {
    std::string r = code(i) + what;
    r.resize(kLength, '.');
    return r;
  };
  ASSERT_EQ(rm_->BeginTransaction(), 0);
  for (int i = 0; i < kRecords; i += 2) ASSERT_EQ(c.Insert(record(i, "data")), 0) << i;
  for (int i = 0; i < kOthers; ++i) ASSERT_EQ(other.Insert(code(i) + "more"), 0) << i;
  ASSERT_EQ(rm_->EndTransaction(), 0);
  auto workstation = NewEngine();
  Client w(*workstation);
  ASSERT_EQ(w.Open(path_), 0);
  int written = 0;
  {
    ReadSnapshot snapshot(*rm_);
    ASSERT_EQ(snapshot.Status(), 0);
    std::vector<std::string> seen;
    for (int16_t st = c.Get(op::kGetFirst, 0); st == 0; st = c.Get(op::kGetNext, 0)) {
      seen.push_back(c.Data().substr(0, 4));
      if (seen.size() % 700 == 0) {
        // A record of the other file nothing holds: a statement of its own.
        const int n = static_cast<int>(seen.size());
        ASSERT_EQ(other.Get(op::kGetEqual, 0, code(n % kOthers)), 0) << n;
        EXPECT_EQ(other.Data(), code(n % kOthers) + "more");
        // New records ahead of the walk and behind it, committed.
        ASSERT_EQ(w.Insert(record(2 * n + 1001, "late")), 0);
        ASSERT_EQ(w.Insert(record(2 * n - 1001, "past")), 0);
        written += 2;
      }
    }
    EXPECT_EQ(seen.size(), std::size_t{kRecords / 2});
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "a record twice";
  }
  ASSERT_EQ(written, 12);
  // Half a walk, then a write of the same engine, then whole walks.
  int half = 0;
  for (int16_t st = c.Get(op::kGetFirst, 0); st == 0 && half < 2500; st = c.Get(op::kGetNext, 0))
    ++half;
  ASSERT_EQ(half, 2500);
  ASSERT_EQ(c.Insert(record(1, "mine")), 0);
  std::size_t all = 0;
  for (int16_t st = c.Get(op::kGetFirst, 0); st == 0; st = c.Get(op::kGetNext, 0)) ++all;
  EXPECT_EQ(all, std::size_t{kRecords / 2 + 12 + 1});
  std::size_t back = 0;
  for (int16_t st = c.Get(op::kGetLast, 0); st == 0; st = c.Get(op::kGetPrevious, 0)) ++back;
  EXPECT_EQ(back, all);
  // The server ends the session under a walk's stream: the walk says so,
  // and never takes it for the file's end.
  std::size_t read = 0;
  int16_t st = c.Get(op::kGetFirst, 0);
  for (; st == 0 && read < 1500; st = c.Get(op::kGetNext, 0)) ++read;
  ASSERT_EQ(st, 0);
  EXPECT_EQ(OnSchema("SELECT count(pg_terminate_backend(pid, 10000)) FROM pg_stat_activity"
                     " WHERE pid <> pg_backend_pid() AND query LIKE '%COPY%@%'"),
            "1");
  while (st == 0) {
    ++read;
    st = c.Get(op::kGetNext, 0);
  }
  EXPECT_EQ(st, status::kServerLost);
  EXPECT_LT(read, all);
}

// One workstation holds a record; the other waits for it (a waiting lock)
// and goes on as soon as the first one's program is killed.
TEST_F(ServerTest, AWaitingWorkstationGoesOnWhenTheHolderIsKilled) {
  Client c(*rm_);
  MakeShared(c);
  Peer holder("server " + schema_.Name() + " " + folder_.Folder());
  ASSERT_EQ(holder.Do("open " + path_ + " 0 -"), 0);
  ASSERT_EQ(holder.Do("get " + std::to_string(op::kGetEqual + op::kLockNoWait) + " 0 K002"), 0);
  EXPECT_EQ(c.Get(op::kGetEqual + op::kLockNoWait, 0, "K002"), status::kRecordInUse);

  auto waiting = std::async(std::launch::async,
                            [&] { return c.Get(op::kGetEqual + op::kLockWait, 0, "K002"); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(700)), std::future_status::timeout)
      << "the lock is held: the read waits";
  holder.Kill();
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(waiting.get(), 0);
  EXPECT_EQ(c.Data(), "K002bbbb");
  // Now this workstation holds it.
  Peer other("server " + schema_.Name() + " " + folder_.Folder());
  ASSERT_EQ(other.Do("open " + path_ + " 0 -"), 0);
  EXPECT_EQ(other.Do("get " + std::to_string(op::kGetEqual + op::kLockNoWait) + " 0 K002"),
            status::kRecordInUse);
}

// A write of another workstation waits while a transaction has the file and
// goes on at its end, without error on either side.
TEST_F(ServerTest, WritersOfOneFileTakeTurns) {
  Client c(*rm_);
  MakeShared(c);
  auto elsewhere = NewEngine();
  Client o(*elsewhere);
  ASSERT_EQ(o.Open(path_), 0);
  ASSERT_EQ(rm_->BeginTransaction(), 0);
  ASSERT_EQ(c.Insert("T001tttt"), 0);
  auto write = std::async(std::launch::async, [&] { return o.Insert("T002uuuu"); });
  EXPECT_EQ(write.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
  ASSERT_EQ(c.Insert("T003vvvv"), 0);
  ASSERT_EQ(rm_->EndTransaction(), 0);
  ASSERT_EQ(write.wait_for(std::chrono::seconds(9)), std::future_status::ready);
  EXPECT_EQ(write.get(), 0);
  // And the same key from both sides: the second one finds it taken.
  ASSERT_EQ(rm_->BeginTransaction(), 0);
  ASSERT_EQ(c.Insert("T004wwww"), 0);
  auto same = std::async(std::launch::async, [&] { return o.Insert("T004xxxx"); });
  EXPECT_EQ(same.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  ASSERT_EQ(rm_->EndTransaction(), 0);
  EXPECT_EQ(same.get(), status::kDuplicateKey);
  std::string codes;
  for (int16_t st = o.Get(op::kGetFirst, 0); st == 0; st = o.Get(op::kGetNext, 0))
    codes += o.Data().substr(0, 4) + " ";
  EXPECT_EQ(codes, "K001 K002 K003 T001 T002 T003 T004 ");
}

// The server ends the session (a restart, a network gone): every call says
// so; once the program has let go of its files, they open again.
TEST_F(ServerTest, ALostConnectionIsSaidAndFilesOpenAgain) {
  Client c(*rm_);
  MakeShared(c);
  ASSERT_EQ(c.Get(op::kGetFirst, 0), 0);
  // The test's session is the one whose last statement named its schema.
  EXPECT_EQ(OnSchema("SELECT count(pg_terminate_backend(pid, 10000)) FROM pg_stat_activity"
                     " WHERE pid <> pg_backend_pid() AND query LIKE '%@%'"),
            "1");
  // Rows read a moment ago may still answer; once they are older than the
  // freshness limit a read asks the server, and finds it gone.
  std::this_thread::sleep_for(std::chrono::milliseconds(recman::kFreshMilliseconds + 50));
  EXPECT_EQ(c.Get(op::kGetEqual, 0, "K002"), status::kServerLost);
  EXPECT_EQ(c.Get(op::kGetFirst, 0), status::kServerLost);
  EXPECT_EQ(c.Insert("K009zzzz"), status::kServerLost);
  Client d(*rm_);
  EXPECT_EQ(d.Open(path_), status::kServerLost) << "the open files still count on the session";
  uint16_t none = 0;
  ASSERT_EQ(rm_->Call(op::kReset, nullptr, nullptr, &none, nullptr, 0, 0), 0);
  ASSERT_EQ(c.Open(path_), 0);
  ASSERT_EQ(c.Get(op::kGetLast, 0), 0);
  EXPECT_EQ(c.Data(), "K003cccc");
}

// Installation, schema and file names come from outside: quoted or passed
// as values, they never change what a statement does.
TEST_F(ServerTest, NamesFromOutsideStayNames) {
  const std::string schema = "x\"; DROP SCHEMA public CASCADE; --";
  const std::string root = folder_.File("O'Brien \"x\"; DROP TABLE vur_file; --/");
  const std::string path = root + "DADES/Qu'ote\".dat";
  RecordManagerOptions options;
  options.server = {testing::ServerConnection(), schema, root, true};
  {
    auto engine = NewRecordManager(options);
    Client c(*engine);
    ASSERT_EQ(c.Create(path, Layout(8, {{{1, 4}}})), 0);
    ASSERT_EQ(c.Open(path), 0);
    ASSERT_EQ(c.Insert("A001'\"--"), 0);
    ASSERT_EQ(c.Get(op::kGetEqual, 0, "A001"), 0);
    EXPECT_EQ(c.Data(), "A001'\"--");
  }
  EXPECT_EQ(testing::OnServer("SELECT count(*) FROM pg_namespace WHERE nspname = 'public'"), "1");
  const auto name =
      testing::OnServer("SELECT name FROM \"x\"\"; DROP SCHEMA public CASCADE; --\".vur_file");
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "dades/qu'ote\".dat");
  testing::OnServer("DROP SCHEMA \"x\"\"; DROP SCHEMA public CASCADE; --\" CASCADE");
}

}  // namespace
}  // namespace vur
