// Collating forms order like the keys. The input lays out a data file (keys
// of text, binary, table and descending segments, unique or with
// duplicates), fills it with records and looks values up: walking each key
// through the data layer, the collating forms of the keys met must rise
// (strictly on a unique key), and a lookup at or after / at or before any
// value must land where that value's collating form says. Or the input is a
// Stat buffer as it stands, and the walk over its segments and collating
// table must stay inside the buffer.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/hex.h"
#include "fuzz/model_choices.h"
#include "fuzz/scratch_folder.h"
#include "recman/record_manager.h"
#include "records/data_layer.h"
#include "records/key_navigation.h"
#include "tests/recman/engine_model.h"
#include "tests/records/records_test_support.h"

namespace {

using vur::model::Layout;

using vur::fuzzing::InputChoices;

using vur::fuzzing::Hex;

[[noreturn]] void Fail(const Layout& layout, const std::string& what) {
  vur::fuzzing::RemoveFolder(vur::fuzzing::ScratchFolder("collation"));
  std::fprintf(stderr, "layout: %s\n%s\n", layout.Describe().c_str(), what.c_str());
  std::abort();
}

// Bytes from a few that sit at the edges of every order.
char SomeByte(FuzzedDataProvider& in) {
  static constexpr std::array<uint8_t, 10> kBytes = {0x00, 0x01, 'a',  'A',  'b',
                                                     'B',  0x7F, 0x80, 0xFE, 0xFF};
  return char(kBytes[in.ConsumeIntegralInRange<std::size_t>(0, kBytes.size() - 1)]);
}

void OrderOfAFile(FuzzedDataProvider& in) {
  InputChoices choices(in);
  const Layout layout = vur::model::RandomLayout(choices);
  const std::filesystem::path folder = vur::fuzzing::ScratchFolder("collation");
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "Keys.dat").string();

  auto rm = vur::NewRecordManager();
  {
    std::array<char, vur::kPositionBlockSize> block{};
    std::array<char, 1536> data{};
    std::array<char, 256> key{};
    const std::string layoutBytes = layout.CreationBuffer();
    std::copy(layoutBytes.begin(), layoutBytes.end(), data.begin());
    std::copy(path.begin(), path.end(), key.begin());
    uint16_t length = uint16_t(layoutBytes.size());
    if (rm->Call(vur::op::kCreate, block.data(), data.data(), &length, key.data(),
                 uint8_t(path.size()), -1) != 0 ||
        rm->Call(vur::op::kOpen, block.data(), data.data(), &length, key.data(),
                 uint8_t(path.size()), 0) != 0)
      Fail(layout, "the file cannot be made");
    const int records = in.ConsumeIntegralInRange(1, 12);
    for (int n = 0; n < records; ++n) {
      for (std::size_t i = 0; i < layout.recordLength; ++i) data[i] = SomeByte(in);
      length = layout.recordLength;
      rm->Call(vur::op::kInsert, block.data(), data.data(), &length, key.data(), 0, -1);
    }
    rm->Call(vur::op::kClose, block.data(), data.data(), &length, key.data(), 0, 0);
  }

  vur::FakeClock clock;
  vur::Session session;
  vur::DataLayer layer{*rm, clock, session};
  std::array<uint8_t, vur::kDataBufferSize> record{};
  if (vur::OpenDataFile(layer, 1, path, record.data()) != 0) Fail(layout, "no open");
  const int16_t slotNumber = vur::FindFileSlot(layer, 1);
  vur::FileSlot& slot = *vur::SlotAt(layer, slotNumber);

  for (std::size_t k = 0; k < layout.keys.size(); ++k) {
    const bool unique = !layout.keys[k].duplicates;
    // The whole key, first to last: collating forms rise.
    std::vector<std::string> forms;
    slot.keyNumber = int16_t(k);
    slot.keyValue.assign(layout.keys[k].Length(), '\0');  // as FindByKey leaves it
    int16_t status = vur::RunFileOperation(layer, slotNumber, vur::op::kGetFirst);
    for (; status == 0; status = vur::SkipRecords(layer, 1, 1)) {
      forms.push_back(vur::CurrentKeyCollationForm(layer, 1));
      if (forms.size() > 1 && (unique ? forms[forms.size() - 2] >= forms.back()
                                      : forms[forms.size() - 2] > forms.back()))
        Fail(layout, "key " + std::to_string(k) + ": " + Hex(forms[forms.size() - 2]) + " before " +
                         Hex(forms.back()));
    }
    // A value anywhere: the first key at or after it, the last at or before it.
    std::string value(layout.keys[k].Length(), '\0');
    for (char& b : value) b = SomeByte(in);
    for (int16_t direction : {1, -1, 0}) {
      status = vur::FindByKey(layer, 1, int16_t(k), value, direction);
      const std::string wanted = vur::KeyCollationForm(layer, value, 1);
      std::size_t at = 0;  // where `wanted` would go among the forms walked
      while (at < forms.size() && (direction < 0 ? forms[at] <= wanted : forms[at] < wanted)) ++at;
      const std::string what = "key " + std::to_string(k) + " lookup " + std::to_string(direction) +
                               " of " + Hex(wanted) + ": ";
      if (direction == 0) {
        const bool there = at < forms.size() && forms[at] == wanted;
        if ((status == 0) != there) Fail(layout, what + "status " + std::to_string(status));
        continue;
      }
      // Forwards the form at `at`; backwards the one before it.
      const bool expected = direction > 0 ? at < forms.size() : at > 0;
      if ((status == 0) != expected) Fail(layout, what + "status " + std::to_string(status));
      if (status != 0) continue;
      const std::string got = vur::CurrentKeyCollationForm(layer, 1);
      if (got != forms[direction > 0 ? at : at - 1]) Fail(layout, what + "reached " + Hex(got));
    }
  }
  vur::ResetDataFiles(layer);
  rm.reset();
  vur::fuzzing::RemoveFolder(folder);
}

void StatBufferAsItStands(FuzzedDataProvider& in) {
  const int16_t keyNumber = int8_t(in.ConsumeIntegral<uint8_t>());
  const std::string stat = in.ConsumeRandomLengthString(1536);
  const std::string text = in.ConsumeRemainingBytesAsString();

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
  if (vur::OpenDataFile(layer, 1, "F", record.data()) != 0) return;
  vur::FindByKey(layer, 1, keyNumber, text, 1);
  vur::OpenSlot(layer, 1)->keyNumber = keyNumber;
  (void)vur::KeyCollationForm(layer, text, 1);
  (void)vur::CurrentKeyCollationForm(layer, 1);
  vur::SetKeyRange(layer, 1, keyNumber, text, text);
  vur::NextInRange(layer, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeIntegralInRange(0, 3) == 0)
    StatBufferAsItStands(in);
  else
    OrderOfAFile(in);
  return 0;
}
