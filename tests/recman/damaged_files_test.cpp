// Data files damaged in the store, on a full disk or on a read-only one: the
// engine answers a status that names the cause, never returns a damaged
// record as good and never lets a record go missing without a word.
#include <sqlite3.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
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
// folder's database file itself.
void MakePeople(const std::string& path, int records = kRecords) {
  auto rm = NewRecordManager();
  Client c(*rm);
  ASSERT_EQ(c.Create(path, PeopleLayout()), 0);
  ASSERT_EQ(c.Open(path), 0);
  ASSERT_EQ(rm->BeginTransaction(), 0);
  for (int i = 1; i <= records; ++i) ASSERT_EQ(c.Insert(Person(i)), 0);
  ASSERT_EQ(rm->EndTransaction(), 0);
}

// The database holding the files of path's folder.
std::string DatabaseOf(const std::string& path) {
  return (std::filesystem::path(path).parent_path() / "Fitxers.db").string();
}

// Runs SQL on the file's database with SQLite itself, as a user with the
// sqlite3 tool would; the file's table is "People.dat".
void Sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(DatabaseOf(path).c_str(), &db), SQLITE_OK);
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
  // Every read checks the record's length and check and the form of the key
  // it follows, so whichever key a walk follows, it stops at a damaged
  // record; a key column of its own disagreeing is met by the walks of that
  // key (the record the others return is whole), and by a direct read,
  // which checks every key.
  struct Case {
    const char* what;
    std::string sql;   // on record A010, at position 10
    int onlyKey = -1;  // the one key whose reads meet the damage
  };
  const std::string at10 = " WHERE pos = 10";
  const Case cases[] = {
      {"shortened record", "UPDATE \"People.dat\" SET data = substr(data, 1, 10)" + at10},
      {"record longer than laid out",
       "UPDATE \"People.dat\" SET data = CAST(data || 'xx' AS BLOB)" + at10},
      // The table allowed NULL records once its NOT NULL was taken away.
      {"missing record",
       "PRAGMA writable_schema = ON;"
       "UPDATE sqlite_schema SET sql = replace(sql, 'data BLOB NOT NULL', 'data BLOB')"
       " WHERE name = 'People.dat';"
       "PRAGMA writable_schema = OFF;"},
      {"record bytes disagree with key 0",
       "UPDATE \"People.dat\" SET data = CAST('B' || substr(data, 2) AS BLOB)" + at10},
      {"key 2 column disagrees with the record",
       "UPDATE \"People.dat\" SET k2 = CAST(k2 || 'X' AS BLOB)" + at10, 2},
      // Outside every key: only the record's check tells.
      {"one byte changed inside the record",
       "UPDATE \"People.dat\" SET data = CAST(substr(data, 1, 30) || 'Z' || substr(data, 32) AS "
       "BLOB)" +
           at10},
      {"the record's check changed", "UPDATE \"People.dat\" SET sum = sum + 1" + at10},
      {"the record's check missing",
       "PRAGMA writable_schema = ON;"
       "UPDATE sqlite_schema SET sql = replace(sql, 'sum INTEGER NOT NULL', 'sum INTEGER')"
       " WHERE name = 'People.dat';"
       "PRAGMA writable_schema = OFF;"},
      // A record moved to another position keeps bytes and keys whole.
      {"the record moved to another position", "UPDATE \"People.dat\" SET pos = 999" + at10},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempFolder folder;
    const std::string path = folder.File("People.dat");
    MakePeople(path);
    Sql(path, k.sql);
    if (std::string(k.what) == "missing record")
      Sql(path, "UPDATE \"People.dat\" SET data = NULL" + at10);
    if (std::string(k.what) == "the record's check missing")
      Sql(path, "UPDATE \"People.dat\" SET sum = NULL" + at10);
    auto rm = NewRecordManager();
    Client c(*rm);
    ASSERT_EQ(c.Open(path), 0);

    const bool moved = std::string(k.what).find("position") != std::string::npos;
    if (moved) {
      // Key 1's equal values go by position: the moved record comes last.
      const WalkResult forward = Walk(c, 1), backward = Walk(c, 1, true);
      std::vector<std::string> others = Codes(1, 9);
      for (const std::string& code : Codes(11, 20)) others.push_back(code);
      EXPECT_EQ(forward.codes, others);
      EXPECT_EQ(forward.status, status::kIoError);
      EXPECT_EQ(backward.codes, std::vector<std::string>{});
      EXPECT_EQ(backward.status, status::kIoError);
    }
    for (int8_t key : {0, 1, 2}) {
      if (moved && key == 1) continue;
      const WalkResult forward = Walk(c, key), backward = Walk(c, key, true);
      if (k.onlyKey >= 0 && key != k.onlyKey) {
        EXPECT_EQ(forward.codes.size(), 20U) << "key " << int{key};
        EXPECT_EQ(forward.status, status::kEndOfFile) << "key " << int{key};
        continue;
      }
      EXPECT_EQ(forward.codes, Codes(1, 9)) << "key " << int{key};
      EXPECT_EQ(forward.status, status::kIoError) << "key " << int{key};
      EXPECT_EQ(backward.codes, Codes(20, 11)) << "key " << int{key};
      EXPECT_EQ(backward.status, status::kIoError) << "key " << int{key};
    }
    EXPECT_EQ(c.Get(op::kGetEqual, 0, "A010"), k.onlyKey > 0 ? 0 : status::kIoError);
    // A direct read checks the record against every key.
    const std::string position =
        moved ? std::string("\xe7\x03\0\0", 4) : std::string("\x0a\0\0\0", 4);
    c.SetData(position, 1536);
    c.SetKey("", 0);
    EXPECT_EQ(c.Call(op::kGetDirect, 0), status::kIoError);
    // The rest of the file stays readable.
    ASSERT_EQ(c.Get(op::kGetEqual, 0, "A011"), 0);
    EXPECT_EQ(c.Data(), Person(11));
    ASSERT_EQ(c.Get(op::kGetNext, 0), 0);
    EXPECT_EQ(c.Data(), Person(12));
  }
}

