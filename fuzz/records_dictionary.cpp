// Data files created from their dictionaries. The input gives the dictionary
// (ddf\<name>.xdf: a length word and a creation layout): a layout the engine
// takes, now and then with bytes changed, a length word that says more or
// less than the file holds, or any bytes at all. Opening the missing data
// file then either creates it with exactly the dictionary's layout (Stat
// gives it back, the record length and key lengths as laid out), or fails
// with the open-failure message naming the file and the status, the slot
// free and no data file left behind. A dictionary shorter than its length
// word, or with a length outside 1 to 1536, is reported as an I/O error.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "fuzz/hex.h"
#include "fuzz/model_choices.h"
#include "fuzz/scratch_folder.h"
#include "recman/record_manager.h"
#include "records/data_layer.h"
#include "tests/recman/engine_model.h"

namespace {

namespace fs = std::filesystem;

// Whether the data file is there, as another program would find it (the
// data files of a folder are tables of its database, not files of their own).
bool DataFileThere(const std::string& path) {
  auto other = vur::NewRecordManager();
  std::array<char, vur::kPositionBlockSize> block{};
  std::array<char, vur::kDataBufferSize> data{};
  std::string key = path;
  key.push_back('\0');
  uint16_t length = 0;
  const int16_t st = other->Call(vur::op::kOpen, block.data(), data.data(), &length, key.data(),
                                 uint8_t(key.size()), -2);  // read-only
  if (st == vur::status::kSuccess)
    other->Call(vur::op::kClose, block.data(), data.data(), &length, nullptr, 0, 0);
  return st != vur::status::kFileNotFound;
}

const fs::path& Root() {
  static const fs::path root = vur::fuzzing::ScratchFolder("dictionary");
  return root;
}

[[noreturn]] void Fail(const std::string& what) {
  vur::fuzzing::RemoveFolder(Root());
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

using vur::fuzzing::InputChoices;

using vur::fuzzing::Hex;

uint16_t U16(const std::string& s, std::size_t at) {
  return uint16_t(uint8_t(s[at]) | (uint8_t(s[at + 1]) << 8));
}

// Where a layout's segments end and where it ends: the file part, the
// segments of all its keys, and the collating table when a segment uses one;
// nothing when the bytes end before that.
struct LaidOut {
  std::size_t segmentsEnd = 0;
  std::size_t end = 0;
};
std::optional<LaidOut> Measure(const std::string& layout) {
  if (layout.size() < 16) return std::nullopt;
  std::size_t at = 16;
  bool table = false;
  for (uint16_t key = 0; key < U16(layout, 4);) {
    if (layout.size() < at + 16) return std::nullopt;
    table = table || (U16(layout, at + 4) & 0x20);
    if (!(U16(layout, at + 4) & 0x10)) ++key;
    at += 16;
  }
  const std::size_t end = at + (table ? 265 : 0);
  if (layout.size() < end) return std::nullopt;
  return LaidOut{at, end};
}

// What a layout says: its count fields (records, and distinct values of
// each segment), reserved bytes and each segment's key number (which its
// place gives) cleared.
std::string Meaning(std::string layout, const LaidOut& laidOut) {
  layout.resize(laidOut.end);
  for (std::size_t at = 6; at < 16; ++at) layout[at] = 0;
  for (std::size_t s = 16; s < laidOut.segmentsEnd; s += 16)
    for (std::size_t at : {6, 7, 8, 9, 12, 13, 14}) layout[s + at] = 0;
  return layout;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::string dictionary;
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:  // any bytes
      dictionary = in.ConsumeRemainingBytesAsString();
      break;
    default: {  // a layout the engine takes, its length word, now and then changed
      InputChoices choices(in);
      std::string layout = vur::model::RandomLayout(choices).CreationBuffer();
      layout += in.ConsumeRandomLengthString(8);  // bytes after the layout
      auto length = uint16_t(layout.size());
      if (in.ConsumeIntegralInRange(0, 3) == 0) length = in.ConsumeIntegral<uint16_t>();
      const int changes =
          in.ConsumeIntegralInRange(0, 3) == 0 ? in.ConsumeIntegralInRange(1, 3) : 0;
      for (int i = 0; i < changes; ++i)
        layout[in.ConsumeIntegralInRange<std::size_t>(0, layout.size() - 1)] =
            char(in.ConsumeIntegral<uint8_t>());
      dictionary = std::string{char(length & 0xFF), char(length >> 8)} + layout;
      break;
    }
  }

  fs::create_directories(Root() / "ddf");
  fs::create_directories(Root() / "DADES");
  std::ofstream(Root() / "ddf" / "Fuzz.xdf", std::ios::binary) << dictionary;

  auto rm = vur::NewRecordManager();
  vur::FakeClock clock;
  vur::Session session;
  session.RootFolder = Root().string() + "/";
  vur::DataLayer layer{*rm, clock, session};
  std::string message;
  layer.showMessage = [&](int16_t, const std::string& text) { message = text; };
  std::array<uint8_t, vur::kDataBufferSize> record{};
  const std::string name = Root().string() + "/DADES/Fuzz";
  const int16_t status = vur::OpenDataFile(layer, 1, name, record.data());

  // What the dictionary holds.
  const int16_t length = dictionary.size() >= 2 ? int16_t(U16(dictionary, 0)) : 0;
  const bool readable = dictionary.size() >= 2 && length > 0 && length <= 1536 &&
                        dictionary.size() >= 2 + std::size_t(length);
  const std::string layout = readable ? dictionary.substr(2, std::size_t(length)) : std::string();
  const bool created = DataFileThere(name + ".dat");

  if (!readable && status != vur::status::kIoError)
    Fail("a dictionary that cannot be read gave status " + std::to_string(status));
  if (status != 0) {
    if (message != "NO ES POT ACCEDIR AL FITXER " + name + " (" + std::to_string(status) + ")")
      Fail("status " + std::to_string(status) + " with the message [" + message + "]");
    if (vur::FindFileSlot(layer, 1) > 0) Fail("the slot is kept after a failed open");
    if (created) Fail("a data file is left after a failed creation");
  } else {
    if (!created || !message.empty()) Fail("opened without a data file, or with a message");
    // Stat gives back the layout as the layer handed it over (blank-padded to
    // the data buffer): every field it sets, counts aside.
    vur::FileSlot& slot = *vur::OpenSlot(layer, 1);
    const auto stat = vur::StatBuffer(layer, slot);
    const std::string given = layout + std::string(vur::kDataBufferSize - layout.size(), ' ');
    const std::optional<LaidOut> laidOut = Measure(given);
    if (!laidOut) Fail("created from a layout that ends too soon");
    const std::string got(reinterpret_cast<const char*>(stat.data()), laidOut->end);
    if (Meaning(got, *laidOut) != Meaning(given, *laidOut))
      Fail("Stat gives " + Hex(Meaning(got, *laidOut)) + " for the dictionary's layout " +
           Hex(Meaning(given, *laidOut)));
    if (slot.recordLength != U16(given, 0)) Fail("record length");
    int16_t keyLength = 0, recordLength = 0;
    vur::ReadKeyInfo(layer, 1, 0, keyLength, recordLength);
    if (slot.keyValue.size() != std::size_t(keyLength)) Fail("key 0's length");
  }
  vur::ResetDataFiles(layer);
  rm.reset();
  vur::fuzzing::RemoveFolder(Root());
  return 0;
}
