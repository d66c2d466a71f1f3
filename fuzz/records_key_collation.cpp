// Key lengths and collating forms over whatever a Stat buffer may hold: the
// walk over segment layouts and the collating table must stay inside
// the data buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "records/key_navigation.h"
#include "tests/records/records_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 2) return 0;
  const int16_t keyNumber = int8_t(bytes[0]);
  const std::size_t statSize = std::min<std::size_t>(bytes[1] * 8u, size - 2);
  const std::string stat(reinterpret_cast<const char*>(bytes + 2), statSize);
  const std::string text(reinterpret_cast<const char*>(bytes + 2 + statSize), size - 2 - statSize);

  vur::test::ScriptedRecordManager rm;
  rm.respond = [&stat](const vur::test::RecordedCall& call, uint8_t* data, uint16_t* dataLength,
                       uint8_t*) -> int16_t {
    if (call.operation == vur::op::kStat) return vur::test::AnswerStat(stat, data, dataLength);
    return 0;
  };
  vur::FakeClock clock;
  vur::Session session;
  vur::DataLayer layer{rm, clock, session};
  std::array<uint8_t, vur::kDataBufferSize> record{};
  if (vur::OpenDataFile(layer, 1, "F", record.data()) != 0) return 0;
  vur::FindByKey(layer, 1, keyNumber, text, 1);
  vur::OpenSlot(layer, 1)->KeyNumber = keyNumber;
  (void)vur::KeyCollationForm(layer, text, 1);
  (void)vur::CurrentKeyCollationForm(layer, 1);
  vur::SetKeyRange(layer, 1, keyNumber, text, text);
  vur::NextInRange(layer, 1);
  return 0;
}
