#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <sqlite3.h>

#include "recman/record_manager.h"
#include "tests/recman/earlier_files.h"
#include "tests/recman/recman_test_support.h"
#include "tests/recman/server_test_support.h"

namespace vur {
namespace {

using testing::Client;
using testing::Layout;
using testing::Seg;
using testing::TempFolder;

constexpr uint16_t kRecordLength = 20;

// code (key 0: 4 bytes, unique), group (key 1: 2-byte binary, duplicates,
// modifiable), name (key 2: 10 bytes through the table, duplicates, modifiable).
std::string PeopleLayout() {
  static const auto table = testing::UpperTable();
  return Layout(kRecordLength,
                {{{1, 4}}, {{5, 2, 0x0004 | 0x0001 | 0x0002}}, {{7, 10, 0x0020 | 0x0001 | 0x0002}}},
                &table);
}

std::string Person(const std::string& code, uint16_t group, const std::string& name) {
  std::string r(kRecordLength, ' ');
  r.replace(0, 4, code.substr(0, 4));
  r[4] = static_cast<char>(group & 0xFF);
  r[5] = static_cast<char>(group >> 8);
  r.replace(6, name.size(), name);
  return r;
}

std::string Group(uint16_t g) {
  return std::string{static_cast<char>(g & 0xFF), static_cast<char>(g >> 8)};
}

// Where the file under test lives: on this machine in the clustered layout
// or in the earlier one (read in place), or on the test server.
enum class Under : uint8_t { kClustered, kEarlier, kServer };

class RecordManagerTest : public ::testing::Test {
 protected:
  RecordManagerTest() : rm_(NewRecordManager()) {}

  // Another engine on the same files, as another process (or workstation)
  // would be.
  std::unique_ptr<RecordManager> NewEngine() const {
    return under_ == Under::kServer ? testing::NewServerEngine(*schema_, folder_.Folder())
                                    : NewRecordManager();
  }

  // A new file of the given creation layout, where the test wants it, open
  // on client c.
  void MakeFile(Client& c, const std::string& layout) {
    if (under_ == Under::kEarlier) {
      ASSERT_TRUE(testing::WriteEarlierFile(path_, layout, {}));
    } else {
      ASSERT_EQ(c.Create(path_, layout), 0);
    }
    ASSERT_EQ(c.Open(path_), 0);
    ASSERT_EQ(rm_->LayoutOf(c.Block().data()),
              under_ == Under::kEarlier ? StoredLayout::kEarlier : StoredLayout::kClustered);
  }
  // A people file holding the given records, open on client c.
  void MakePeople(Client& c, const std::vector<std::string>& records) {
    MakeFile(c, PeopleLayout());
    for (const auto& r : records) ASSERT_EQ(c.Insert(r), 0);
  }
  // Whether a data file is at path.
  bool Exists(const std::string& path) {
    if (under_ != Under::kServer) return std::filesystem::exists(path);
    auto engine = NewEngine();
    Client probe(*engine);
    return probe.Open(path, -2) != status::kFileNotFound;
  }

  // Codes of the records met walking key k from first (or last) to the end.
  std::vector<std::string> Walk(Client& c, int8_t k, bool backwards = false) {
    std::vector<std::string> codes;
    int16_t st = c.Get(backwards ? op::kGetLast : op::kGetFirst, k);
    while (st == 0) {
      codes.push_back(c.Data().substr(0, 4));
      st = c.Get(backwards ? op::kGetPrevious : op::kGetNext, k);
    }
    EXPECT_EQ(st, status::kEndOfFile);
    return codes;
  }

