// A whole browse over a real property file made with the record manager, on
// a memory console, for the browse tests and benchmarks.
#pragma once

#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browse/browse.h"
#include "core/catalogue.h"
#include "core/packed_digits.h"
#include "core/text.h"
#include "platform/memory_console.h"
#include "records/key_navigation.h"
#include "report/lookup_hooks.h"
#include "report/module_files.h"
#include "tests/support/platform_rig.h"

namespace vur::browse_test {

// Counts the calls that reach the record manager, by operation.
class CountingRecordManager : public RecordManager {
 public:
  explicit CountingRecordManager(RecordManager& inner) : inner_(inner) {}
  int16_t Call(uint16_t operation, void* positionBlock, void* dataBuffer, uint16_t* dataLength,
               void* keyBuffer, uint8_t keyLength, int8_t keyNumber) override {
    ++counts[uint16_t(operation % 100)];
    ++total;
    if (fault) {
      if (const std::optional<int16_t> status = fault(uint16_t(operation % 100))) return *status;
    }
    return inner_.Call(operation, positionBlock, dataBuffer, dataLength, keyBuffer, keyLength,
                       keyNumber);
  }
  void Clear() {
    counts.clear();
    total = 0;
  }
  std::map<uint16_t, int64_t> counts;
  int64_t total = 0;
  // A status to answer instead of the record manager's, by operation.
  std::function<std::optional<int16_t>(uint16_t operation)> fault;