// The file's database damaged under it, at the level of its pages: whatever
// the engine answers, a record it returns is one of the file's records in
// its place, and no record goes missing without a word: a walk that reaches
// the end of the file has met every record, and a record sought by its key
// or position is found or the read answers 2. A misprint is any other
// answer: a wrong record, or the end of the file or "not found" while the
// record is there.
class DamagedPages {
 public:
  static constexpr int kPeople = 400;  // a few pages per b-tree
  static constexpr std::size_t kPage = 4096;

  DamagedPages() {
    const std::string path = healthy_.File("People.dat");
    MakePeople(path, kPeople);
    std::ifstream in(DatabaseOf(path), std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), {});
    for (int i = 1; i <= kPeople; ++i) good_.insert(Person(i));
  }
  const std::string& Bytes() const { return bytes_; }

  // Opens the damaged database in a folder of its own (its verified state
  // goes with the folder) and reads everything every way; the misprints
  // found, described.
  std::vector<std::string> Misprints(const std::string& damaged) const {
    TempFolder folder("damaged");
    {
      std::ofstream out(folder.File("Fitxers.db"), std::ios::binary);
      out.write(damaged.data(), std::streamsize(damaged.size()));
    }
    std::vector<std::string> found;
    auto rm = NewRecordManager();
    Client c(*rm);
    const int16_t opened = c.Open(folder.File("People.dat"));
    if (opened != 0) {
      if (opened != status::kIoError) found.push_back("open answered " + std::to_string(opened));
      return found;
    }
    for (int8_t key = 0; key < 3; ++key) {
      for (bool backwards : {false, true}) {
        int16_t st = c.Get(backwards ? op::kGetLast : op::kGetFirst, key);
        int n = 0;
        for (; st == 0 && n <= kPeople; ++n) {
          if (!good_.count(c.Data())) found.emplace_back("a walk returned a wrong record");
          st = c.Get(backwards ? op::kGetPrevious : op::kGetNext, key);
        }
        if (st == status::kEndOfFile && n != kPeople)
          found.push_back("a walk by key " + std::to_string(key) + " ended after " +
                          std::to_string(n) + " records");
        else if (st != status::kEndOfFile && st != status::kIoError)
          found.push_back("a walk ended with " + std::to_string(st));
      }
    }
    for (int i = 1; i <= kPeople; i += 7) {
      const int16_t st = c.Get(op::kGetEqual, 0, Code(i));
      if (st == 0 && c.Data() != Person(i)) found.emplace_back("get equal returned another record");
      if (st != 0 && st != status::kIoError)
        found.push_back("get equal of a record there answered " + std::to_string(st));
      const uint32_t position = static_cast<uint32_t>(i);
      c.SetData(std::string(reinterpret_cast<const char*>(&position), 4), 1536);
      c.SetKey("", 0);
      const int16_t direct = c.Call(op::kGetDirect, 0);
      if (direct == 0 && c.Data() != Person(i)) found.emplace_back("get direct returned another");
      if (direct != 0 && direct != status::kIoError)
        found.push_back("get direct of a record there answered " + std::to_string(direct));
    }
    return found;
  }

  static void Overwrite(std::string& bytes, std::size_t at, std::size_t n, char with) {
    for (std::size_t i = at; i < std::min(bytes.size(), at + n); ++i) bytes[i] = with;
  }
  static void SwapPages(std::string& bytes, std::size_t a, std::size_t b) {
    std::swap_ranges(bytes.begin() + std::ptrdiff_t(a * kPage),
                     bytes.begin() + std::ptrdiff_t((a + 1) * kPage),
                     bytes.begin() + std::ptrdiff_t(b * kPage));
  }
  std::size_t Pages() const { return bytes_.size() / kPage; }
  // Pages of the file's table and indexes that hold rows: b-tree leaves.
  std::vector<std::size_t> Leaves() const {
    std::vector<std::size_t> leaves;
    for (std::size_t p = 1; p < Pages(); ++p)
      if (bytes_[p * kPage] == 0x0a || bytes_[p * kPage] == 0x0d) leaves.push_back(p);
    return leaves;
  }

 private:
  TempFolder healthy_{"healthy"};
  std::string bytes_;
  std::set<std::string> good_;
};