  TempFolder folder_;
  std::string path_ = folder_.File("People.dat");
  Under under_ = Under::kClustered;
  std::optional<testing::ServerSchema> schema_;  // outlives the engines on it
  std::unique_ptr<RecordManager> rm_;
};

// A test run on every store the parameter names; the server's runs are
// skipped when there is no test server.
class StoreTest : public RecordManagerTest, public ::testing::WithParamInterface<Under> {
 protected:
  StoreTest() {
    under_ = GetParam();
    if (under_ == Under::kServer) {
      schema_.emplace();
      rm_ = testing::NewServerEngine(*schema_, folder_.Folder());
    } else if (under_ == Under::kEarlier) {
      RecordManagerOptions options;
      options.convertEarlierFiles = false;
      rm_ = NewRecordManager(options);
    }
  }
  void SetUp() override {
    if (under_ == Under::kServer) VUR_REQUIRE_SERVER();
  }
};

std::string NameOf(const ::testing::TestParamInfo<Under>& info) {
  switch (info.param) {
    case Under::kClustered:
      return "Clustered";
    case Under::kEarlier:
      return "Earlier";
    case Under::kServer:
      break;
  }
  return "Server";
}

// Reads and writes run on files of both local layouts (the clustered one and
// the earlier one, read in place) and on the server.
class EveryLayoutTest : public StoreTest {};
INSTANTIATE_TEST_SUITE_P(Stores, EveryLayoutTest,
                         ::testing::Values(Under::kClustered, Under::kEarlier, Under::kServer),
                         NameOf);

// What does not depend on a local file's layout runs on this machine and on
// the server.
class EveryStoreTest : public StoreTest {};
INSTANTIATE_TEST_SUITE_P(Stores, EveryStoreTest,
                         ::testing::Values(Under::kClustered, Under::kServer), NameOf);

TEST_P(EveryStoreTest, CreateRefusesWhatItDoesNotImplement) {
  static const auto table = testing::UpperTable();
  struct Case {
    const char* what;
    std::string layout;
    int16_t status;
  };
  std::string fileFlags = Layout(10, {{{1, 4}}});
  fileFlags[10] = 1;
  std::string badSignature = Layout(10, {{{1, 4, 0x20}}}, &table);
  badSignature[32] = 0;
  const Case cases[] = {
      {"record length 0", Layout(0, {{{1, 4}}}), status::kInvalidRecordLength},
      {"no keys", Layout(10, {}), status::kInvalidKeyNumber},
      {"key position 0", Layout(10, {{{0, 4}}}), status::kInvalidKeyPosition},
      {"key past the record", Layout(10, {{{8, 4}}}), status::kInvalidKeyPosition},
      {"segment length 0", Layout(10, {{{1, 0}}}), status::kInvalidKeyLength},
      {"key over 255", Layout(400, {{{1, 200}, {201, 56}}}), status::kInvalidKeyLength},
      {"null-value key flag", Layout(10, {{{1, 4, 0x0008}}}), status::kInvalidOperation},
      {"unknown flag", Layout(10, {{{1, 4, 0x0400}}}), status::kInvalidOperation},
      {"extended type", Layout(10, {{{1, 4, 0, 1}}}), status::kInvalidOperation},
      {"file flags", fileFlags, status::kInvalidOperation},
      {"table flag without table", Layout(10, {{{1, 4, 0x20}}}), status::kInvalidOperation},
      {"table without signature", badSignature, status::kInvalidOperation},
      {"binary and table", Layout(10, {{{1, 4, 0x24}}}, &table), status::kInvalidOperation},
      {"segments disagree on duplicates", Layout(10, {{{1, 2, 1}, {3, 2}}}),
       status::kInvalidOperation},
      {"cut short", Layout(10, {{{1, 4}}}).substr(0, 20), status::kInvalidOperation},
  };
  for (const Case& c : cases) {
    Client client(*rm_);
    std::string layout = c.layout;
    // Create reads only the length it is given.
    EXPECT_EQ(client.Create(path_, layout), c.status) << c.what;
    EXPECT_FALSE(Exists(path_)) << c.what;
  }
}

TEST_P(EveryLayoutTest, StatReturnsTheCreationLayoutWithCounts) {
  Client c(*rm_);
  MakePeople(c, {Person("A001", 1, "anna"), Person("A002", 1, "Anna"), Person("A003", 2, "bob")});
  ASSERT_EQ(c.Stat(), 0);
  const std::string layout = PeopleLayout();
  const std::string stat = c.Data();
  ASSERT_EQ(stat.size(), layout.size());
  EXPECT_EQ(testing::GetU32(stat, 6), 3u);
  // Distinct values per key: 3 codes, 2 groups, 2 names (the table folds case).
  EXPECT_EQ(testing::GetU32(stat, 16 + 6), 3u);
  EXPECT_EQ(testing::GetU32(stat, 32 + 6), 2u);
  EXPECT_EQ(testing::GetU32(stat, 48 + 6), 2u);
  std::string blanked = stat;
  for (std::size_t at : {6, 16 + 6, 32 + 6, 48 + 6}) blanked.replace(at, 4, 4, '\0');
  EXPECT_EQ(blanked, layout);

  // A short buffer gets what fits.
  c.SetData("");
  uint16_t length = 10;
  std::array<char, 10> small{};
  std::array<char, 256> key{};
  EXPECT_EQ(rm_->Call(op::kStat, c.Block().data(), small.data(), &length, key.data(), 255, 0),
            status::kDataBufferTooShort);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(std::string(small.data(), 10), stat.substr(0, 10));
}

TEST_P(EveryStoreTest, CreateOverExistingFile) {
  Client c(*rm_);
  MakePeople(c, {Person("A001", 1, "x")});
  EXPECT_EQ(c.Create(path_, PeopleLayout(), 0), status::kFileInUse);  // open here
  ASSERT_EQ(c.Close(), 0);
  EXPECT_EQ(c.Create(path_, PeopleLayout(), -1), status::kFileExists);
  ASSERT_EQ(c.Create(path_, PeopleLayout(), 0), 0);
  ASSERT_EQ(c.Open(path_), 0);
  EXPECT_EQ(c.Get(op::kGetFirst, 0), status::kEndOfFile);
}

TEST_F(RecordManagerTest, OpenAnswersWhatItFinds) {
  const std::string garbage = folder_.File("garbage.dat");
  std::ofstream(garbage) << "this is not a data file at all, not even close........";
  const std::string empty = folder_.File("empty.dat");
  std::ofstream(empty).close();
  const std::string foreign = folder_.File("foreign.dat");
  {
    sqlite3* db = nullptr;
    sqlite3_open(foreign.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  struct Case {
    std::string path;
    int8_t mode;
    int16_t status;
  };
  const Case cases[] = {
      {folder_.File("missing.dat"), 0, status::kFileNotFound},
      {folder_.File("no/such/folder.dat"), 0, status::kFileNotFound},
      {garbage, 0, status::kNotARecordManagerFile},
      {empty, 0, status::kNotARecordManagerFile},
      {foreign, 0, status::kNotARecordManagerFile},
      {folder_.File(""), 0, status::kNotARecordManagerFile},  // a folder
      {garbage, 7, status::kInvalidOperation},
  };
  for (const Case& k : cases) {
    Client c(*rm_);
    EXPECT_EQ(c.Open(k.path, k.mode), k.status) << k.path;
    EXPECT_EQ(c.Get(op::kGetFirst, 0), status::kFileNotOpen) << k.path;
  }
  std::ifstream in(garbage);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}).substr(0, 7), "this is");
}

// A file written before the creation layout's column got its present name.
TEST_F(RecordManagerTest, FilesOfTheFirstFormatMarkOpen) {
  ASSERT_TRUE(testing::WriteEarlierFile(path_, PeopleLayout(),
                                        {Person("B002", 2, "bob"), Person("A001", 1, "anna")},
                                        testing::kFirstMark));
  Client c(*rm_);
  ASSERT_EQ(c.Open(path_), 0);
  ASSERT_EQ(c.Insert(Person("C003", 1, "Carl")), 0);
  EXPECT_EQ(Walk(c, 0), (std::vector<std::string>{"A001", "B002", "C003"}));
  EXPECT_EQ(Walk(c, 2), (std::vector<std::string>{"A001", "B002", "C003"}));
  ASSERT_EQ(c.Stat(), 0);
  EXPECT_EQ(testing::GetU32(c.Data(), 6), 3u);
  std::string blanked = c.Data();
  for (std::size_t at : {6, 16 + 6, 32 + 6, 48 + 6}) blanked.replace(at, 4, 4, '\0');
  EXPECT_EQ(blanked, PeopleLayout());
}

TEST_P(EveryLayoutTest, KeysWalkInCollatingOrder) {
  Client c(*rm_);
  MakePeople(c, {Person("C003", 256, "bob"), Person("A001", 2, "anna"), Person("B002", 1, "Carl"),
                 Person("D004", 2, "ANNA"), Person("E005", 1, "anna")});
  struct Case {
    int8_t key;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {0, {"A001", "B002", "C003", "D004", "E005"}},
      // binary: unsigned little-endian order, equal groups in insertion order
      {1, {"B002", "E005", "A001", "D004", "C003"}},
      // table: case folded, equal names in insertion order
      {2, {"A001", "D004", "E005", "C003", "B002"}},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(Walk(c, k.key), k.order) << "key " << int{k.key};
    std::vector<std::string> reversed(k.order.rbegin(), k.order.rend());
    EXPECT_EQ(Walk(c, k.key, true), reversed) << "key " << int{k.key};
  }
}

TEST_P(EveryLayoutTest, SegmentedAndDescendingKeys) {
  // key 0: 1-byte text then 2-byte binary; key 1: 2 bytes descending, duplicates.
  const std::string layout = Layout(4, {{{1, 1}, {2, 2, 0x0004}}, {{2, 2, 0x0040 | 0x0001}}});
  Client c(*rm_);
  MakeFile(c, layout);
  auto rec = [](char a, uint16_t n, char tag) {
    return std::string{a, static_cast<char>(n & 0xFF), static_cast<char>(n >> 8), tag};
  };
  for (const auto& r : {rec('B', 1, 'w'), rec('A', 513, 'x'), rec('A', 2, 'y'), rec('B', 1, 'z')})
    ASSERT_EQ(c.Insert(r, -1), r[3] == 'z' ? status::kDuplicateKey : 0);
  ASSERT_EQ(c.Insert(rec('C', 2, 'z'), -1), 0);
  std::string tags;
  for (int16_t st = c.Get(op::kGetFirst, 0); st == 0; st = c.Get(op::kGetNext, 0))
    tags += c.Data()[3];
  EXPECT_EQ(tags, "yxwz");
  tags.clear();
  // Descending bytes: 0x0201 > 0x0200... as stored bytes (01 02) vs (02 00) vs (01 00).
  for (int16_t st = c.Get(op::kGetFirst, 1); st == 0; st = c.Get(op::kGetNext, 1))
    tags += c.Data()[3];
  EXPECT_EQ(tags, "yzxw");
  // The key buffer gets the key as stored in the record, not its collating form.
  ASSERT_EQ(c.Get(op::kGetEqual, 0, std::string{'A', 1, 2}), 0);
  EXPECT_EQ(c.Key(3), (std::string{'A', 1, 2}));
}

TEST_P(EveryLayoutTest, PositioningReads) {
  Client c(*rm_);
  MakePeople(c, {Person("A001", 10, "p"), Person("A002", 20, "q"), Person("A003", 20, "r"),
                 Person("A004", 30, "s")});
  struct Case {
    uint16_t operation;
    uint16_t group;
    int16_t status;
    const char* code;  // record reached
  };
  const Case cases[] = {
      {op::kGetEqual, 20, 0, "A002"},          {op::kGetEqual, 15, status::kKeyNotFound, ""},
      {op::kGetGreaterOrEqual, 15, 0, "A002"}, {op::kGetGreaterOrEqual, 20, 0, "A002"},
      {op::kGetGreater, 20, 0, "A004"},        {op::kGetGreater, 30, status::kEndOfFile, ""},
      {op::kGetLessOrEqual, 25, 0, "A003"},    {op::kGetLessOrEqual, 20, 0, "A003"},
      {op::kGetLess, 20, 0, "A001"},           {op::kGetLess, 10, status::kEndOfFile, ""},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(c.Get(k.operation, 1, Group(k.group)), k.status) << k.operation << " " << k.group;
    if (k.status == 0) {
      EXPECT_EQ(c.Data().substr(0, 4), k.code) << k.operation << " " << k.group;
      EXPECT_EQ(c.Key(2), Group(static_cast<uint16_t>(c.Data()[4] | c.Data()[5] << 8)));
    }
  }
  // From the last duplicate of 20, the walk goes on both ways.
  ASSERT_EQ(c.Get(op::kGetLessOrEqual, 1, Group(20)), 0);
  ASSERT_EQ(c.Get(op::kGetPrevious, 1), 0);
  EXPECT_EQ(c.Data().substr(0, 4), "A002");
  ASSERT_EQ(c.Get(op::kGetNext, 1), 0);
  ASSERT_EQ(c.Get(op::kGetNext, 1), 0);
  EXPECT_EQ(c.Data().substr(0, 4), "A004");
  EXPECT_EQ(c.Get(op::kGetNext, 1), status::kEndOfFile);
  EXPECT_EQ(c.Get(op::kGetNext, 1), status::kEndOfFile);
  ASSERT_EQ(c.Get(op::kGetPrevious, 1), 0);
  EXPECT_EQ(c.Data().substr(0, 4), "A003");

  EXPECT_EQ(c.Get(op::kGetFirst, 3), status::kInvalidKeyNumber);
  EXPECT_EQ(c.Get(op::kGetFirst, -1), status::kInvalidKeyNumber);
  Client fresh(*rm_);
  ASSERT_EQ(fresh.Open(path_), 0);
  EXPECT_EQ(fresh.Get(op::kGetNext, 0), status::kInvalidPositioning);
  EXPECT_EQ(fresh.Get(op::kGetPosition, 0), status::kInvalidPositioning);
}

TEST_P(EveryLayoutTest, ShortDataBufferGetsWhatFits) {
  Client c(*rm_);
  MakePeople(c, {Person("A001", 7, "anna")});
  ASSERT_EQ(c.Get(op::kGetFirst, 0, "", 6), status::kDataBufferTooShort);
  EXPECT_EQ(c.DataLength(), 6);
  EXPECT_EQ(c.Data(), Person("A001", 7, "anna").substr(0, 6));
  EXPECT_EQ(c.Key(4), "A001");
  // Currency moved all the same.
  ASSERT_EQ(c.Get(op::kGetNext, 0), status::kEndOfFile);
  ASSERT_EQ(c.Get(op::kGetPrevious, 0), status::kEndOfFile);
}

TEST_P(EveryLayoutTest, WritesKeepKeysConsistent) {
  Client c(*rm_);
  MakePeople(c, {Person("A001", 1, "anna"), Person("A002", 2, "bob")});
  EXPECT_EQ(c.Insert(Person("A001", 9, "dup")), status::kDuplicateKey);
  EXPECT_EQ(c.Insert(Person("A009", 9, "short").substr(0, 19)), status::kInvalidRecordLength);
  EXPECT_EQ(c.Insert(Person("A009", 9, "x"), 5), status::kInvalidKeyNumber);

  ASSERT_EQ(c.Get(op::kGetEqual, 0, "A002"), 0);
  EXPECT_EQ(c.Update(Person("A001", 2, "bob")), status::kKeyNotModifiable);
  ASSERT_EQ(c.Update(Person("A002", 5, "Bobby")), 0);
  ASSERT_EQ(c.Get(op::kGetEqual, 1, Group(5)), 0);
  EXPECT_EQ(c.Data(), Person("A002", 5, "Bobby"));
  EXPECT_EQ(c.Get(op::kGetEqual, 1, Group(2)), status::kKeyNotFound);

  // Delete, then Next and Previous go on from where the record was.
  ASSERT_EQ(c.Insert(Person("A003", 3, "carl")), 0);
  ASSERT_EQ(c.Get(op::kGetEqual, 0, "A002"), 0);
  ASSERT_EQ(c.Call(op::kDelete), 0);
  EXPECT_EQ(c.Call(op::kDelete), status::kInvalidPositioning);
  EXPECT_EQ(c.Update(Person("A002", 5, "x")), status::kInvalidPositioning);
  ASSERT_EQ(c.Get(op::kGetNext, 0), 0);
  EXPECT_EQ(c.Data().substr(0, 4), "A003");
  ASSERT_EQ(c.Get(op::kGetPrevious, 0), 0);
  EXPECT_EQ(c.Data().substr(0, 4), "A001");

  // Insert gives currency on the key it names.
  ASSERT_EQ(c.Insert(Person("A000", 4, "zed"), 1), 0);
  ASSERT_EQ(c.Get(op::kGetPrevious, 1), 0);
  EXPECT_EQ(c.Data().substr(0, 4), "A003");

  Client reader(*rm_);
  ASSERT_EQ(reader.Open(path_, -2), 0);
  ASSERT_EQ(reader.Get(op::kGetFirst, 0), 0);
  EXPECT_EQ(reader.Insert(Person("A100", 1, "x")), status::kAccessDenied);
  EXPECT_EQ(reader.Update(Person("A000", 4, "zed")), status::kAccessDenied);
  EXPECT_EQ(reader.Call(op::kDelete), status::kAccessDenied);
}

TEST_P(EveryLayoutTest, UpdateRefusals) {
  Client c(*rm_);
  MakeFile(c, Layout(8, {{{1, 4}}, {{5, 4, 0x0002}}}));
  ASSERT_EQ(c.Insert("AAAA1111"), 0);
  ASSERT_EQ(c.Insert("BBBB2222"), 0);
  EXPECT_EQ(c.Update("BBBB1111"), status::kDuplicateKey);
  ASSERT_EQ(c.Get(op::kGetEqual, 1, "2222"), 0);
  EXPECT_EQ(c.Data(), "BBBB2222");

  // The current record deleted through another handle since it was read.
  Client other(*rm_);
  ASSERT_EQ(other.Open(path_), 0);
  ASSERT_EQ(other.Get(op::kGetEqual, 0, "BBBB"), 0);
  ASSERT_EQ(other.Call(op::kDelete), 0);
  EXPECT_EQ(c.Update("BBBB3333"), status::kConflict);
  EXPECT_EQ(c.Call(op::kDelete), status::kConflict);
}

TEST_P(EveryLayoutTest, PositionAndDirectRead) {
  Client c(*rm_);
  MakePeople(c, {Person("A001", 3, "p"), Person("A002", 1, "q"), Person("A003", 2, "r")});
  ASSERT_EQ(c.Get(op::kGetEqual, 0, "A003"), 0);
  c.SetData(std::string(4, '\0'), 1536);
  ASSERT_EQ(c.Call(op::kGetPosition), 0);
  ASSERT_EQ(c.DataLength(), 4);
  const std::string position = c.Data();
  ASSERT_EQ(c.Get(op::kGetFirst, 0), 0);

  // Direct read on key 1 puts currency on key 1 at that record.
  c.SetData(position, 1536);
  c.SetKey("", 0);
  ASSERT_EQ(c.Call(op::kGetDirect, 1), 0);
  EXPECT_EQ(c.Data(), Person("A003", 2, "r"));
  EXPECT_EQ(c.Key(2), Group(2));
  ASSERT_EQ(c.Get(op::kGetNext, 1), 0);
  EXPECT_EQ(c.Data().substr(0, 4), "A001");

  const std::string nowhere = {'\x63', 0, 0, 0};
  c.SetData(nowhere, 1536);
  EXPECT_EQ(c.Call(op::kGetDirect, 0), status::kInvalidRecordAddress);
  c.SetData(std::string(4, '\0'), 1536);
  EXPECT_EQ(c.Call(op::kGetDirect, 0), status::kInvalidRecordAddress);
}

TEST_P(EveryLayoutTest, ResetAndCloseEndEveryHandle) {
  Client a(*rm_), b(*rm_);
  MakePeople(a, {Person("A001", 1, "p")});
  ASSERT_EQ(b.Open(path_), 0);
  ASSERT_EQ(a.Close(), 0);
  EXPECT_EQ(a.Get(op::kGetFirst, 0), status::kFileNotOpen);
  EXPECT_EQ(a.Close(), status::kFileNotOpen);
  ASSERT_EQ(b.Get(op::kGetFirst, 0), 0);
  ASSERT_EQ(a.Open(path_), 0);
  uint16_t none = 0;
  ASSERT_EQ(rm_->Call(op::kReset, nullptr, nullptr, &none, nullptr, 0, 0), 0);
  EXPECT_EQ(a.Get(op::kGetFirst, 0), status::kFileNotOpen);
  EXPECT_EQ(b.Stat(), status::kFileNotOpen);
  // After Reset the file can be opened exclusively again.
  EXPECT_EQ(a.Open(path_, -4), 0);
  EXPECT_EQ(b.Open(path_), status::kFileInUse);
}

TEST_P(EveryLayoutTest, HandlesOfOneEngineShareLocksLikeProcesses) {
  Client a(*rm_), b(*rm_);
  MakePeople(a, {Person("A001", 1, "p"), Person("A002", 1, "q")});
  ASSERT_EQ(b.Open(path_), 0);
  ASSERT_EQ(a.Get(op::kGetEqual + op::kLockNoWait, 0, "A001"), 0);
  EXPECT_EQ(b.Get(op::kGetEqual + op::kLockNoWait, 0, "A001"), status::kRecordInUse);
  EXPECT_EQ(b.Get(op::kGetEqual + op::kLockWait, 0, "A001"), status::kRecordInUse);
  ASSERT_EQ(b.Get(op::kGetEqual, 0, "A001"), 0);  // a plain read is not refused
  EXPECT_EQ(b.Call(op::kDelete), status::kRecordInUse);
  ASSERT_EQ(a.Get(op::kGetNext, 0), 0);  // the next read ends the lock
  EXPECT_EQ(b.Get(op::kGetEqual + op::kLockNoWait, 0, "A001"), 0);
  EXPECT_EQ(a.Get(op::kGetEqual + op::kLockNoWait, 0, "A001"), status::kRecordInUse);
  ASSERT_EQ(b.Call(op::kUnlock), 0);
  EXPECT_EQ(a.Get(op::kGetEqual + op::kLockNoWait, 0, "A001"), 0);
  EXPECT_EQ(a.Call(op::kStat + op::kLockNoWait), status::kInvalidOperation);
  EXPECT_EQ(a.Get(op::kGetFirst + 300, 0), status::kInvalidOperation);
}

TEST_P(EveryLayoutTest, OwnerNameGuardsOpenAndIsNeverStoredInClear) {
  Client c(*rm_);
  MakePeople(c, {Person("A001", 1, "p")});
  c.SetData(std::string("S3cr\0", 5));
  ASSERT_EQ(c.Call(op::kSetOwner, 0), 0);
  ASSERT_EQ(c.Close(), 0);

  struct Case {
    std::string owner;
    int16_t status;
  };
  for (const Case& k :
       {Case{"", status::kInvalidOwner}, Case{"S3cq", status::kInvalidOwner}, Case{"S3cr", 0}}) {
    Client o(*rm_);
    EXPECT_EQ(o.Open(path_, 0, k.owner), k.status) << k.owner;
  }
  if (under_ == Under::kServer) {
    // What the server keeps of the file, the seal included, in hexadecimal.
    const auto kept =
        testing::OnServer("SELECT string_agg(t::text, '') FROM " + schema_->Name() + ".vur_file t");
    ASSERT_TRUE(kept);
    EXPECT_NE(kept->find("6172676f6e32"), std::string::npos)
        << "argon2: the seal is a password hash";
    EXPECT_EQ(kept->find("53336372"), std::string::npos) << "S3cr in hexadecimal";
    EXPECT_EQ(kept->find("S3cr"), std::string::npos);
  }
  for (const char* suffix : {"", "-wal", ".lck"}) {
    std::ifstream in(path_ + suffix, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(bytes.find("S3cr"), std::string::npos) << suffix;
  }
  ASSERT_EQ(c.Open(path_, 0, "S3cr"), 0);
  ASSERT_EQ(c.Call(op::kClearOwner), 0);
  ASSERT_EQ(c.Close(), 0);
  EXPECT_EQ(c.Open(path_, 0, "anything"), 0);
}

// A name is matched whole: one longer than the 8 bytes a name can have is
// refused, never cut to the name it starts with.
TEST_F(RecordManagerTest, LongerOwnerNamesAreRefusedNotCut) {
  Client c(*rm_);
  MakePeople(c, {Person("A001", 1, "p")});
  c.SetData(std::string("ABCDEFGH", 8));
  ASSERT_EQ(c.Call(op::kSetOwner, 0), 0);
  c.SetData(std::string("ABCDEFGHI\0", 10));
  EXPECT_EQ(c.Call(op::kSetOwner, 0), status::kInvalidOwner);
  ASSERT_EQ(c.Close(), 0);
  for (const std::string owner : {"ABCDEFGHI", "ABCDEFGHIJKL"}) {
    Client o(*rm_);
    EXPECT_EQ(o.Open(path_, 0, owner), status::kInvalidOwner) << owner;
  }
  EXPECT_EQ(c.Open(path_, 0, "ABCDEFGH"), 0);
}

// A file sealed by an earlier version: 16 bytes of salt and the SHA-256 of
// salt and "4711", computed apart from the code under test.
TEST_F(RecordManagerTest, OwnerNamesSealedByEarlierVersionsStillOpen) {
  std::string salt, hash;
  for (int i = 0x10; i < 0x20; ++i) salt += char(i);
  const char* hex = "c77177557a3f900b234ec37c36317cbcb1d3d51108d9e1687ad9efd1db287688";
  for (int i = 0; i < 64; i += 2) hash += char(std::stoi(std::string(hex + i, 2), nullptr, 16));
  ASSERT_TRUE(testing::WriteEarlierFile(path_, PeopleLayout(), {Person("A001", 1, "p")}));
  ASSERT_TRUE(testing::SealEarlierFile(path_, salt, hash));
  struct Case {
    std::string owner;
    int16_t status;
  };
  for (const Case& k :
       {Case{"", status::kInvalidOwner}, Case{"4712", status::kInvalidOwner}, Case{"4711", 0}}) {
    Client o(*rm_);
    EXPECT_EQ(o.Open(path_, 0, k.owner), k.status) << k.owner;
  }
}

// A walk goes on from where it is and sees what other handles wrote since
// its last step, ahead of it; what they wrote behind it stays behind.
TEST_P(EveryLayoutTest, WalkSeesWritesOfOtherHandlesMadeBetweenSteps) {
  Client c(*rm_), w(*rm_);
  MakePeople(c, {Person("A001", 1, "p"), Person("A005", 1, "q")});
  ASSERT_EQ(w.Open(path_), 0);
  ASSERT_EQ(c.Get(op::kGetFirst, 0), 0);
  ASSERT_EQ(w.Insert(Person("A003", 1, "r")), 0);
  ASSERT_EQ(w.Insert(Person("A000", 1, "s")), 0);
  ASSERT_EQ(c.Get(op::kGetNext, 0), 0);
  EXPECT_EQ(c.Data().substr(0, 4), "A003");
  ASSERT_EQ(w.Get(op::kGetEqual, 0, "A005"), 0);
  ASSERT_EQ(w.Call(op::kDelete), 0);
  ASSERT_EQ(w.Insert(Person("A004", 1, "t")), 0);
  std::vector<std::string> rest;
  int16_t st;
  while ((st = c.Get(op::kGetNext, 0)) == 0) rest.push_back(c.Data().substr(0, 4));
  EXPECT_EQ(st, status::kEndOfFile);
  EXPECT_EQ(rest, (std::vector<std::string>{"A004"}));
  ASSERT_EQ(w.Insert(Person("A009", 1, "u")), 0);
  ASSERT_EQ(c.Get(op::kGetNext, 0), 0) << "the end of the file moved on";
  EXPECT_EQ(c.Data().substr(0, 4), "A009");
}

// A handle left on a gone record's place (deleted, or inserted by a
// transaction since aborted) goes on from that value and position: another
// record of the same unique value stands before it when its position is lower
// (the record the abort restored) and after it when higher (one inserted
// since the delete).
TEST_P(EveryLayoutTest, StepsFromAGoneRecordsPlaceMeetItsValuesOtherRecord) {
  Client c(*rm_), w(*rm_);
  std::vector<std::string> records;
  for (char n = '1'; n <= '9'; ++n) records.push_back(Person(std::string("B00") + n, 1, "old"));
  MakePeople(c, records);
  ASSERT_EQ(w.Open(path_), 0);
  struct Case {
    const char* code;
    bool aborted;  // else deleted, and the value inserted again by another handle
    uint16_t step;
    std::string reached;
  };
  const Case cases[] = {
      {"B002", false, op::kGetNext, Person("B002", 9, "new")},
      {"B004", false, op::kGetPrevious, Person("B003", 1, "old")},
      {"B006", true, op::kGetPrevious, Person("B006", 1, "old")},
      {"B008", true, op::kGetNext, Person("B009", 1, "old")},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.code);
    if (t.aborted) {
      ASSERT_EQ(rm_->BeginTransaction(), 0);
    }
    ASSERT_EQ(c.Get(op::kGetEqual, 0, t.code), 0);
    ASSERT_EQ(c.Call(op::kDelete), 0);
    if (t.aborted) {
      ASSERT_EQ(c.Insert(Person(t.code, 9, "new")), 0);
      ASSERT_EQ(c.Update(Person(t.code, 8, "newer")), 0);
      ASSERT_EQ(rm_->AbortTransaction(), 0);
    } else {
      ASSERT_EQ(w.Insert(Person(t.code, 9, "new")), 0);
    }
    ASSERT_EQ(c.Get(t.step, 0), 0);
    EXPECT_EQ(c.Data(), t.reached);
  }
}

// A position names one record for good: once its record is deleted, no later
// record takes it, so a handle still placed there finds nothing rather than a
// stranger, also after the file was closed and opened again.
TEST_P(EveryLayoutTest, PositionsOfDeletedRecordsAreNeverGivenAgain) {
  Client c(*rm_), w(*rm_);
  MakePeople(c, {Person("A001", 1, "p"), Person("A002", 1, "q")});
  ASSERT_EQ(w.Open(path_), 0);
  ASSERT_EQ(c.Get(op::kGetEqual, 0, "A002"), 0);
  c.SetData(std::string(4, '\0'), 1536);
  ASSERT_EQ(c.Call(op::kGetPosition), 0);
  const std::string deleted = c.Data();
  ASSERT_EQ(w.Get(op::kGetEqual, 0, "A002"), 0);
  ASSERT_EQ(w.Call(op::kDelete), 0);
  ASSERT_EQ(w.Insert(Person("A009", 1, "r")), 0);
  w.SetData(std::string(4, '\0'), 1536);
  ASSERT_EQ(w.Call(op::kGetPosition), 0);
  EXPECT_NE(w.Data(), deleted);

  EXPECT_EQ(c.Update(Person("A002", 2, "q")), status::kConflict);
  EXPECT_EQ(c.Call(op::kDelete), status::kConflict);
  c.SetData(deleted, 1536);
  EXPECT_EQ(c.Call(op::kGetDirect, 0), status::kInvalidRecordAddress);
  ASSERT_EQ(w.Get(op::kGetEqual, 0, "A009"), 0);
  EXPECT_EQ(w.Data(), Person("A009", 1, "r"));

  // The last record deleted, the file closed: its position stays given.
  w.SetData(std::string(4, '\0'), 1536);
  ASSERT_EQ(w.Call(op::kGetPosition), 0);
  const std::string last = w.Data();
  ASSERT_EQ(w.Call(op::kDelete), 0);
  uint16_t none = 0;
  ASSERT_EQ(rm_->Call(op::kReset, nullptr, nullptr, &none, nullptr, 0, 0), 0);
  ASSERT_EQ(c.Open(path_), 0);
  ASSERT_EQ(c.Insert(Person("A010", 1, "s")), 0);
  c.SetData(std::string(4, '\0'), 1536);
  ASSERT_EQ(c.Call(op::kGetPosition), 0);
  EXPECT_GT(testing::GetU32(c.Data(), 0), testing::GetU32(last, 0));

  // Nor does a position given in a transaction that was then aborted.
  ASSERT_EQ(rm_->BeginTransaction(), 0);
  ASSERT_EQ(c.Insert(Person("A011", 1, "t")), 0);
  c.SetData(std::string(4, '\0'), 1536);
  ASSERT_EQ(c.Call(op::kGetPosition), 0);
  const std::string aborted = c.Data();
  ASSERT_EQ(rm_->AbortTransaction(), 0);
  ASSERT_EQ(c.Insert(Person("A012", 1, "u")), 0);
  c.SetData(std::string(4, '\0'), 1536);
  ASSERT_EQ(c.Call(op::kGetPosition), 0);
  EXPECT_GT(testing::GetU32(c.Data(), 0), testing::GetU32(aborted, 0));
}

TEST_P(EveryLayoutTest, TransactionsCommitAbortAndRefuseNesting) {
  Client c(*rm_);
  MakePeople(c, {Person("A001", 1, "p")});
  // Another engine is another user of the file, as another process would be.
  auto elsewhere = NewEngine();
  Client o(*elsewhere);
  ASSERT_EQ(o.Open(path_, -2), 0);
  // Each look of the other user in a snapshot of its own, as a report takes
  // one: a walk going on without pause would keep the state it first read.
  auto look = [&] {
    ReadSnapshot snapshot(*elsewhere);
    return Walk(o, 0);
  };

  EXPECT_EQ(rm_->EndTransaction(), status::kNoTransaction);
  EXPECT_EQ(rm_->AbortTransaction(), status::kNoTransaction);
  ASSERT_EQ(rm_->BeginTransaction(), 0);
  EXPECT_EQ(rm_->BeginTransaction(), status::kTransactionActive) << "the first one goes on";
  ASSERT_EQ(c.Insert(Person("A002", 2, "q")), 0);
  ASSERT_EQ(c.Get(op::kGetEqual, 0, "A001"), 0);
  ASSERT_EQ(c.Update(Person("A001", 5, "p")), 0);
  // Every handle of this engine reads the transaction's writes; others do not.
  Client w(*rm_);
  ASSERT_EQ(w.Open(path_), 0);
  EXPECT_EQ(Walk(w, 0), (std::vector<std::string>{"A001", "A002"}));
  ASSERT_EQ(w.Get(op::kGetEqual, 1, Group(5)), 0);
  EXPECT_EQ(look(), (std::vector<std::string>{"A001"}));
  EXPECT_EQ(o.Get(op::kGetEqual, 1, Group(5)), status::kKeyNotFound);
  // Record locks work inside as outside.
  ASSERT_EQ(c.Get(op::kGetEqual + op::kLockNoWait, 0, "A002"), 0);
  EXPECT_EQ(w.Get(op::kGetEqual + op::kLockNoWait, 0, "A002"), status::kRecordInUse);
  ASSERT_EQ(rm_->EndTransaction(), 0);
  EXPECT_EQ(look(), (std::vector<std::string>{"A001", "A002"}));
  ASSERT_EQ(o.Get(op::kGetEqual, 1, Group(5)), 0);

  // Aborted: nothing of it stays, for this engine's walks either.
  ASSERT_EQ(c.Get(op::kGetFirst, 0), 0);
  ASSERT_EQ(rm_->BeginTransaction(), 0);
  ASSERT_EQ(c.Insert(Person("A000", 3, "r"), -1), 0);
  ASSERT_EQ(w.Get(op::kGetEqual, 0, "A002"), 0);
  ASSERT_EQ(w.Call(op::kDelete), 0);
  ASSERT_EQ(rm_->AbortTransaction(), 0);
  ASSERT_EQ(c.Get(op::kGetNext, 0), 0);
  EXPECT_EQ(c.Data().substr(0, 4), "A002");
  EXPECT_EQ(Walk(c, 0), (std::vector<std::string>{"A001", "A002"}));
  EXPECT_EQ(look(), (std::vector<std::string>{"A001", "A002"}));

  // A transaction for a scope is aborted unless ended.
  {
    Transaction t(*rm_);
    ASSERT_EQ(t.Status(), 0);
    ASSERT_EQ(c.Insert(Person("A004", 4, "s")), 0);
  }
  EXPECT_EQ(look(), (std::vector<std::string>{"A001", "A002"}));
  {
    Transaction t(*rm_);
    ASSERT_EQ(c.Insert(Person("A004", 4, "s")), 0);
    EXPECT_EQ(Transaction(*rm_).Status(), status::kTransactionActive);
    EXPECT_EQ(t.End(), 0);
  }
  EXPECT_EQ(look(), (std::vector<std::string>{"A001", "A002", "A004"}));
}

// A transaction covers every file it writes, also files closed before its
// end; Reset aborts it.
TEST_P(EveryStoreTest, ATransactionCoversEveryFileItWrites) {
  const std::string second = folder_.File("Second.dat");
  Client a(*rm_), b(*rm_);
  MakePeople(a, {});
  ASSERT_EQ(b.Create(second, PeopleLayout()), 0);
  ASSERT_EQ(b.Open(second), 0);
  auto elsewhere = NewEngine();
  auto countIn = [&](const std::string& path) {
    Client o(*elsewhere);
    EXPECT_EQ(o.Open(path, -2), 0);
    int n = 0;
    for (int16_t st = o.Get(op::kGetFirst, 0); st == 0; st = o.Get(op::kGetNext, 0)) ++n;
    o.Close();
    return n;
  };

  ASSERT_EQ(rm_->BeginTransaction(), 0);
  ASSERT_EQ(a.Insert(Person("A001", 1, "p")), 0);
  ASSERT_EQ(b.Insert(Person("B001", 1, "q")), 0);
  ASSERT_EQ(a.Close(), 0);
  ASSERT_EQ(b.Close(), 0);
  EXPECT_EQ(a.Create(path_, PeopleLayout(), 0), status::kFileInUse) << "still open for the end";
  EXPECT_EQ(countIn(path_) + countIn(second), 0);
  ASSERT_EQ(rm_->EndTransaction(), 0);
  EXPECT_EQ(countIn(path_), 1);
  EXPECT_EQ(countIn(second), 1);

  ASSERT_EQ(a.Open(path_), 0);
  ASSERT_EQ(b.Open(second), 0);
  ASSERT_EQ(rm_->BeginTransaction(), 0);
  ASSERT_EQ(a.Insert(Person("A002", 1, "p")), 0);
  ASSERT_EQ(b.Insert(Person("B002", 1, "q")), 0);
  ASSERT_EQ(b.Close(), 0);
  uint16_t none = 0;
  ASSERT_EQ(rm_->Call(op::kReset, nullptr, nullptr, &none, nullptr, 0, 0), 0);
  EXPECT_EQ(rm_->EndTransaction(), status::kNoTransaction);
  EXPECT_EQ(countIn(path_), 1);
  EXPECT_EQ(countIn(second), 1);
}

// A file opened exclusively, written in a transaction and closed stays open
// for the transaction's end, but no longer exclusively: this process opens
// it again as it would any file of its own.
TEST_P(EveryStoreTest, AnExclusiveFileClosedInsideATransactionOpensAgain) {
  Client c(*rm_), w(*rm_);
  MakePeople(c, {Person("A001", 1, "p")});
  ASSERT_EQ(c.Close(), 0);
  ASSERT_EQ(c.Open(path_, -4), 0);
  ASSERT_EQ(rm_->BeginTransaction(), 0);
  ASSERT_EQ(c.Insert(Person("A002", 1, "q")), 0);
  EXPECT_EQ(w.Open(path_), status::kFileInUse) << "the exclusive handle is open";
  ASSERT_EQ(c.Close(), 0);
  EXPECT_EQ(c.Open(path_, -4), status::kFileInUse) << "still open for the end";
  ASSERT_EQ(c.Open(path_), 0);
  EXPECT_EQ(Walk(c, 0), (std::vector<std::string>{"A001", "A002"}));
  ASSERT_EQ(rm_->AbortTransaction(), 0);
  EXPECT_EQ(Walk(c, 0), (std::vector<std::string>{"A001"}));
}

// A file of the earlier layout is read in place while it cannot be
// converted (opened read-only, or held by another user) and converted at the
// first open that may write it and has it alone.
TEST_F(RecordManagerTest, EarlierFilesAreConvertedWhenOpenedAlone) {
  const std::vector<std::string> people = {Person("C003", 1, "carl"), Person("A001", 2, "anna"),
                                           Person("B002", 1, "bob")};
  for (const testing::EarlierMark& mark : {testing::kFirstMark, testing::kSecondMark}) {
    SCOPED_TRACE(mark.mark);
    // No copy of the last round's file in the folder's database either.
    for (const std::string& file : {path_, folder_.File("Fitxers.db")})
      for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file + suffix);
    ASSERT_TRUE(testing::WriteEarlierFile(path_, PeopleLayout(), people, mark));
    auto elsewhere = NewRecordManager();
    Client holder(*elsewhere), c(*rm_);
    ASSERT_EQ(c.Open(path_, -2), 0);
    EXPECT_EQ(rm_->LayoutOf(c.Block().data()), StoredLayout::kEarlier);
    ASSERT_EQ(c.Close(), 0);
    ASSERT_EQ(holder.Open(path_, -2), 0);
    ASSERT_EQ(c.Open(path_), 0);
    EXPECT_EQ(rm_->LayoutOf(c.Block().data()), StoredLayout::kEarlier);
    EXPECT_EQ(Walk(c, 0), (std::vector<std::string>{"A001", "B002", "C003"}));
    ASSERT_EQ(c.Close(), 0);
    ASSERT_EQ(holder.Close(), 0);

    ASSERT_EQ(c.Open(path_), 0);
    EXPECT_EQ(rm_->LayoutOf(c.Block().data()), StoredLayout::kClustered);
    EXPECT_EQ(Walk(c, 0), (std::vector<std::string>{"A001", "B002", "C003"}));
    EXPECT_EQ(Walk(c, 1), (std::vector<std::string>{"C003", "B002", "A001"}));
    EXPECT_EQ(Walk(c, 2), (std::vector<std::string>{"A001", "B002", "C003"}));
    ASSERT_EQ(c.Get(op::kGetEqual, 0, "B002"), 0);
    EXPECT_EQ(c.Data(), people[2]);
    ASSERT_EQ(c.Stat(), 0);
    EXPECT_EQ(testing::GetU32(c.Data(), 6), 3u);
    ASSERT_EQ(c.Insert(Person("D004", 1, "dan")), 0);
    ASSERT_EQ(c.Close(), 0);
    // Converted once: the next user finds the clustered layout.
    ASSERT_EQ(holder.Open(path_, -2), 0);
    EXPECT_EQ(elsewhere->LayoutOf(holder.Block().data()), StoredLayout::kClustered);
    EXPECT_EQ(Walk(holder, 0), (std::vector<std::string>{"A001", "B002", "C003", "D004"}));
  }
}

