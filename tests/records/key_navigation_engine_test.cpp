// The data layer over the real record manager: files created from their
// dictionaries, and walks by range, key, steps and position over real records.
#include <gtest/gtest.h>

#include "records/key_navigation.h"
#include "tests/records/records_test_support.h"
#include "tests/support/temp_folder.h"

namespace vur {
namespace {

// Used both as the record length written to the dictionary and as the length passed to each
// insert, and the slot is expected to report it back.
constexpr uint16_t kRecordLength = 400;
constexpr int16_t kOwners = 513;

// An installation folder with DADES\ and the owner file's dictionary: 400-byte
// records, key 0 = the 4-byte unit code (duplicates not allowed), key 1 = the
// designation (10 bytes at 39, duplicates allowed).
struct EngineFixture {
  testing::TempFolder root;
  std::unique_ptr<RecordManager> recman = NewRecordManager();
  FakeClock clock;
  Session session;
  std::vector<std::string> log;
  // Declared after recman, clock and session, because members are initialised in declaration order
  // and the layer is built over all three.
  DataLayer layer{*recman, clock, session};
  // The buffer handed to OpenDataFile; each record the layer reads is copied here, so Code() and
  // Designation() show the last record reached.
  std::array<uint8_t, kDataBufferSize> record{};

  explicit EngineFixture(const std::string& name) : root(name) {
    session.RootFolder = root.Folder();
    std::filesystem::create_directories(root.path / "DADES");
    test::WriteFile(root.path / "ddf" / "PropietH.xdf",
                    test::Dictionary(test::CreationLayout(kRecordLength, 2,
                                                          {{1, 4, 0x0000}, {39, 10, 0x0001}})));
    // With endThrows set, endProcess throws ProcessEnded instead of returning, which is what lets
    // EXPECT_THROW catch a failed open and stop the open from going on.
    test::LogHooks(layer, log, /*endThrows=*/true);
  }
  // Leaves the files closed, so the next fixture, even one over the same folder name as in the
  // ranges test, opens them afresh.
  ~EngineFixture() { ResetDataFiles(layer); }

