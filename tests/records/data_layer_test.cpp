/*
 * Tests the data layer against a scripted record manager: its table of open files, OpenDataFile
 * (path conversion, creating a missing file from its dictionary, failure messages, lock waits,
 * owner name), ReadKeyInfo, RunFileOperation and SetLockOptions. LayerFixture wires a DataLayer to
 * the scripted manager, a fake clock and a session. LogHooks records the layer's screen and
 * process events in `log`, and the manager writes its calls ("call N") into the same list, so
 * tests can check the order of the two. Most tests open a file with OpenDataFile, then act on the
 * slot that FindFileSlot gives back; OpenFile starts from one such file with its logs cleared.
 */
#include "records/data_layer.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/records/records_test_support.h"
#include "tests/support/temp_folder.h"

namespace vur {
namespace {

using test::CreationLayout;
using test::RecordedCall;

// A layer over a scripted record manager: Stat describes a file of 20-byte
// records with one 4-byte key; `reads` answers everything but Open, Stat and
// Reset (status 0 when unset).
struct LayerFixture {
  // Stores every call in rm.calls; the respond lambda set in the constructor answers each one.
  test::ScriptedRecordManager rm;
  FakeClock clock;
  Session session;
  std::vector<std::string> log;
  DataLayer layer{rm, clock, session};
  // The layout Stat answers with: 20-byte records and one key of one 4-byte segment. A test that
  // wants another file replaces it before its open.
  std::string stat = CreationLayout(20, 1, {{1, 4, 0}});
  // opens and resets answer Open and Reset; when unset, those calls succeed with 0.
  std::function<int16_t(uint16_t op)> opens;
  std::function<int16_t(uint16_t op)> resets;
  test::ScriptedRecordManager::Responder reads;

