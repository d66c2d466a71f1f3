#include "report/module_files.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string_view>

#include "tests/records/records_test_support.h"

namespace vur {
namespace {

// A record as a hex dump, 16 bytes a line after the line's offset; the bytes
// of lines left out belong to other modules of the suite (0xee here).
std::array<uint8_t, kDataBufferSize> RecordFromDump(std::string_view dump) {
  std::array<uint8_t, kDataBufferSize> record;
  record.fill(0xee);
  std::istringstream lines{std::string(dump)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::size_t at = 0;
    words >> std::hex >> at;
    words.ignore(1);  // the colon
    unsigned byte = 0;
    while (words >> std::hex >> byte) record.at(at++) = uint8_t(byte);
  }
  return record;
}

TEST(ModuleFiles, OpensBothFilesUnderTheRootAndClosesEverything) {
  test::ScriptedRecordManager rm;
  std::vector<std::string> log;
  rm.log = &log;
  const std::string stat = test::CreationLayout(400, 1, {{1, 2, 0}});
  rm.respond = [&stat](const test::RecordedCall& call, uint8_t* data, uint16_t* dataLength,
                       uint8_t*) -> int16_t {
    if (call.operation == op::kStat) return test::AnswerStat(stat, data, dataLength);
    return 0;
  };
  FakeClock clock;
  Session session;
  session.RootFolder = "/srv/vur/";
  DataLayer layer{rm, clock, session};
  test::LogHooks(layer, log);
  ModuleFiles files;

  OpenModuleFiles(layer, files);
  EXPECT_EQ(FindFileSlot(layer, kPropertyFileId), 40);
  EXPECT_EQ(FindFileSlot(layer, kOwnerFileId), 39);
  EXPECT_EQ(OpenSlot(layer, kPropertyFileId)->recordBuffer, files.PropertyRecord.data());
  EXPECT_EQ(OpenSlot(layer, kOwnerFileId)->recordBuffer, files.OwnerRecord.data());
  ASSERT_EQ(rm.calls.size(), 4u);
  EXPECT_EQ(rm.calls[0].key.substr(0, rm.calls[0].keyLength), "/srv/vur/DADES/FinquesH.dat");
  EXPECT_EQ(rm.calls[2].key.substr(0, rm.calls[2].keyLength), "/srv/vur/DADES/PropietH.dat");

  log.clear();
  CloseModuleFiles(layer);
  EXPECT_EQ(log, (std::vector<std::string>{"close files", "call 28"}));
  EXPECT_EQ(FindFileSlot(layer, kPropertyFileId), -40);
}

// The records as the suite's other modules write them, taken byte for byte
// from their dumps: the texts and numbers must come out whole, so a field
// read one byte off or from the wrong place shows.
TEST(ModuleFiles, FieldsAreReadAtTheirOffsets) {
  ModuleFiles files;
  // Property 12, "COMUNITAT CARRER MAJOR 12", bases 2.5, 5, 7.5, 10, 12.5, 15.
  files.PropertyRecord = RecordFromDump(
      "000: 80 8c ee ee ee ee 43 4f 4d 55 4e 49 54 41 54 20\n"
      "010: 43 41 52 52 45 52 20 4d 41 4a 4f 52 20 31 32 20\n"
      "020: 20 20 20 20 ee ee ee ee ee ee ee ee ee ee ee ee\n"
      "0a0: ee ee ee ee a8 61 00 00 ee ee ee ee ee ee ee ee\n"
      "0c0: ee ee ee ee ee ee 50 c3 00 00 ee ee ee ee ee ee\n"
      "0e0: ee ee ee ee ee ee ee ee f8 24 01 00 ee ee ee ee\n"
      "100: ee ee ee ee ee ee ee ee ee ee a0 86 01 00 ee ee\n"
      "120: ee ee ee ee ee ee ee ee ee ee ee ee 48 e8 01 00\n"
      "140: ee ee ee ee ee ee ee ee ee ee ee ee ee ee f0 49\n"
      "150: 02 00 ee ee ee ee ee ee ee ee ee ee ee ee ee ee\n");
  // Unit 3 of property 12, "1r 2a", GARCIA PUIG, MARIA, 12345678Z; its
  // coefficients A to G: 8.33, -0.0001, 0, 100, the largest and smallest
  // 32-bit values, 0.4567.
  files.OwnerRecord = RecordFromDump(
      "000: 80 8c 80 83 ee ee ee ee 47 41 52 43 49 41 20 50\n"
      "010: 55 49 47 2c 20 4d 41 52 49 41 20 20 20 20 20 20\n"
      "020: 20 20 20 20 20 20 31 72 20 32 61 20 20 20 20 20\n"
      "0d0: ee ee ee 64 45 01 00 ff ff ff ff 00 00 00 00 40\n"
      "0e0: 42 0f 00 ff ff ff 7f 00 00 00 80 d7 11 00 00 ee\n"
      "140: ee ee ee ee ee ee 31 32 33 34 35 36 37 38 5a 20\n"
      "150: 20 20 20 20 20 20 20 ee ee ee ee ee ee ee ee ee\n");

  EXPECT_EQ(PropertyCode(files), "\x80\x8c");
  EXPECT_EQ(PropertyName(files), "COMUNITAT CARRER MAJOR 12     ");
  for (int k = 0; k < 6; ++k) EXPECT_EQ(PropertyBase(files, k), 25000 * (k + 1)) << k;
  EXPECT_EQ(PropertyBase(files, -1), 0);
  EXPECT_EQ(PropertyBase(files, 6), 0);

  EXPECT_EQ(UnitCode(files), "\x80\x8c\x80\x83");
  EXPECT_EQ(CoOwnerName(files), "GARCIA PUIG, MARIA            ");
  EXPECT_EQ(UnitDesignation(files), "1r 2a     ");
  EXPECT_EQ(CoOwnerTaxId(files), "12345678Z        ");
  const int32_t coefficients[] = {83300, -1, 0, 1000000, INT32_MAX, INT32_MIN, 4567};
  for (int k = 0; k < 7; ++k) EXPECT_EQ(UnitCoefficient(files, k), coefficients[k]) << k;
  EXPECT_EQ(UnitCoefficient(files, -1), 0);
  EXPECT_EQ(UnitCoefficient(files, 7), 0);
}

}  // namespace
}  // namespace vur