  void Open() {
    ASSERT_EQ(OpenDataFile(layer, kOwners, session.RootFolder + "DADES\\PropietH", record.data()),
              0);
  }
  // Inserts a unit: code (4 bytes) and designation.
  void Insert(const std::string& code, const std::string& designation) {
    std::array<uint8_t, kDataBufferSize> data{};
    std::memcpy(data.data(), code.data(), 4);
    std::string field = designation;
    field.resize(10, ' ');
    // Offset 38 is the 1-based position 39 of the designation segment in the dictionary; the text
    // is padded with spaces to its 10 bytes.
    std::memcpy(data.data() + 38, field.data(), 10);
    uint16_t length = kRecordLength;
    std::array<uint8_t, kKeyBufferSize> key{};
    // Inserts straight through the record manager on the slot's position block, bypassing the
    // layer, so the slot's key value is not changed by a fill.
    ASSERT_EQ(recman->Call(op::kInsert, OpenSlot(layer, kOwners)->positionBlock.data(), data.data(),
                           &length, key.data(), 255, 0),
              0);
  }
  std::string Code() const { return std::string(record.begin(), record.begin() + 4); }
  std::string Designation() const { return std::string(record.begin() + 38, record.begin() + 48); }
  // Units 0012/01..03, 0013/01, 0011/09.
  void Fill() {
    Open();
    // Units go in out of key order, so the walks below show an order that comes from the key and
    // not from the order of insertion.
    Insert("\x80\x8c\x80\x82", "SEGON");
    Insert("\x80\x8d\x80\x81", "ALTRE");
    Insert("\x80\x8c\x80\x81", "PRIMER");
    Insert("\x80\x8b\x80\x89", "ABANS");
    Insert("\x80\x8c\x80\x83", "TERCER");
  }
};

TEST(EngineFiles, AMissingFileIsCreatedFromItsDictionaryAndThenOpened) {
  EngineFixture f("engine_create");
  f.Open();
  EXPECT_TRUE(std::filesystem::exists(f.root.path / "DADES" / "Fitxers.db"));
  EXPECT_EQ(FindFileSlot(f.layer, kOwners), 40);
  EXPECT_EQ(OpenSlot(f.layer, kOwners)->recordLength, kRecordLength);
  EXPECT_EQ(OpenSlot(f.layer, kOwners)->keyValue, std::string(4, '\0'));
  int16_t keyLength = 0, recordLength = 0;
  ReadKeyInfo(f.layer, kOwners, 1, keyLength, recordLength);
  EXPECT_EQ(keyLength, 10);
  EXPECT_EQ(recordLength, kRecordLength);
  f.Insert("\x80\x8c\x80\x81", "PRIMER");

  // The next run finds the file as it was left.
  ASSERT_EQ(ResetDataFiles(f.layer), 0);
  f.Open();
  EXPECT_EQ(FindByKey(f.layer, kOwners, 0, "\x80\x8c\x80\x81", 0), 0);
  EXPECT_EQ(f.Designation(), "PRIMER    ");
  // Neither the creation nor the reopen shows a message or ends the process.
  EXPECT_TRUE(f.log.empty());

  // A folder that does not exist cannot take the file: the run ends there.
  EXPECT_THROW(
      OpenDataFile(f.layer, 600, f.session.RootFolder + "NOWHERE\\PropietH", f.record.data()),
      test::ProcessEnded);
  ASSERT_FALSE(f.log.empty());
  // A prefix check: the message is shown on row 12, and the rest of its text is not pinned down
  // here.
  EXPECT_EQ(f.log.front().rfind("show 12 NO ES POT ACCEDIR AL FITXER ", 0), 0u) << f.log.front();
}

TEST(EngineFiles, TheOwnerNameSettingOpensAProtectedFile) {
  EngineFixture f("engine_owner");
  f.Open();
  // The owner name carries a trailing NUL, and both the data length and the key length count it,
  // so 5 bytes in all.
  std::string owner = std::string("4711") + '\0';
  uint16_t length = uint16_t(owner.size());
  std::array<uint8_t, kKeyBufferSize> key{};
  std::memcpy(key.data(), owner.data(), owner.size());
  ASSERT_EQ(f.recman->Call(op::kSetOwner, OpenSlot(f.layer, kOwners)->positionBlock.data(),
                           owner.data(), &length, key.data(), uint8_t(owner.size()), 0),
            0);
  // Closing forces the next open to go through the owner check.
  ASSERT_EQ(ResetDataFiles(f.layer), 0);

  f.layer.ownerName = "4711";
  f.Open();
  ASSERT_EQ(ResetDataFiles(f.layer), 0);

  f.layer.ownerName = "1234";
  EXPECT_THROW(
      OpenDataFile(f.layer, kOwners, f.session.RootFolder + "DADES\\PropietH", f.record.data()),
      test::ProcessEnded);
  ASSERT_FALSE(f.log.empty());
  EXPECT_EQ(f.log.front(),
            "show 12 NO ES POT ACCEDIR AL FITXER " + f.session.RootFolder + "DADES/PropietH (51)");
}

TEST(EngineRanges, RangesReadEveryKeyBetweenTheBoundsInKeyOrder) {
  struct Case {
    const char* what;
    std::string low, high;
    std::vector<std::string> designations;
  };
  const Case cases[] = {
      {"one property's units", "\x80\x8c", "\x80\x8c", {"PRIMER", "SEGON", "TERCER"}},
      {"a span of properties", "\x80\x8b", "\x80\x8c", {"ABANS", "PRIMER", "SEGON", "TERCER"}},
      {"everything", "", "", {"ABANS", "PRIMER", "SEGON", "TERCER", "ALTRE"}},
      {"a property without units", "\x80\x8e", "\x80\x8e", {}},
      {"backwards", "\x80\x8d\x99\x99", "\x80\x8c\x80\x82", {"ALTRE", "TERCER", "SEGON"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineFixture f("engine_ranges");
    f.Fill();
    std::vector<std::string> expected;
    for (const std::string& d : c.designations)
      expected.push_back(d + std::string(10 - d.size(), ' '));

    ASSERT_EQ(SetKeyRange(f.layer, kOwners, 0, c.low, c.high), 0);
    std::vector<std::string> read;
    int16_t status;
    while ((status = NextInRange(f.layer, kOwners)) == 0) read.push_back(f.Designation());
    EXPECT_EQ(read, expected);
    EXPECT_EQ(status, status::kEndOfFile);
    // Once the end is reached the range is cleared, and a further call reports the end again
    // without a new walk.
    EXPECT_EQ(NextInRange(f.layer, kOwners), status::kEndOfFile) << "the range is over";
  }
}

TEST(EngineNavigation, FindSkipAndPosition) {
  EngineFixture f("engine_navigation");
  f.Fill();
  struct Find {
    std::string value;
    int16_t direction;
    int16_t status;
    std::string designation;
  };
  const Find finds[] = {
      {"\x80\x8c\x80\x82", 0, 0, "SEGON     "}, {"\x80\x8c\x80\x90", 0, status::kKeyNotFound, ""},
      {"\x80\x8c\x80\x90", 1, 0, "ALTRE     "}, {"\x80\x8c\x80\x90", -1, 0, "TERCER    "},
      {"\x80\x8c", 1, 0, "PRIMER    "},  // padded with NULs
      {"\x80\x8e", 1, status::kEndOfFile, ""},
  };
  for (const Find& find : finds) {
    SCOPED_TRACE(find.designation + " " + std::to_string(find.direction));
    EXPECT_EQ(FindByKey(f.layer, kOwners, 0, find.value, find.direction), find.status);
    if (find.status == 0) {
      EXPECT_EQ(f.Designation(), find.designation);
    }
  }

  ASSERT_EQ(FindByKey(f.layer, kOwners, 0, "\x80\x8b", 1), 0);  // ABANS
  // A position of 0 asks for the current record's position, which is not expected to be zero here.
  const int32_t first = RecordPosition(f.layer, kOwners, 0);
  EXPECT_NE(first, 0);
  struct Skip {
    int32_t count;
    int16_t status;
    std::string designation;  // of the record buffer afterwards
    std::string key;          // the slot's key value afterwards
  };
  // Each step counts from where the previous one stopped: from ABANS, +3 reaches TERCER, -1 goes
  // back to SEGON and +2 reaches ALTRE.
  const Skip skips[] = {
      {0, 0, "ABANS     ", "\x80\x8b\x80\x89"},
      {3, 0, "TERCER    ", "\x80\x8c\x80\x83"},
      {-1, 0, "SEGON     ", "\x80\x8c\x80\x82"},
      {2, 0, "ALTRE     ", "\x80\x8d\x80\x81"},
      // A plain step that finds nothing leaves the record, and no key value.
      {5, status::kEndOfFile, "ALTRE     ", ""},
  };
  for (const Skip& skip : skips) {
    SCOPED_TRACE(skip.count);
    EXPECT_EQ(SkipRecords(f.layer, kOwners, skip.count), skip.status);
    EXPECT_EQ(f.Designation(), skip.designation);
    EXPECT_EQ(OpenSlot(f.layer, kOwners)->keyValue, skip.key);
  }

  // Back to the first record by its position, on the designation key.
  ASSERT_EQ(FindByKey(f.layer, kOwners, 1, "SEGON     ", 0), 0);
  // A nonzero position reads the record stored there and returns 0; the key number stays at 1, so
  // the slot's key value becomes that record's designation.
  EXPECT_EQ(RecordPosition(f.layer, kOwners, first), 0);
  EXPECT_EQ(f.Code(), "\x80\x8b\x80\x89");
  EXPECT_EQ(OpenSlot(f.layer, kOwners)->keyValue, "ABANS     ");
  EXPECT_EQ(SkipRecords(f.layer, kOwners, 1), 0);
  EXPECT_EQ(f.Designation(), "ALTRE     ") << "the walk goes on along the designation key";
  // Key 1 has no binary, table or descending segments, so its collation form is the text itself.
  EXPECT_EQ(CurrentKeyCollationForm(f.layer, kOwners), "ALTRE     ");
  // A position that holds no record gives its status back instead of 0.
  EXPECT_EQ(RecordPosition(f.layer, kOwners, 999999), status::kInvalidRecordAddress);
}

}  // namespace
}  // namespace vur
