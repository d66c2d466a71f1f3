// Key navigation against a scripted record manager: the calls each operation
// makes and what it does with the answers. The walks over real files are in
// key_navigation_engine_test.cpp.
#include "records/key_navigation.h"

#include <gtest/gtest.h>

#include "tests/records/records_test_support.h"

namespace vur {
namespace {

using test::CreationLayout;
using test::RecordedCall;

// One answer of the scripted record manager to a read.
struct Answer {
  int16_t status = 0;
  std::string key;       // written to the key buffer
  char fill = 'n';       // record bytes returned
  // Equal to the record length, so Record() shows 20 copied bytes followed by 4 untouched ones.
  uint16_t length = 20;  // data length returned
};

// File 511 open over a scripted record manager: 20-byte records, key 0 of 4
// bytes, key 1 of 2 + 3 bytes (binary, then by the collating table).
struct NavFixture {
  test::ScriptedRecordManager rm;
  FakeClock clock;
  Session session;
  DataLayer layer{rm, clock, session};
  std::string stat;
  std::vector<Answer> answers;  // to reads, in turn; the last one repeats
  // Index of the next answer; it keeps counting past the end of answers, which the clamp in
  // respond absorbs.
  std::size_t next = 0;
  std::array<uint8_t, kDataBufferSize> record{};