  LayerFixture() {
    session.SetLanguage("CAT");
    layer.ownerName = "1234";
    test::LogHooks(layer, log);
    // Sharing one log puts the manager's calls between the layer's events, which lets later tests
    // expect, for example, "remove" before "call 15".
    rm.log = &log;
    // Dispatch on the operation: Open, Stat and Reset have their own answers, and everything else
    // goes to reads.
    rm.respond = [this](const RecordedCall& call, uint8_t* data, uint16_t* dataLength,
                        uint8_t* key) -> int16_t {
      switch (call.operation) {
        case op::kOpen:
          return opens ? opens(call.operation) : 0;
        case op::kStat:
          // Stat is answered from `stat`, so an open's layout read succeeds unless a test wraps
          // respond.
          return test::AnswerStat(stat, data, dataLength);
        case op::kReset:
          return resets ? resets(call.operation) : 0;
        default:
          return reads ? reads(call, data, dataLength, key) : 0;
      }
    };
  }
};

// Slots are numbered 1 to 40, and the table is made on first use.
TEST(DataFileTable, SlotsAreTakenFromTheTopAndLimitedTo40) {
  LayerFixture f;
  std::array<uint8_t, kDataBufferSize> record{};
  // An id that is not open gives minus the number of free slots: with no table, all 40 are free.
  EXPECT_EQ(FindFileSlot(f.layer, 7), -40);  // no table yet: every slot free

  for (int16_t id = 1; id <= 40; ++id) {
    ASSERT_EQ(
        OpenDataFile(f.layer, int16_t(id * 10), "DADES\\F" + std::to_string(id), record.data()), 0);
    // Slots are handed out from the top down: file 1 takes 40, and file 10 takes 31.
    EXPECT_EQ(FindFileSlot(f.layer, int16_t(id * 10)), 41 - id) << "file " << id;
    if (id < 40) {
      // After 3 opens, 37 slots are left, so an unknown id gives -37.
      EXPECT_EQ(FindFileSlot(f.layer, 999), -(40 - id));
    }
  }
  // Count the calls so far, to prove that the two refused opens below reach no record manager.
  const std::size_t callsBefore = f.rm.calls.size();
  // The table is full here, yet an id already open is reported as kAlreadyOpen, not as kTableFull.
  EXPECT_EQ(OpenDataFile(f.layer, 50, "DADES\\Other", record.data()), layer_status::kAlreadyOpen);
  EXPECT_EQ(OpenDataFile(f.layer, 999, "DADES\\Other", record.data()), layer_status::kTableFull);
  EXPECT_EQ(f.rm.calls.size(), callsBefore) << "refused opens reach the record manager";
  // With the table full, an unknown id gives 0: no slot and no free count.
  EXPECT_EQ(FindFileSlot(f.layer, 999), 0);
  // File 50 was the fifth opened, so it sits in slot 41 - 5 = 36.
  EXPECT_EQ(FindFileSlot(f.layer, 50), 36) << "the open file was disturbed";

  // A Reset that fails returns its status, and the table is left as it was.
  f.resets = [](uint16_t) -> int16_t { return status::kIoError; };
  EXPECT_EQ(ResetDataFiles(f.layer), status::kIoError);
  EXPECT_EQ(FindFileSlot(f.layer, 10), 40) << "a failed reset keeps the slots";
  f.resets = nullptr;
  EXPECT_EQ(ResetDataFiles(f.layer), 0);
  // After a good reset, all 40 slots are free again.
  EXPECT_EQ(FindFileSlot(f.layer, 10), -40);
  EXPECT_EQ(f.rm.calls.back().operation, op::kReset);
  // Reset is sent with neither data nor key.
  EXPECT_EQ(f.rm.calls.back().dataLength, 0);
  EXPECT_EQ(f.rm.calls.back().keyLength, 0);
}

TEST(OpenDataFile, SplitsTheNameAndCreatesAMissingFileFromItsDictionary) {
  struct Case {
    std::string name;
    std::string path;        // as the record manager gets it
    std::string dictionary;  // base name of the dictionary under ddf
  };
  // The path conversions: backslashes become slashes, a drive prefix is dropped, and ".dat" is
  // added only when the last part has no dot. A dot in a folder name ("x.y") does not count. The
  // dictionary name is the last part up to its first dot, so "a.b.c" gives "a" and ".hidden" gives
  // "".
  const Case cases[] = {
      {"DADES\\FinquesH", "DADES/FinquesH.dat", "FinquesH"},
      {"X:\\d.x\\a.b.c", "/d.x/a.b.c", "a"},
      {"x.y\\plain", "x.y/plain.dat", "plain"},
      {"DADES\\ARXIU.TXT", "DADES/ARXIU.TXT", "ARXIU"},
      {"D:name.ext", "name.ext", "name"},
      {"dir/sub/.hidden", "dir/sub/.hidden", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh root folder, with its dictionary at root/ddf/<name>.xdf.
    testing::TempFolder root("records_split");
    const std::string layout = CreationLayout(20, 1, {{1, 4, 0}});
    // Only the layout reaches Create (see below), so the bytes after it must be ignored.
    test::WriteFile(root.path / "ddf" / (c.dictionary + ".xdf"),
                    test::Dictionary(layout) + "trailing bytes are ignored");
    LayerFixture f;
    f.session.RootFolder = root.Folder();
    bool created = false;
    // Open reports file not found until a Create has been seen, which forces the open, create,
    // open-again path.
    f.opens = [&created](uint16_t) -> int16_t { return created ? 0 : status::kFileNotFound; };
    f.reads = [&created](const RecordedCall& call, uint8_t*, uint16_t*, uint8_t*) -> int16_t {
      if (call.operation == op::kCreate) created = true;
      return 0;
    };
    std::array<uint8_t, kDataBufferSize> record{};
    ASSERT_EQ(OpenDataFile(f.layer, 511, c.name, record.data()), 0);

    ASSERT_EQ(f.rm.Operations(),
              (std::vector<uint16_t>{op::kOpen, op::kCreate, op::kOpen, op::kStat}));
    const RecordedCall& open = f.rm.calls[0];
    // Open carries the owner name "1234" plus a terminating zero.
    EXPECT_EQ(open.data, std::string("1234\0", 5));
    // The key buffer holds the path with a zero just past keyLength.
    EXPECT_EQ(open.key.substr(0, open.keyLength + 1), c.path + '\0');
    EXPECT_EQ(open.keyNumber, 0);
    const RecordedCall& create = f.rm.calls[1];
    EXPECT_EQ(create.dataLength, kDataBufferSize);
    // Create gets the whole data buffer: the layout padded with spaces up to kDataBufferSize.
    EXPECT_EQ(create.data, layout + std::string(kDataBufferSize - layout.size(), ' '));
    EXPECT_EQ(create.key.substr(0, create.keyLength + 1), c.path + '\0');
    EXPECT_EQ(create.keyNumber, -1);

    const FileSlot* slot = OpenSlot(f.layer, 511);
    ASSERT_NE(slot, nullptr);
    // A new slot's key value is zero bytes of key 0's length: 4 here.
    EXPECT_EQ(slot->keyValue, std::string(4, '\0'));
    EXPECT_EQ(slot->recordLength, 20);
    EXPECT_EQ(slot->keyNumber, 0);
    EXPECT_EQ(slot->lockMode, 0);
    // A good open shows nothing: every logged event is a record manager call.
    for (const std::string& event : f.log) EXPECT_EQ(event.rfind("call", 0), 0u) << event;
  }
}

TEST(OpenDataFile, AFileThatCannotBeOpenedOrCreatedEndsTheRun) {
  struct Case {
    const char* what;
    std::optional<std::string> dictionary;  // none: no dictionary file
    int16_t createStatus;
    int16_t openAfterCreate;
    int16_t shown;  // the status in the message
    int creates;
  };
  const std::string layout = CreationLayout(20, 1, {{1, 4, 0}});
  // Faults in the dictionary (missing, short, no whole length word, empty layout) fail before any
  // Create. In these cases 0 means Create succeeds and shown is the status the message quotes.
  const Case cases[] = {
      {"missing dictionary", std::nullopt, 0, 0, status::kFileNotFound, 0},
      {"dictionary shorter than its length word", test::Dictionary(layout).substr(0, 10), 0, 0,
       status::kIoError, 0},
      {"dictionary without a whole length word", std::string("\x05"), 0, 0, status::kIoError, 0},
      {"empty layout", std::string(2, '\0'), 0, 0, status::kIoError, 0},
      {"create refused", test::Dictionary(layout), status::kCreateIoError, 0,
       status::kCreateIoError, 1},
      {"still missing after creation", test::Dictionary(layout), 0, status::kFileNotFound,
       status::kFileNotFound, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempFolder root("records_fail");
    if (c.dictionary) test::WriteFile(root.path / "ddf" / "FinquesH.xdf", *c.dictionary);
    LayerFixture f;
    f.session.RootFolder = root.Folder();
    int creates = 0;
    // Open fails as not found until a Create happens; after that it answers openAfterCreate.
    f.opens = [&](uint16_t) -> int16_t {
      return creates ? c.openAfterCreate : status::kFileNotFound;
    };
    f.reads = [&](const RecordedCall& call, uint8_t*, uint16_t*, uint8_t*) -> int16_t {
      if (call.operation != op::kCreate) return 0;
      ++creates;
      return c.createStatus;
    };
    std::array<uint8_t, kDataBufferSize> record{};
    EXPECT_EQ(OpenDataFile(f.layer, 511, "DADES\\FinquesH", record.data()), c.shown);
    EXPECT_EQ(creates, c.creates);
    ASSERT_GE(f.log.size(), 8u);
    const std::vector<std::string> expected = {
        "show 12 NO ES POT ACCEDIR AL FITXER DADES\\FinquesH (" + std::to_string(c.shown) + ")",
        "beep",
        "discard",
        "wait key",
        "remove",
        "close files",
        "call 28",
        "end"};
    EXPECT_EQ(std::vector<std::string>(f.log.end() - 8, f.log.end()), expected);
    // A file that failed to open takes no slot: all 40 are still free.
    EXPECT_EQ(FindFileSlot(f.layer, 511), -40) << "the failed file keeps a slot";
  }
}

TEST(OpenDataFile, FailureMessageFollowsTheLanguage) {
  // A language code that is unknown, blank or lowercase falls back to the Catalan text. 46 is the
  // kAccessDenied status that Open answers below.
  const std::pair<const char*, std::string> cases[] = {
      {"CAT", "NO ES POT ACCEDIR AL FITXER DADES\\PropietH (46)"},
      {"SPA", "NO SE PUEDE ACCEDER AL FICHERO DADES\\PropietH (46)"},
      {"GLG", "NOM SE PODE ACEDER AO FICHEIRO DADES\\PropietH (46)"},
      {"OCI", "NON SE P\xe3T ACCEDIR ATH FICH\xd4R DADES\\PropietH (46)"},
      {"   ", "NO ES POT ACCEDIR AL FITXER DADES\\PropietH (46)"},
      {"spa", "NO ES POT ACCEDIR AL FITXER DADES\\PropietH (46)"},
  };
  for (const auto& [language, message] : cases) {
    SCOPED_TRACE(language);
    LayerFixture f;
    f.session.SetLanguage(language);
    // endThrows makes end throw ProcessEnded, so the test regains control once the run ends.
    test::LogHooks(f.layer, f.log, /*endThrows=*/true);
    f.opens = [](uint16_t) -> int16_t { return status::kAccessDenied; };
    std::array<uint8_t, kDataBufferSize> record{};
    EXPECT_THROW(OpenDataFile(f.layer, 513, "DADES\\PropietH", record.data()), test::ProcessEnded);
    ASSERT_FALSE(f.log.empty());
    // log[0] is the Open call itself, so the message is the second entry.
    EXPECT_EQ(f.log[1], "show 12 " + message);
    EXPECT_EQ(f.log.back(), "end");
  }
}

// A file held by another user is waited out without limit; after the first
// wait the lock message says why the screen waits, and goes when the wait
// ends, however it ends.
TEST(OpenDataFile, AFileInUseIsWaitedOutWithTheLockMessage) {
  struct Case {
    const char* language;
    std::vector<int16_t> answers;  // to the Open calls, in turn
    std::vector<std::string> log;  // up to the first Stat
  };
  const std::string cat = "show 24 FITXER BLOQUEJAT. ESPEREU UN MOMENT.";
  const std::string spa = "show 24 FICHERO BLOQUEADO. ESPERE UN MOMENTO.";
  // 85 marks a file in use. The lock message appears after the first 85 and is removed once Open
  // answers anything else, before the Stat (call 15) or before the failure message, as with 46.
  const Case cases[] = {
      {"CAT", {0}, {"call 0", "call 15"}},
      {"CAT", {85, 0}, {"call 0", cat, "call 0", "remove", "call 15"}},
      {"SPA",
       {85, 85, 85, 85, 85, 0},
       {"call 0", spa, "call 0", "call 0", "call 0", "call 0", "call 0", "remove", "call 15"}},
      {"CAT",
       {85, 46},
       {"call 0", cat, "call 0", "remove",
        "show 12 NO ES POT ACCEDIR AL FITXER DADES\\FinquesH (46)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.answers.size()) + " answers");
    LayerFixture f;
    f.session.SetLanguage(c.language);
    std::size_t next = 0;
    f.opens = [&](uint16_t) -> int16_t {
      // Opens past the end of the script repeat its last answer.
      return c.answers[std::min(next++, c.answers.size() - 1)];
    };
    std::array<uint8_t, kDataBufferSize> record{};
    OpenDataFile(f.layer, 511, "DADES\\FinquesH", record.data());
    // Each retry waits 3000 on the fake clock, so n answers give n - 1 sleeps.
    EXPECT_EQ(f.clock.sleeps, std::vector<int32_t>(c.answers.size() - 1, 3000));
    ASSERT_GE(f.log.size(), c.log.size());
    EXPECT_EQ(std::vector<std::string>(f.log.begin(), f.log.begin() + std::ptrdiff_t(c.log.size())),
              c.log);
  }
}

// The owner name setting goes to the record manager whole: a name longer
// than its 8 bytes is reported through the open failure, never cut.
TEST(OpenDataFile, AnOwnerNameLongerThanEightBytesIsReportedNotCut) {
  // Eight bytes pass whole, with a zero after them; nine give kOwnerNameTooLong, shown as 1005 in
  // the message.
  for (const std::string& owner : {std::string("12345678"), std::string("123456789")}) {
    SCOPED_TRACE(owner);
    LayerFixture f;
    f.layer.ownerName = owner;
    std::array<uint8_t, kDataBufferSize> record{};
    const int16_t result = OpenDataFile(f.layer, 511, "DADES\\FinquesH", record.data());
    if (owner.size() <= 8) {
      EXPECT_EQ(result, 0);
      ASSERT_FALSE(f.rm.calls.empty());
      EXPECT_EQ(f.rm.calls[0].data, owner + '\0');
    } else {
      EXPECT_EQ(result, layer_status::kOwnerNameTooLong);
      // Only an Open is ruled out; the layer may make other calls first.
      EXPECT_TRUE(f.rm.calls.empty() || f.rm.calls[0].operation != op::kOpen) << "no Open made";
      ASSERT_FALSE(f.log.empty());
      EXPECT_EQ(f.log[0], "show 12 NO ES POT ACCEDIR AL FITXER DADES\\FinquesH (1005)");
    }
  }
}

// The record and key lengths come from one Stat of the open file (a count of
// the file on a server); a Stat that fails reads as a file without keys and
// is asked again next time.
TEST(ReadKeyInfo, TheLayoutIsAskedOnceAndAgainAfterAFailure) {
  LayerFixture f;
  int16_t statAnswer = status::kServerLost;
  int stats = 0;
  // Keep the fixture's responder, so that non-Stat calls and Stats after the fix still get their
  // normal answers.
  const auto respond = f.rm.respond;
  f.rm.respond = [&](const RecordedCall& call, uint8_t* data, uint16_t* dataLength,
                     uint8_t* key) -> int16_t {
    if (call.operation != op::kStat) return respond(call, data, dataLength, key);
    ++stats;
    return statAnswer ? statAnswer : respond(call, data, dataLength, key);
  };
  std::array<uint8_t, kDataBufferSize> record{};
  // An open still succeeds when its Stat fails.
  ASSERT_EQ(OpenDataFile(f.layer, 511, "DADES\\FinquesH", record.data()), 0);
  int16_t keyLength = -1, recordLength = -1;
  ReadKeyInfo(f.layer, 511, 0, keyLength, recordLength);
  EXPECT_EQ(keyLength, 0);
  EXPECT_EQ(recordLength, 0);
  // One Stat was made by the open and one by this read; both failed, so nothing is kept.
  EXPECT_EQ(stats, 2);
  statAnswer = 0;
  for (int again = 0; again < 2; ++again) {
    ReadKeyInfo(f.layer, 511, 0, keyLength, recordLength);
    EXPECT_EQ(keyLength, 4);
    EXPECT_EQ(recordLength, 20);
    ReadKeyInfo(f.layer, 511, 1, keyLength, recordLength);
    // Key 1 does not exist in this layout, so its length is 0.
    EXPECT_EQ(keyLength, 0) << "no key 1";
  }
  // Only one more Stat: after the first success, the layout is reused for every key.
  EXPECT_EQ(stats, 3);
  EXPECT_EQ(ResetDataFiles(f.layer), 0);
}

// A file open with key 0 ("AB\0\0") and a record of 20 bytes 'r'.
struct OpenFile : LayerFixture {
  std::array<uint8_t, kDataBufferSize> record{};
  int16_t slot = 0;
  OpenFile() {
    record.fill('r');
    EXPECT_EQ(OpenDataFile(layer, 511, "DADES\\FinquesH", record.data()), 0);
    slot = FindFileSlot(layer, 511);
    OpenSlot(layer, 511)->keyValue = std::string("AB\0\0", 4);
    // Cleared, so that each test sees only its own calls and events.
    rm.calls.clear();
    log.clear();
  }
};

TEST(RunFileOperation, LockBiasFollowsTheLockModeAndTheOperation) {
  struct Case {
    const char* options;
    int16_t operation;
    uint16_t sent;
  };
  // The letters set the mode: A is 1, B or b is 2, D or none is 0. In a nonzero mode, 200 is added
  // only to the operations listed with a bias: B with op 5 sends 205, while B with op 4 sends 4.
  const Case cases[] = {
      {"", 5, 5},     {"D", 9, 9},    {"B", 5, 205},  {"b", 6, 206},  {"A", 13, 213},
      {"B", 19, 219}, {"B", 22, 222}, {"B", 24, 224}, {"B", 33, 233}, {"B", 35, 235},
      {"B", 4, 4},    {"B", 14, 14},  {"B", 20, 20},  {"B", 25, 25},  {"B", 36, 36},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.options) + " op " + std::to_string(c.operation));
    OpenFile f;
    ASSERT_EQ(SetLockOptions(f.layer, 511, c.options), 0);
    EXPECT_EQ(RunFileOperation(f.layer, f.slot, c.operation), 0);
    ASSERT_EQ(f.rm.calls.size(), 1u);
    EXPECT_EQ(f.rm.calls[0].operation, c.sent);
  }
}

TEST(RunFileOperation, LockedRecordsAreWaitedOutInModeOneOnly) {
  struct Case {
    const char* options;
    std::vector<int16_t> statuses;  // answers to the read, in turn
    std::vector<double> randoms;
    int16_t result;
    std::vector<int32_t> sleeps;
    std::vector<std::string> log;
  };
  const std::string message = "show 24 FITXER BLOQUEJAT. ESPEREU UN MOMENT.";
  // Only mode 1 (A) retries statuses 84 and 85, and it sleeps a random amount each time: a random
  // of 0 gives 1, 0.5 gives 5001 and 0.99999 gives 10001. Any other status ends the wait and is
  // returned (9 here). Mode 2 returns 84 or 85 at once, and mode 0 sends op 5 without the bias.
  const Case cases[] = {
      {"A", {0}, {}, 0, {}, {"call 205"}},
      {"A", {84, 0}, {0.0}, 0, {1}, {"call 205", message, "call 205", "remove"}},
      {"A",
       {84, 85, 84, 9},
       {0.0, 0.5, 0.99999},
       9,
       {1, 5001, 10001},
       {"call 205", message, "call 205", "call 205", "call 205", "remove"}},
      {"B", {84, 0}, {}, 84, {}, {"call 205"}},
      {"B", {85, 0}, {}, 85, {}, {"call 205"}},
      {"D", {84, 0}, {}, 84, {}, {"call 5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.options) + " " + std::to_string(c.statuses.size()));
    OpenFile f;
    ASSERT_EQ(SetLockOptions(f.layer, 511, c.options), 0);
    std::size_t next = 0;
    f.reads = [&](const RecordedCall&, uint8_t*, uint16_t*, uint8_t*) -> int16_t {
      return c.statuses[std::min(next++, c.statuses.size() - 1)];
    };
    f.clock.randoms = c.randoms;
    EXPECT_EQ(RunFileOperation(f.layer, f.slot, op::kGetEqual), c.result);
    EXPECT_EQ(f.clock.sleeps, c.sleeps);
    EXPECT_EQ(f.log, c.log);
  }
}

TEST(RunFileOperation, LockMessageFollowsTheLanguage) {
  const std::pair<const char*, std::string> cases[] = {
      {"CAT", "FITXER BLOQUEJAT. ESPEREU UN MOMENT."},
      {"SPA", "FICHERO BLOQUEADO. ESPERE UN MOMENTO."},
      {"GLG", "FICHEIRO BLOQUEADO. ESPERE UM MOMENTO."},
      {"OCI", "FICH\xd4R BLOQUEJAT. ESPERATZ UN MOMENT."},
      {"XYZ", "FITXER BLOQUEJAT. ESPEREU UN MOMENT."},
  };
  for (const auto& [language, message] : cases) {
    SCOPED_TRACE(language);
    OpenFile f;
    f.session.SetLanguage(language);
    SetLockOptions(f.layer, 511, "A");
    int calls = 0;
    // Only the first read is locked, so the message shows once and goes after the good retry.
    f.reads = [&calls](const RecordedCall&, uint8_t*, uint16_t*, uint8_t*) -> int16_t {
      return ++calls == 1 ? status::kRecordInUse : 0;
    };
    EXPECT_EQ(RunFileOperation(f.layer, f.slot, op::kGetNext), 0);
    EXPECT_EQ(f.log,
              (std::vector<std::string>{"call 206", "show 24 " + message, "call 206", "remove"}));
  }
}

TEST(RunFileOperation, PassesTheRecordAndKeyAndCopiesBackWhatFits) {
  struct Case {
    int16_t operation;
    char keyPadding;
    uint16_t returnedLength;
    int16_t status;
    std::size_t copied;  // bytes of the answer that reach the record buffer
  };
  // The key is padded to 256 bytes with 0 for the greater reads, 0xff for the less reads and
  // spaces otherwise. The answer is copied up to the 20-byte record length (30 gives 20, 5 gives
  // 5), even when the status is nonzero.
  const Case cases[] = {
      {op::kGetEqual, ' ', 30, 0, 20},         {op::kGetGreater, '\0', 20, 0, 20},
      {op::kGetGreaterOrEqual, '\0', 5, 0, 5}, {op::kGetLess, '\xff', 20, 22, 20},
      {op::kGetLessOrEqual, '\xff', 0, 9, 0},  {op::kGetNext, ' ', 20, 0, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    OpenFile f;
    f.reads = [&](const RecordedCall&, uint8_t* data, uint16_t* dataLength,
                  uint8_t* key) -> int16_t {
      std::memset(data, 'n', c.returnedLength);
      *dataLength = c.returnedLength;
      std::memcpy(key, "WXYZ-more", 9);
      return c.status;
    };
    EXPECT_EQ(RunFileOperation(f.layer, f.slot, c.operation), c.status);
    ASSERT_EQ(f.rm.calls.size(), 1u);
    const RecordedCall& call = f.rm.calls[0];
    // The length sent is the record length from Stat, not the buffer size.
    EXPECT_EQ(call.dataLength, 20);
    EXPECT_EQ(call.data, std::string(20, 'r'));
    EXPECT_EQ(call.keyLength, 4);
    EXPECT_EQ(call.key, std::string("AB\0\0", 4) + std::string(252, c.keyPadding));
    EXPECT_EQ(call.keyNumber, 0);
    // Bytes 20 to 39 of the buffer keep their 'r': nothing beyond the record length is written.
    EXPECT_EQ(std::string(f.record.begin(), f.record.begin() + 40),
              std::string(c.copied, 'n') + std::string(40 - c.copied, 'r'));
    // The slot keeps only the first 4 bytes of the returned key: 4 is the key length.
    EXPECT_EQ(OpenSlot(f.layer, 511)->keyValue, "WXYZ");
  }
}

TEST(RunFileOperation, RecordsLongerThanTheDataBufferNeverOverrunIt) {
  for (uint16_t recordLength : {uint16_t(1536), uint16_t(4000), uint16_t(40000)}) {
    SCOPED_TRACE(recordLength);
    LayerFixture f;
    f.stat = CreationLayout(recordLength, 1, {{1, 4, 0}});
    std::array<uint8_t, kDataBufferSize> record{};
    ASSERT_EQ(OpenDataFile(f.layer, 511, "DADES\\Big", record.data()), 0);
    f.reads = [](const RecordedCall&, uint8_t* data, uint16_t* dataLength, uint8_t*) -> int16_t {
      std::memset(data, 'n', kDataBufferSize);
      *dataLength = uint16_t(kDataBufferSize);
      return 0;
    };
    EXPECT_EQ(RunFileOperation(f.layer, FindFileSlot(f.layer, 511), op::kGetFirst), 0);
    // The length sent is capped at kDataBufferSize, not the file's record length.
    EXPECT_EQ(f.rm.calls.back().dataLength, kDataBufferSize);
    // record is exactly kDataBufferSize long, so the answer fills it to its last byte and no
    // further.
    EXPECT_EQ(record.back(), 'n');
  }
}

TEST(RunFileOperation, SlotThatIsNotOpen) {
  LayerFixture f;
  // With no table yet, any slot gives status 3.
  EXPECT_EQ(RunFileOperation(f.layer, 40, op::kGetNext), 3) << "no table";
  ResetDataFiles(f.layer);
  // After a reset the table exists but is empty, so every slot, in range or not, gives 3.
  for (int16_t slot : {0, 1, 40, 41, -3}) EXPECT_EQ(RunFileOperation(f.layer, slot, 6), 3);
}

TEST(ReadKeyInfo, KeyLengthIsTheSumOfTheKeySegments) {
  LayerFixture f;
  // Key 0: 4 + 2 bytes, key 1: 10, key 2: 2 + 3 (binary), in a 100-byte record.
  f.stat = CreationLayout(100, 3,
                          {{1, 4, 0x10}, {5, 2, 0}, {7, 10, 0x01}, {17, 2, 0x14}, {19, 3, 0x04}});
  std::array<uint8_t, kDataBufferSize> record{};
  ASSERT_EQ(OpenDataFile(f.layer, 511, "DADES\\Keys", record.data()), 0);
  // The slot's key value is sized by key 0: 4 + 2 = 6 zero bytes.
  EXPECT_EQ(OpenSlot(f.layer, 511)->keyValue, std::string(6, '\0'));

  // Key 0 is 4 + 2 = 6, key 1 is 10 and key 2 is 2 + 3 = 5; keys 3 and -1 do not exist and give 0,
  // yet the record length is still reported.
  const std::pair<int16_t, int16_t> cases[] = {{0, 6}, {1, 10}, {2, 5}, {3, 0}, {-1, 0}};
  for (const auto& [key, length] : cases) {
    int16_t keyLength = -7, recordLength = -7;
    ReadKeyInfo(f.layer, 511, key, keyLength, recordLength);
    EXPECT_EQ(keyLength, length) << "key " << key;
    EXPECT_EQ(recordLength, 100);
  }
  const RecordedCall& stat = f.rm.calls.back();
  EXPECT_EQ(stat.dataLength, kDataBufferSize);
  EXPECT_EQ(stat.keyLength, 255);
  // Stat is sent with the whole data buffer and 255 spaces as key, zero-terminated.
  EXPECT_EQ(stat.key.substr(0, 256), std::string(255, ' ') + '\0');

  int16_t keyLength = -7, recordLength = -7;
  // A file that is not open gives 0 for both lengths.
  ReadKeyInfo(f.layer, 777, 0, keyLength, recordLength);
  EXPECT_EQ(keyLength, 0);
  EXPECT_EQ(recordLength, 0);
}

TEST(SetLockOptions, ModesAndTheSavedModeStack) {
  struct Step {
    int16_t fileId;
    const char* options;
    int16_t status;
    int16_t mode511;
    int16_t mode513;
  };
  struct Script {
    const char* what;
    std::vector<Step> steps;
  };
  // Within one string the letters apply in turn, so the last one wins. "+" saves the file's mode
  // at that point, and "-" restores the latest saved pair for that file, or changes nothing when
  // there is none. The pairs share one stack but are matched per file: restoring 511 leaves 513's
  // pair in place. A file that is not open gives status 3.
  const Script scripts[] = {
      {"letters in turn, others ignored",
       {{511, "A", 0, 1, 0}, {511, "b", 0, 2, 0}, {511, "xyz?1", 0, 2, 0}, {511, "dA", 0, 1, 0}}},
      {"restore without a saved pair", {{511, "A", 0, 1, 0}, {511, "-", 0, 1, 0}}},
      {"save, change, restore", {{511, "B+d", 0, 0, 0}, {511, "a", 0, 1, 0}, {511, "-", 0, 2, 0}}},
      {"nested saves",
       {{511, "b", 0, 2, 0},
        {511, "+a", 0, 1, 0},
        {511, "+d", 0, 0, 0},
        {511, "-", 0, 1, 0},
        {511, "-", 0, 2, 0},
        {511, "-", 0, 2, 0}}},
      {"pairs are per file",
       {{511, "+a", 0, 1, 0},
        {513, "b+d", 0, 1, 0},
        {511, "-", 0, 0, 0},
        {511, "-", 0, 0, 0},
        {513, "-", 0, 0, 2}}},
      {"file not open", {{600, "A+", 3, 0, 0}, {600, "-", 3, 0, 0}}},
  };
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.what);
    LayerFixture f;
    std::array<uint8_t, kDataBufferSize> a{}, b{};
    ASSERT_EQ(OpenDataFile(f.layer, 511, "DADES\\A", a.data()), 0);
    ASSERT_EQ(OpenDataFile(f.layer, 513, "DADES\\B", b.data()), 0);
    for (const Step& step : script.steps) {
      SCOPED_TRACE(step.options);
      EXPECT_EQ(SetLockOptions(f.layer, step.fileId, step.options), step.status);
      EXPECT_EQ(OpenSlot(f.layer, 511)->lockMode, step.mode511);
      EXPECT_EQ(OpenSlot(f.layer, 513)->lockMode, step.mode513);
    }
  }
}

TEST(SetLockOptions, StackSurvivesAReset) {
  LayerFixture f;
  std::array<uint8_t, kDataBufferSize> a{};
  ASSERT_EQ(OpenDataFile(f.layer, 511, "DADES\\A", a.data()), 0);
  ASSERT_EQ(SetLockOptions(f.layer, 511, "B+"), 0);
  // "B" sets mode 2 and "+" saves it, so the stack holds one two-byte pair.
  EXPECT_EQ(f.layer.LockModeStack, std::string("\x28\x02", 2));
  ASSERT_EQ(ResetDataFiles(f.layer), 0);
  // Reset clears the file table but keeps the saved pairs.
  EXPECT_EQ(f.layer.LockModeStack, std::string("\x28\x02", 2));
}

}  // namespace
}  // namespace vur
