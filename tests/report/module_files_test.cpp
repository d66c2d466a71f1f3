#include "report/module_files.h"

#include <gtest/gtest.h>

#include "tests/records/records_test_support.h"

namespace vur {
namespace {

void PutInt32(std::array<uint8_t, kDataBufferSize>& record, std::size_t at, int32_t value) {
  for (int i = 0; i < 4; ++i) record[at + std::size_t(i)] = uint8_t(uint32_t(value) >> (8 * i));
}

void PutText(std::array<uint8_t, kDataBufferSize>& record, std::size_t at, const std::string& s) {
  std::copy(s.begin(), s.end(), record.begin() + std::ptrdiff_t(at));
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
  EXPECT_EQ(OpenSlot(layer, kPropertyFileId)->RecordBuffer, files.PropertyRecord.data());
  EXPECT_EQ(OpenSlot(layer, kOwnerFileId)->RecordBuffer, files.OwnerRecord.data());
  ASSERT_EQ(rm.calls.size(), 4u);
  EXPECT_EQ(rm.calls[0].key.substr(0, rm.calls[0].keyLength), "/srv/vur/DADES/FinquesH.dat");
  EXPECT_EQ(rm.calls[2].key.substr(0, rm.calls[2].keyLength), "/srv/vur/DADES/PropietH.dat");

  log.clear();
  CloseModuleFiles(layer);
  EXPECT_EQ(log, (std::vector<std::string>{"close files", "call 28"}));
  EXPECT_EQ(FindFileSlot(layer, kPropertyFileId), -40);
}

TEST(ModuleFiles, FieldsAreReadAtTheirOffsets) {
  ModuleFiles files;
  PutText(files.PropertyRecord, 0, "\x80\x8c");
  PutText(files.PropertyRecord, 6, "COMUNITAT CARRER MAJOR 12     ");
  for (int k = 0; k < 6; ++k)
    PutInt32(files.PropertyRecord, 164 + 34 * std::size_t(k), 25000 * (k + 1));
  PutText(files.OwnerRecord, 0, "\x80\x8c\x80\x83");
  PutText(files.OwnerRecord, 8, "GARCIA PUIG, MARIA            ");
  PutText(files.OwnerRecord, 38, "1r 2a     ");
  for (int k = 0; k < 7; ++k) PutInt32(files.OwnerRecord, 211 + 4 * std::size_t(k), -1000 * k);
  PutText(files.OwnerRecord, 326, "12345678Z        ");

  EXPECT_EQ(PropertyCode(files), "\x80\x8c");
  EXPECT_EQ(PropertyName(files), "COMUNITAT CARRER MAJOR 12     ");
  for (int k = 0; k < 6; ++k) EXPECT_EQ(PropertyBase(files, k), 25000 * (k + 1));
  EXPECT_EQ(PropertyBase(files, -1), 0);
  EXPECT_EQ(PropertyBase(files, 6), 0);
  EXPECT_EQ(UnitCode(files), "\x80\x8c\x80\x83");
  EXPECT_EQ(CoOwnerName(files), "GARCIA PUIG, MARIA            ");
  EXPECT_EQ(UnitDesignation(files), "1r 2a     ");
  EXPECT_EQ(CoOwnerTaxId(files), "12345678Z        ");
  for (int k = 0; k < 7; ++k) EXPECT_EQ(UnitCoefficient(files, k), -1000 * k);
  EXPECT_EQ(UnitCoefficient(files, 7), 0);
}

}  // namespace
}  // namespace vur