  NavFixture() {
    std::string table(256, '\0');
    // A collating table that maps a to z onto A to Z and leaves every other byte as it is.
    for (int b = 0; b < 256; ++b) table[std::size_t(b)] = char(b >= 'a' && b <= 'z' ? b - 32 : b);
    // Key 0 is a single 4-byte segment; key 1 joins a 2-byte segment (0x14, where the 0x10 bit
    // carries the key on) to a 3-byte segment (0x20), 5 bytes in all.
    stat = CreationLayout(20, 2, {{1, 4, 0}, {5, 2, 0x14}, {7, 3, 0x20}}, table);
    // The lambda reads stat when it is called, so a test that replaces stat after construction
    // gets the new layout from any later Stat call.
    rm.respond = [this](const RecordedCall& call, uint8_t* data, uint16_t* dataLength,
                        uint8_t* key) -> int16_t {
      if (call.operation == op::kStat) return test::AnswerStat(stat, data, dataLength);
      // Open and Reset, and any read when nothing is scripted, succeed and leave the buffers
      // untouched.
      if (call.operation == op::kOpen || call.operation == op::kReset || answers.empty()) return 0;
      // The min clamps the index, so once the script runs out its last answer is given again.
      const Answer& a = answers[std::min(next++, answers.size() - 1)];
      std::memset(data, a.fill, a.length);
      *dataLength = a.length;
      // The key is written only when the caller passed a key buffer.
      if (key) std::memcpy(key, a.key.data(), a.key.size());
      return a.status;
    };
    // Filling with 'r' shows which bytes a read left untouched.
    record.fill('r');
    EXPECT_EQ(OpenDataFile(layer, 511, "DADES\\FinquesH", record.data()), 0);
    // Drops the calls made while opening, so each test counts only its own calls.
    rm.calls.clear();
  }
  FileSlot& Slot() { return *OpenSlot(layer, 511); }
  std::string Record(std::size_t n = 24) const {
    return std::string(record.begin(), record.begin() + std::ptrdiff_t(n));
  }
};

TEST(SetKeyRange, BoundsArePaddedAndCutToTheKeyLength) {
  struct Case {
    int16_t key;
    std::string low, high;
    int16_t status;
    std::string rangeLow, rangeHigh;
    int16_t keyNumber;
  };
  // Low bounds are padded with NULs and high bounds with 0xff bytes to the key length (4 for key
  // 0, 2+3 for key 1) and cut to it; a pending range stores its key as -(key+1), so -1 for key 0
  // and -2 for key 1.
  const Case cases[] = {
      {0, "AB", "AB", 0, std::string("AB\0\0", 4), "AB\xff\xff", -1},
      {0, "", "", 0, std::string(4, '\0'), std::string(4, '\xff'), -1},
      {0, "ABCDEF", "WXYZ12", 0, "ABCD", "WXYZ", -1},
      {1, "x", "y", 0, std::string("x\0\0\0\0", 5), "y\xff\xff\xff\xff", -2},
      {2, "A", "B", layer_status::kNoSuchKey, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.low);
    NavFixture f;
    EXPECT_EQ(SetKeyRange(f.layer, 511, c.key, c.low, c.high), c.status);
    EXPECT_EQ(f.Slot().rangeLow, c.rangeLow);
    EXPECT_EQ(f.Slot().rangeHigh, c.rangeHigh);
    EXPECT_EQ(f.Slot().keyNumber, c.keyNumber);
  }
  NavFixture f;
  EXPECT_EQ(SetKeyRange(f.layer, 600, 0, "A", "B"), layer_status::kFileNotOpen);
}

TEST(NextInRange, ReadsForwardsOrBackwardsAndStopsPastTheHighBound) {
  struct Step {
    Answer answer;
    uint16_t operation;  // sent
    std::string keySent;
    int16_t result;
  };
  struct Case {
    const char* what;
    std::string low, high;
    std::vector<Step> steps;
  };
  const std::string ab0 = std::string("AB\0\0", 4);
  // The first call sends the padded low bound with a starting read; later calls send a step that
  // carries the key last returned. Status 22 still counts as a read.
  const Case cases[] = {
      {"forwards",
       "AB",
       "AB",
       {{{0, "AB01"}, 9, ab0, 0}, {{22, "AB02"}, 6, "AB01", 0}, {{0, "AC00"}, 6, "AB02", 9}}},
      {"forwards to the end of the file",
       "AA",
       "ZZ",
       {{{0, "AB01"}, 9, std::string("AA\0\0", 4), 0}, {{9, "AB01"}, 6, "AB01", 9}}},
      {"backwards",
       "C",
       "A",
       {{{0, "BZZZ"}, 11, std::string("C\0\0\0", 4), 0},
        {{0, "B000"}, 7, "BZZZ", 0},
        {{0, "A\xff\xff\xff"}, 7, "B000", 0},
        {{0, "9999"}, 7, "A\xff\xff\xff", 9}}},
      {"an error ends the range", "AB", "AB", {{{84, "AB01"}, 9, ab0, 84}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NavFixture f;
    ASSERT_EQ(SetKeyRange(f.layer, 511, 0, c.low, c.high), 0);
    f.rm.calls.clear();
    for (const Step& step : c.steps) f.answers.push_back(step.answer);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(NextInRange(f.layer, 511), c.steps[i].result);
      ASSERT_EQ(f.rm.calls.size(), i + 1);
      EXPECT_EQ(f.rm.calls[i].operation, c.steps[i].operation);
      EXPECT_EQ(f.rm.calls[i].key.substr(0, 4), c.steps[i].keySent);
      EXPECT_EQ(f.rm.calls[i].keyNumber, 0);
    }
    // Every case, whether it ended by the bound, by the file's end or by an error, leaves the
    // range cleared.
    EXPECT_EQ(f.Slot().keyNumber, 0) << "a finished range is cleared";
    EXPECT_EQ(f.Slot().rangeLow, "");
    EXPECT_EQ(f.Slot().rangeHigh, "");
  }
}

TEST(NextInRange, WithoutARangeStepsOnceAndReportsTheEnd) {
  NavFixture f;
  f.answers = {{0, "AB01", 'n'}};
  EXPECT_EQ(NextInRange(f.layer, 511), status::kEndOfFile);
  ASSERT_EQ(f.rm.calls.size(), 1u);
  EXPECT_EQ(f.rm.calls[0].operation, op::kGetNext);
  // Even though the step succeeded, the call reports the end, and the record reached is still
  // copied.
  EXPECT_EQ(f.Record(), std::string(20, 'n') + "rrrr") << "the record reached is copied";
  EXPECT_EQ(NextInRange(f.layer, 600), layer_status::kFileNotOpen);
}

TEST(FindByKey, DirectionChoosesTheReadAndTheKeyIsFitted) {
  struct Case {
    int16_t key;
    std::string value;
    int16_t direction;
    Answer answer;
    int16_t result;
    uint16_t operation;
    std::string keySent;
  };
  // Direction 0 reads an equal key, a positive one greater or equal, and any negative one such as
  // -5 less or equal; the value is NUL-padded or cut to the key length, and status 22 counts as
  // success.
  const Case cases[] = {
      {0, "AB", 0, {0, "AB\0\0"}, 0, op::kGetEqual, std::string("AB\0\0", 4)},
      {0, "ABCDEF", 1, {22, "ABCE"}, 0, op::kGetGreaterOrEqual, "ABCD"},
      {0, "Z", -5, {9, ""}, 9, op::kGetLessOrEqual, std::string("Z\0\0\0", 4)},
      {1, "xy", 1, {4, ""}, 4, op::kGetGreaterOrEqual, std::string("xy\0\0\0", 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    NavFixture f;
    // A range set but not yet started is discarded by a find, which is why only one call follows.
    ASSERT_EQ(SetKeyRange(f.layer, 511, 0, "A", "B"), 0);  // a pending range start is dropped
    f.rm.calls.clear();
    f.answers = {c.answer};
    EXPECT_EQ(FindByKey(f.layer, 511, c.key, c.value, c.direction), c.result);
    // The read alone: the key's length is known since the file opened.
    ASSERT_EQ(f.rm.calls.size(), 1u);
    const RecordedCall& read = f.rm.calls[0];
    EXPECT_EQ(read.operation, c.operation);
    EXPECT_EQ(read.key.substr(0, read.keyLength), c.keySent);
    EXPECT_EQ(read.keyNumber, c.key);
    EXPECT_EQ(f.Slot().keyNumber, c.key);
    EXPECT_EQ(f.Record(), std::string(20, 'n') + "rrrr");
  }
  NavFixture f;
  EXPECT_EQ(FindByKey(f.layer, 511, 2, "A", 0), layer_status::kNoSuchKey);
  EXPECT_EQ(FindByKey(f.layer, 600, 0, "A", 0), layer_status::kFileNotOpen);
}

TEST(SkipRecords, StepsStraightAndReadsOnlyTheLastRecord) {
  struct Case {
    int32_t count;
    std::vector<Answer> answers;
    int16_t result;
    std::vector<uint16_t> operations;
    bool recordRead;
  };
  // A count of 0 makes no call. Only the last step reads the record into the buffer; a status 22
  // on a middle step does not stop the walk.
  const Case cases[] = {
      {0, {}, 0, {}, false},
      {1, {{0, "AB01"}}, 0, {206}, true},
      {-1, {{22, "AB01"}}, 0, {207}, true},
      {3, {{0, "AB01"}, {22, "AB02"}, {0, "AB03"}}, 0, {6, 6, 206}, true},
      {-3, {{0, "AB01"}, {9, "AB01"}}, 9, {7, 7}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    NavFixture f;
    ASSERT_EQ(SetLockOptions(f.layer, 511, "B"), 0);
    f.answers = c.answers;
    // The slot's key value is the place the walk starts from.
    f.Slot().keyValue = "AB00";
    EXPECT_EQ(SkipRecords(f.layer, 511, c.count), c.result);
    EXPECT_EQ(f.rm.Operations(), c.operations);
    EXPECT_EQ(f.Record(), c.recordRead ? std::string(20, 'n') + "rrrr" : std::string(24, 'r'));
  }

  // The plain steps: a whole data buffer, and the work key buffer, empty at
  // first, then holding the key returned.
  NavFixture f;
  f.answers = {{0, "AB01"}, {0, "AC01"}, {0, "AC02"}};
  f.Slot().keyValue = "AB00";
  EXPECT_EQ(SkipRecords(f.layer, 511, 3), 0);
  ASSERT_EQ(f.rm.calls.size(), 3u);
  EXPECT_EQ(f.rm.calls[0].dataLength, kDataBufferSize);
  // The first step sends a zeroed 256-byte key buffer with length 0; the next step sends the key
  // just returned, followed by a NUL, with length 4.
  EXPECT_EQ(f.rm.calls[0].key, std::string(256, '\0'));
  EXPECT_EQ(f.rm.calls[0].keyLength, 0);
  EXPECT_EQ(f.rm.calls[1].key.substr(0, 5), std::string("AB01\0", 5));
  EXPECT_EQ(f.rm.calls[1].keyLength, 4);
  EXPECT_EQ(f.rm.calls[2].key.substr(0, 4), "AC01") << "the last step carries the slot's key";
  // The slot keeps the key returned by the last step.
  EXPECT_EQ(f.Slot().keyValue, "AC02");
  EXPECT_EQ(SkipRecords(f.layer, 600, 2), layer_status::kFileNotOpen);
}

TEST(RecordPosition, FetchesThePositionOrReadsTheRecordThere) {
  NavFixture f;
  // Position of the current record: 4 zero bytes out, a little-endian number back.
  f.rm.respond = [base = f.rm.respond](const RecordedCall& call, uint8_t* data,
                                       uint16_t* dataLength, uint8_t* key) -> int16_t {
    if (call.operation == op::kGetPosition) {
      std::memcpy(data, "\x78\x56\x34\x12", 4);
      *dataLength = 4;
      return 0;
    }
    return base(call, data, dataLength, key);
  };
  // The 4 bytes come back little-endian: 78 56 34 12 reads as 0x12345678.
  EXPECT_EQ(RecordPosition(f.layer, 511, 0), 0x12345678);
  const RecordedCall& get = f.rm.calls.back();
  // The request is 4 zero bytes; the bytes after them are spaces.
  EXPECT_EQ(get.data.substr(0, 6), std::string("\0\0\0\0  ", 6));
  EXPECT_EQ(get.dataLength, kDataBufferSize);
  EXPECT_EQ(get.keyLength, 0);
  EXPECT_EQ(get.keyNumber, 0);

  struct Case {
    Answer answer;
    int32_t result;
    bool copied;
  };
  // Statuses 0 and 22 copy the record and return 0; status 43 is returned, and the record is left
  // as it was.
  const Case cases[] = {
      {{0, "AB07"}, 0, true},
      {{22, "AB07"}, 0, true},
      {{43, ""}, 43, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.status);
    NavFixture g;
    // Puts key 1 on the slot; the direct read must then be made on that key.
    ASSERT_EQ(FindByKey(g.layer, 511, 1, "", 0), 0);
    g.record.fill('r');
    g.rm.calls.clear();
    g.answers = {c.answer};
    EXPECT_EQ(RecordPosition(g.layer, 511, 0x01020304), c.result);
    ASSERT_EQ(g.rm.calls.size(), 1u);
    EXPECT_EQ(g.rm.calls[0].operation, op::kGetDirect);
    // The position goes out little-endian: 0x01020304 becomes 04 03 02 01, followed by a space.
    EXPECT_EQ(g.rm.calls[0].data.substr(0, 5), "\x04\x03\x02\x01 ");
    EXPECT_EQ(g.rm.calls[0].keyNumber, 1);
    EXPECT_EQ(g.Record(), c.copied ? std::string(20, 'n') + "rrrr" : std::string(24, 'r'));
  }

  NavFixture g;
  g.answers = {{8, ""}};
  // Status 8 on the position fetch counts as no current record, and 0 is returned.
  EXPECT_EQ(RecordPosition(g.layer, 511, 0), 0) << "no current record";
  // For a file that is not open, position 0 still gives 0, while any other position gives
  // kFileNotOpen.
  EXPECT_EQ(RecordPosition(g.layer, 600, 0), 0);
  EXPECT_EQ(RecordPosition(g.layer, 600, 5), layer_status::kFileNotOpen);
}

TEST(KeyCollationForm, BinarySegmentsReversedAndTableSegmentsTranslated) {
  struct Case {
    int16_t key;
    std::string text;
    std::string form;
  };
  // A binary segment comes out byte-reversed; a table segment is translated through the collating
  // table; text too short is filled out with zeros before the reversal, so \x01 becomes \0\x01;
  // bytes past the key are kept as they are.
  const Case cases[] = {
      {0, "abcd", "abcd"},  // plain segment
      {1,
       "\x01\x02"
       "abc",
       "\x02\x01"
       "ABC"},  // binary, then by the table
      {1,
       "\x01\x02"
       "a",
       "\x02\x01"
       "A"},                                  // short text: what exists
      {1, "\x01", std::string("\0\x01", 2)},  // binary segment filled out
      {1,
       "\x01\x02"
       "abcdef",
       "\x02\x01"
       "ABCdef"},  // bytes past the key kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    NavFixture f;
    f.Slot().keyNumber = c.key;
    EXPECT_EQ(KeyCollationForm(f.layer, c.text, 511), c.form);
  }
  NavFixture f;
  // For a file that is not open, the text comes back unchanged.
  EXPECT_EQ(KeyCollationForm(f.layer,
                             "\x01\x02"
                             "ab",
                             600),
            "\x01\x02"
            "ab");
  f.Slot().keyNumber = 1;
  f.Slot().keyValue =
      "\x05\x06"
      "xyz";
  // The current form applies the slot's key number to the slot's key value.
  EXPECT_EQ(CurrentKeyCollationForm(f.layer, 511),
            "\x06\x05"
            "XYZ");
  EXPECT_EQ(CurrentKeyCollationForm(f.layer, 600), "");

  // A descending segment orders the other way, as the record manager walks it.
  NavFixture d;
  // 0x54 marks a binary descending segment that carries on into a descending plain one (0x40), and
  // no table. For \1\2ab: reversing gives 02 01 and inverting gives FD FE; inverting ab gives 9E
  // 9D.
  d.stat = CreationLayout(20, 1, {{1, 2, 0x54}, {3, 2, 0x40}});
  EXPECT_EQ(KeyCollationForm(d.layer, "\1\2ab", 511), "\375\376\236\235");
  EXPECT_LT(KeyCollationForm(d.layer, "\1\2ab", 511), KeyCollationForm(d.layer, "\1\2aa", 511));
}

TEST(KeyCollationForm, DescendingSegmentsInvertedSoThatByteOrderFollowsTheKey) {
  NavFixture f;
  // A plain descending segment, then a binary descending one.
  f.stat = CreationLayout(8, 1, {{1, 2, 0x40 | 0x10}, {3, 2, 0x40 | 0x04}});
  f.Slot().keyNumber = 0;
  // The plain descending 01 FE is inverted to FE 01; the binary 01 02 is reversed to 02 01, then
  // inverted to FD FE.
  EXPECT_EQ(KeyCollationForm(f.layer, "\x01\xfe\x01\x02", 511), "\xfe\x01\xfd\xfe");
}

}  // namespace
}  // namespace vur
