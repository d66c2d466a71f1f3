// Data files damaged in the store, on a full disk or on a read-only one: the
// engine answers a status that names the cause and never returns a damaged
// record as good.
#include <sqlite3.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "recman/record_manager.h"
#include "tests/recman/recman_test_support.h"
#include "tests/support/scratch_mount.h"

namespace vur {
namespace {

using testing::Client;
using testing::Layout;
using testing::TempFolder;

constexpr uint16_t kRecordLength = 40;
constexpr int kRecords = 20;

// code (key 0: 4 bytes, unique), group (key 1: 2-byte binary, duplicates),
// name (key 2: 10 bytes through the table, duplicates).
std::string PeopleLayout() {
  static const auto table = testing::UpperTable();
  return Layout(kRecordLength, {{{1, 4}}, {{5, 2, 0x0005}}, {{7, 10, 0x0021}}}, &table);
}

// A001..A020, all in group 1, named so that names sort as codes do.
std::string Person(int i) {
  char code[8];
  std::snprintf(code, sizeof code, "A%03d", i);
  std::string r(kRecordLength, '.');
  r.replace(0, 4, code);
  r[4] = 1;
  r[5] = 0;
  r.replace(6, 10, "name" + std::string(code) + "  ");
  return r;
}

std::string Code(int i) {
  return Person(i).substr(0, 4);
}

// Makes the file with its records and closes it, so everything is in the
// database file itself.
void MakePeople(const std::string& path) {
  auto rm = NewRecordManager();
  Client c(*rm);
  ASSERT_EQ(c.Create(path, PeopleLayout()), 0);
  ASSERT_EQ(c.Open(path), 0);
  ASSERT_EQ(rm->BeginTransaction(), 0);
  for (int i = 1; i <= kRecords; ++i) ASSERT_EQ(c.Insert(Person(i)), 0);
  ASSERT_EQ(rm->EndTransaction(), 0);
}

// Runs SQL on the file with SQLite itself, as a user with the sqlite3 tool
// would.
void Sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

struct WalkResult {
  std::vector<std::string> codes;
  int16_t status = 0;
};

WalkResult Walk(Client& c, int8_t key, bool backwards = false) {
  WalkResult w;
  w.status = c.Get(backwards ? op::kGetLast : op::kGetFirst, key);
  while (w.status == 0) {
    w.codes.push_back(c.Data().substr(0, 4));
    w.status = c.Get(backwards ? op::kGetPrevious : op::kGetNext, key);
  }
  return w;
}

std::vector<std::string> Codes(int from, int to) {
  std::vector<std::string> codes;
  for (int i = from; from <= to ? i <= to : i >= to; i += from <= to ? 1 : -1)
    codes.push_back(Code(i));
  return codes;
}

// Damage to one record, each found by the reads that meet it: they answer 2,
// and the reads that do not meet it go on as before.
TEST(DamagedFilesTest, ADamagedRecordIsAnIoErrorForTheReadsThatMeetIt) {
  // Every read checks the record against all its keys, so whichever key a
  // walk follows, it stops at the damaged record.
  struct Case {
    const char* what;
    std::string sql;  // on record A010, at position 10
  };
  const Case cases[] = {
      {"shortened record", "UPDATE vur_record SET data = substr(data, 1, 10) WHERE pos = 10"},
      {"record longer than laid out",
       "UPDATE vur_record SET data = CAST(data || 'xx' AS BLOB) WHERE pos = 10"},
      // The table allowed NULL records once its NOT NULL was taken away.
      {"missing record",
       "PRAGMA writable_schema = ON;"
       "UPDATE sqlite_schema SET sql = replace(sql, 'data BLOB NOT NULL', 'data BLOB')"
       " WHERE name = 'vur_record';"
       "PRAGMA writable_schema = OFF;"},
      {"record bytes disagree with key 0",
       "UPDATE vur_record SET data = CAST('B' || substr(data, 2) AS BLOB) WHERE pos = 10"},
      {"key 2 column disagrees with the record",
       "UPDATE vur_record SET k2 = CAST(k2 || 'X' AS BLOB) WHERE pos = 10"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempFolder folder;
    const std::string path = folder.File("People.dat");
    MakePeople(path);
    Sql(path, k.sql);
    if (std::string(k.what) == "missing record")
      Sql(path, "UPDATE vur_record SET data = NULL WHERE pos = 10");
    auto rm = NewRecordManager();
    Client c(*rm);
    ASSERT_EQ(c.Open(path), 0);

    for (int8_t key : {0, 1, 2}) {
      const WalkResult forward = Walk(c, key), backward = Walk(c, key, true);
      EXPECT_EQ(forward.codes, Codes(1, 9)) << "key " << int{key};
      EXPECT_EQ(forward.status, status::kIoError) << "key " << int{key};
      EXPECT_EQ(backward.codes, Codes(20, 11)) << "key " << int{key};
      EXPECT_EQ(backward.status, status::kIoError) << "key " << int{key};
    }
    EXPECT_EQ(c.Get(op::kGetEqual, 0, "A010"), status::kIoError);
    // A direct read checks the record against every key.
    c.SetData(std::string("\x0a\0\0\0", 4), 1536);
    c.SetKey("", 0);
    EXPECT_EQ(c.Call(op::kGetDirect, 0), status::kIoError);
    // The rest of the file stays readable.
    ASSERT_EQ(c.Get(op::kGetEqual, 0, "A011"), 0);
    EXPECT_EQ(c.Data(), Person(11));
    ASSERT_EQ(c.Get(op::kGetNext, 0), 0);
    EXPECT_EQ(c.Data(), Person(12));
  }
}

// Damage to the file itself: whatever the engine answers, a record it
// returns is one of the file's records, the damage is reported as 2 by some
// read and never as "not a data file" once the file opened.
TEST(DamagedFilesTest, DamagedPagesAreIoErrorsNeverWrongRecords) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> damage;
  };
  auto overwrite = [](double from, double to) {
    return [from, to](const std::string& path) {
      const auto size = std::filesystem::file_size(path);
      std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
      const auto start = static_cast<std::streamoff>(size * from);
      f.seekp(start);
      const std::string junk(static_cast<std::size_t>(size * to) - start, '\xAA');
      f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    };
  };
  const Case cases[] = {
      {"overwritten last pages", overwrite(0.6, 1.0)},
      {"overwritten middle pages", overwrite(0.3, 0.7)},
      {"truncated file",
       [](const std::string& path) {
         std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
       }},
  };
  std::set<std::string> good;
  for (int i = 1; i <= kRecords; ++i) good.insert(Person(i));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempFolder folder;
    const std::string path = folder.File("People.dat");
    MakePeople(path);
    k.damage(path);
    auto rm = NewRecordManager();
    Client c(*rm);
    const int16_t opened = c.Open(path);
    EXPECT_TRUE(opened == 0 || opened == status::kIoError) << opened;
    if (opened != 0) continue;
    std::set<int16_t> ends;
    for (int8_t key = 0; key < 3; ++key) {
      for (bool backwards : {false, true}) {
        int16_t st = c.Get(backwards ? op::kGetLast : op::kGetFirst, key);
        for (int n = 0; st == 0 && n <= kRecords; ++n) {
          EXPECT_EQ(good.count(c.Data()), 1u) << "key " << int{key};
          st = c.Get(backwards ? op::kGetPrevious : op::kGetNext, key);
        }
        ends.insert(st);
      }
    }
    for (uint32_t position = 1; position <= kRecords; ++position) {
      c.SetData(std::string(reinterpret_cast<const char*>(&position), 4), 1536);
      const int16_t st = c.Call(op::kGetDirect, 0);
      if (st == 0) {
        EXPECT_EQ(good.count(c.Data()), 1u);
      }
      ends.insert(st);
    }
    EXPECT_TRUE(ends.count(status::kIoError)) << "the damage is reported";
    EXPECT_FALSE(ends.count(status::kNotARecordManagerFile));
  }
}