 private:
  RecordManager& inner_;
};

// The keyboard as the browse's quick look sees it while it reads the data
// file: by default nothing is waiting there, so the scripted keys are left
// for the key waits; `typedAtLook` puts a key there at the n-th look.
class BrowseConsole : public MemoryConsole {
 public:
  BrowseConsole(int16_t rows, int16_t columns) : MemoryConsole(rows, columns) {}
  std::optional<InputEvent> PollEvent() override {
    ++looks;
    const auto typed = typedAtLook.find(looks);
    if (typed == typedAtLook.end()) return std::nullopt;
    return typed->second;
  }
  int64_t looks = 0;
  std::map<int64_t, InputEvent> typedAtLook;
};

inline Session BrowseSession(const std::string& root) {
  Session s;
  s.colours = {ColourPair{15, 0}, {7, 0}, {0, 7}, {0, 7}, {0, 3}};
  s.SetLanguage("CAT");
  s.ModuleName = "QUOTAREP";
  s.MenuTitle = " QUOTES ";
  s.RootFolder = root;
  s.WorkFolder = root + "work/";
  return s;
}

inline constexpr uint8_t kNormal = 0x0F;  // "h": white on black
inline constexpr uint8_t kCursor = 0x30;  // "u": black on cyan
inline constexpr uint16_t kPropertyRecordLength = 400;

// The property file's creation layout: 400-byte records, key 0 the
// 2-byte code, key 1 the 30-byte name (duplicates, sorted by an upper-case
// collating table). Codes hold 4 digits, so a file of more than 10,000
// records needs duplicate codes.
inline std::string PropertyLayout(bool duplicateCodes = false) {
  std::string layout(16 + 32, '\0');
  auto put = [&layout](std::size_t at, uint16_t v) {
    layout[at] = char(v & 0xff);
    layout[at + 1] = char(v >> 8);
  };
  put(0, kPropertyRecordLength);
  put(2, 4096);
  put(4, 2);
  put(16 + 0, 1);
  put(16 + 2, 2);
  put(16 + 4, duplicateCodes ? 0x0001 : 0);
  put(32 + 0, 7);
  put(32 + 2, 30);
  put(32 + 4, 0x0001 | 0x0002 | 0x0020);
  layout[32 + 14] = 1;
  layout += '\xac';
  layout += "UPPER   ";
  for (int b = 0; b < 256; ++b) layout += UpperCase850(char(b));
  return layout;
}

// A property code (0 to 9999) as the 2 packed bytes of the key.
inline std::string PackedCode(int code) {
  return PackDigits(std::to_string(10000 + code).substr(1));
}

struct Property {
  int code;
  std::string name;
};

// Lookup windows used by the tests: 1 the module's property lookup (as the
// form file defines it), the others drawn from it.
inline LookupDef PropertyLookup(int16_t rows = 14, int16_t width = 36) {
  LookupDef def;
  def.dataFile = kPropertyFileId;
  def.key = 0;
  def.top = 5;
  def.left = 22;
  def.bottom = int16_t(def.top + rows + 1);
  def.right = int16_t(def.left + width + 1);
  def.heading = "COD__NOM_DE_LA_FINCA";
  return def;
}

struct BrowseRig : testing::ScreenRig<BrowseConsole> {
  explicit BrowseRig(const std::string& name, bool duplicateCodes = false)
      : ScreenRig(25, 80),
        folder(std::filesystem::temp_directory_path() /
               ("vur_browse_" + std::to_string(::getpid()) + "_" + name)) {
    session = BrowseSession(folder.string() + "/");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "DADES");
    std::filesystem::create_directories(folder / "work");
    std::filesystem::create_directories(folder / "ddf");
    const std::string layout = PropertyLayout(duplicateCodes);
    std::string dictionary(2, '\0');
    dictionary[0] = char(layout.size() & 0xff);
    dictionary[1] = char(layout.size() >> 8);
    dictionary += layout;
    std::ofstream(folder / "ddf" / "FinquesH.xdf", std::ios::binary) << dictionary;
    forms.tables.Reset(1, 2);
    WireLookupHooks(browse, files);
  }
  ~BrowseRig() {
    ResetDataFiles(layer);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  // Opens the property file (created empty from its dictionary).
  int16_t OpenPropertyFile() {
    return OpenDataFile(layer, kPropertyFileId, session.RootFolder + "DADES\\FinquesH",
                        files.PropertyRecord.data());
  }

  void Insert(const Property& p) {
    std::array<uint8_t, kDataBufferSize> data{};
    std::memset(data.data(), ' ', kPropertyRecordLength);
    const std::string code = PackedCode(p.code);
    std::memcpy(data.data(), code.data(), 2);
    std::string name = p.name;
    name.resize(30, ' ');
    std::memcpy(data.data() + 6, name.data(), 30);
    uint16_t length = kPropertyRecordLength;
    std::array<uint8_t, kKeyBufferSize> key{};
    const int16_t status =
        engine->Call(op::kInsert, OpenSlot(layer, kPropertyFileId)->positionBlock.data(),
                     data.data(), &length, key.data(), 255, 0);
    if (status != 0) throw std::runtime_error("insert failed: " + std::to_string(status));
  }
  // Properties 1..n named "FINCA <n>", codes going round after 9999.
  void InsertNumbered(int n, int from = 1) {
    for (int i = from; i < from + n; ++i) Insert({i % 10000, "FINCA " + std::to_string(i)});
  }

  void Define(std::vector<LookupDef> lookups) {
    forms.tables.ResetLookups(int16_t(lookups.size()));
    for (std::size_t i = 0; i < lookups.size(); ++i) forms.tables.lookups[i] = lookups[i];
  }

  int16_t Run(int16_t lookup = 1) { return BrowseLookup(browse, lookup); }

  // The lines shown by lookup `def` (trailing blanks kept) and the row the
  // cursor bar is on (0 when none).
  struct View {
    std::vector<std::string> rows;
    int cursorRow = 0;
    std::string heading;
  };
  View Look(const LookupDef& def) const {
    View view;
    const int16_t width = int16_t(def.right - def.left - 1);
    for (int16_t r = 1; r < def.bottom - def.top; ++r) {
      view.rows.push_back(console.Text(int16_t(def.top + r), int16_t(def.left + 1), width));
      if (console.ReadCell(int16_t(def.top + r), int16_t(def.left + 1)).attribute == kCursor)
        view.cursorRow = r;
    }
    view.heading = console.Text(def.top, def.left, int16_t(width + 2));
    return view;
  }
  // Runs `check` when the next key is read, with the window as it stands.
  template <typename F>
  void AtNextKey(F check) {
    console.PushAction(std::move(check));
  }

  std::filesystem::path LineFilePath() const { return folder / "work" / "Browse.tmp"; }
  std::string LineFileBytes() const {
    std::ifstream in(LineFilePath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The physical position of the property with this code.
  int32_t PositionOf(int code) {
    if (FindByKey(layer, kPropertyFileId, 0, PackedCode(code), 0) != 0) return 0;
    return RecordPosition(layer, kPropertyFileId, 0);
  }
  // The code (4 digits) of the property in the record buffer.
  std::string BufferCode() const { return UnpackDigits(PropertyCode(files)); }

  std::filesystem::path folder;
  Catalogue catalogue;
  Forms forms{input, session, catalogue};
  std::unique_ptr<RecordManager> engine = NewRecordManager();
  CountingRecordManager counter{*engine};
  DataLayer layer{counter, clock, session};
  ModuleFiles files;
  Browse browse{forms, layer};
};

}  // namespace vur::browse_test