TEST_F(RecordManagerTest, EntryPointServesTheProcess) {
  Client setup(*rm_);
  ASSERT_EQ(setup.Create(path_, PeopleLayout()), 0);
  std::array<char, 128> block{};
  std::array<char, 1536> data{};
  std::array<char, 256> key{};
  std::copy(path_.begin(), path_.end(), key.begin());
  uint16_t length = 0;
  ASSERT_EQ(BTRCALL(op::kOpen, block.data(), data.data(), &length, key.data(),
                    static_cast<uint8_t>(path_.size()), 0),
            0);
  const std::string r = Person("A001", 1, "p");
  std::copy(r.begin(), r.end(), data.begin());
  length = kRecordLength;
  ASSERT_EQ(BTRCALL(op::kInsert, block.data(), data.data(), &length, key.data(), 255, 0), 0);
  length = 1536;
  ASSERT_EQ(BTRCALL(op::kGetFirst, block.data(), data.data(), &length, key.data(), 255, 0), 0);
  EXPECT_EQ(std::string(data.data(), length), r);
  length = 0;
  EXPECT_EQ(BTRCALL(op::kReset, nullptr, nullptr, &length, nullptr, 0, 0), 0);
  EXPECT_EQ(BTRCALL(op::kGetFirst, block.data(), data.data(), &length, key.data(), 255, 0),
            status::kFileNotOpen);
  EXPECT_EQ(BTRCALL(99, block.data(), data.data(), &length, key.data(), 255, 0),
            status::kInvalidOperation);
}

}  // namespace
}  // namespace vur