// A full disk is 18, for writes and for creating a file; a healthy file on
// it is never called foreign, and nothing written before is lost.
// A damaged creation layout that still reads as one, here a key fewer, is
// not taken for the file's own: the file answers 2 at its open.
TEST(DamagedFilesTest, ALayoutThatNoLongerFitsItsRecordsIsAnIoError) {
  TempFolder folder("layout");
  const std::string path = folder.File("People.dat");
  MakePeople(path);
  const std::string fewer = Layout(kRecordLength, {{{1, 4}}, {{5, 2, 0x0005}}});
  std::string hex;
  for (unsigned char b : fewer) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  Sql(path, "UPDATE vur_file SET layout = X'" + hex + "'");
  auto rm = NewRecordManager();
  Client c(*rm);
  EXPECT_EQ(c.Open(path), status::kIoError);
}

TEST(DamagedFilesTest, AFullDiskIsToldFromAForeignFile) {
  testing::ScratchMount mount(1024);
  VUR_REQUIRE_MOUNT(mount);
  const std::string path = mount.File("People.dat");
  MakePeople(path);
  auto rm = NewRecordManager();
  Client c(*rm), other(*rm);
  ASSERT_EQ(c.Open(path), 0);
  mount.Fill();
  int16_t st = 0;
  for (int i = 21; i < 2000 && st == 0; ++i) st = c.Insert(Person(i));
  EXPECT_EQ(st, status::kDiskFull);
  EXPECT_EQ(other.Create(mount.File("Other.dat"), PeopleLayout()), status::kDiskFull);
  ASSERT_EQ(c.Close(), 0);
  // Opening needs a little room for SQLite's shared memory file: with none
  // left (the log given back at the close is taken too), the file is still a
  // data file, on a full disk.
  mount.Fill();
  EXPECT_EQ(c.Open(path, -2), status::kDiskFull);
  EXPECT_EQ(c.Open(path), status::kDiskFull);
  std::filesystem::remove(mount.File(".filler"));
  ASSERT_EQ(c.Open(path, -2), 0);
  EXPECT_EQ(Walk(c, 0).codes.size(), std::size_t{kRecords});
}

TEST(DamagedFilesTest, AReadOnlyFileIsReadOnlyNeverForeign) {
  testing::ScratchMount mount(1024);
  VUR_REQUIRE_MOUNT(mount);
  const std::string path = mount.File("People.dat");
  MakePeople(path);
  ASSERT_TRUE(mount.MakeReadOnly());
  auto rm = NewRecordManager();
  Client c(*rm);
  EXPECT_EQ(c.Open(path), status::kAccessDenied);
  EXPECT_EQ(c.Create(mount.File("Other.dat"), PeopleLayout()), status::kCreateIoError);
  ASSERT_EQ(c.Open(path, -2), 0);
  EXPECT_EQ(Walk(c, 0).codes, Codes(1, 20));
  EXPECT_EQ(Walk(c, 2).codes, Codes(1, 20));
  EXPECT_EQ(c.Insert(Person(21)), status::kAccessDenied);
}

}  // namespace
}  // namespace vur