TEST(DamagedFilesTest, DamagedPagesNeverMisprint) {
  const DamagedPages pages;
  const std::string& healthy = pages.Bytes();
  const std::vector<std::size_t> leaves = pages.Leaves();
  ASSERT_GE(leaves.size(), 8u);
  const std::size_t size = healthy.size(), page = DamagedPages::kPage;
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"overwritten last pages",
       [&](std::string& b) { DamagedPages::Overwrite(b, size * 6 / 10, size, '\xAA'); }},
      {"overwritten middle pages",
       [&](std::string& b) { DamagedPages::Overwrite(b, size * 3 / 10, size * 4 / 10, '\xAA'); }},
      {"truncated file", [&](std::string& b) { b.resize(size / 2); }},
      {"a zeroed leaf page",
       [&](std::string& b) { DamagedPages::Overwrite(b, leaves[3] * page, page, '\0'); }},
      {"two leaf pages of one tree swapped",
       [&](std::string& b) { DamagedPages::SwapPages(b, leaves[2], leaves[4]); }},
      {"neighbouring leaf pages swapped",
       [&](std::string& b) { DamagedPages::SwapPages(b, leaves[5], leaves[6]); }},
      {"one byte changed in the middle of a leaf",
       [&](std::string& b) { b[leaves[1] * page + page / 2] ^= 0x01; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::string damaged = healthy;
    k.damage(damaged);
    EXPECT_EQ(pages.Misprints(damaged), std::vector<std::string>{});
  }
}

// Random damages, seeded: bytes overwritten, pages zeroed or swapped, the
// file cut short. None may misprint.
TEST(DamagedFilesTest, RandomDamagesNeverMisprint) {
  const DamagedPages pages;
  const std::string& healthy = pages.Bytes();
  std::mt19937 random(20);
  auto below = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  const std::size_t page = DamagedPages::kPage, count = pages.Pages();
  constexpr int kDamages = 60;
  int misprinted = 0;
  for (int n = 0; n < kDamages; ++n) {
    std::string damaged = healthy;
    std::string what;
    switch (below(5)) {
      case 0: {
        const std::size_t at = below(damaged.size()), length = 1 + below(64);
        DamagedPages::Overwrite(damaged, at, length, char(below(256)));
        what = "overwritten at " + std::to_string(at);
        break;
      }
      case 1: {
        const std::size_t p = 1 + below(count - 1);
        DamagedPages::Overwrite(damaged, p * page, page, '\0');
        what = "page " + std::to_string(p) + " zeroed";
        break;
      }
      case 2: {
        const std::size_t a = 1 + below(count - 1), b = 1 + below(count - 1);
        DamagedPages::SwapPages(damaged, a, b);
        what = "pages " + std::to_string(a) + " and " + std::to_string(b) + " swapped";
        break;
      }
      case 3: {
        const std::size_t at = below(damaged.size());
        damaged.resize(at);
        what = "cut at " + std::to_string(at);
        break;
      }
      default: {
        const std::size_t at = below(damaged.size());
        damaged[at] = char(damaged[at] ^ (1 << below(8)));
        what = "bit flipped at " + std::to_string(at);
        break;
      }
    }
    const std::vector<std::string> found = pages.Misprints(damaged);
    if (!found.empty()) ++misprinted;
    EXPECT_EQ(found, std::vector<std::string>{}) << what;
  }
  std::printf("random damages: %d, misprinted: %d\n", kDamages, misprinted);
}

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

// A full disk is 18, for writes and for creating a file; a healthy file on
// it is never called foreign, and nothing written before is lost.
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
  // The log and its shared memory file stay at the close, so with no room
  // left at all (the log's room given back at the close is taken too) the
  // file still opens and reads whole.
  mount.Fill();
  ASSERT_EQ(c.Open(path, -2), 0);
  EXPECT_EQ(Walk(c, 0).codes.size(), std::size_t{kRecords});
  ASSERT_EQ(c.Close(), 0);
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
  Client c(*rm), normal(*rm);
  EXPECT_EQ(c.Create(mount.File("Other.dat"), PeopleLayout()), status::kCreateIoError);
  ASSERT_EQ(c.Open(path, -2), 0);
  EXPECT_EQ(Walk(c, 0).codes, Codes(1, 20));
  EXPECT_EQ(Walk(c, 2).codes, Codes(1, 20));
  EXPECT_EQ(c.Insert(Person(21)), status::kAccessDenied);
  // An open that may write reads all the same; its writes answer 46.
  ASSERT_EQ(normal.Open(path), 0);
  EXPECT_EQ(Walk(normal, 0).codes, Codes(1, 20));
  EXPECT_EQ(normal.Insert(Person(21)), status::kAccessDenied);
  ASSERT_EQ(normal.Get(op::kGetEqual, 0, "A003"), 0);
  EXPECT_EQ(normal.Update(Person(3)), status::kAccessDenied);
  EXPECT_EQ(normal.Call(op::kDelete), status::kAccessDenied);
}

}  // namespace
}  // namespace vur
