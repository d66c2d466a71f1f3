// A data file's database damaged by the input (bytes overwritten at places it
// names, or the file cut short), then opened and read through the engine.
// Whatever the damage, the engine answers statuses and never returns a
// damaged record: every record it returns is one the file held, walks go in
// key order by the keys of the records they return, a record found by its
// own key carries that key, and a walk that reaches the end has met every
// record.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "recman/file_layout.h"
#include "recman/little_endian.h"
#include "recman/record_manager.h"

namespace {

constexpr uint16_t kRecordLength = 40;
constexpr int kRecords = 60;

vur::recman::FileLayout Layout() {
  vur::recman::FileLayout layout;
  layout.recordLength = kRecordLength;
  layout.pageSize = 4096;
  layout.keys.push_back({{{0, 4, 0}}, 4, false, false, 0});
  layout.keys.push_back({{{4, 10, vur::recman::flag::kAlternateTable | 1}}, 10, true, false, 0});
  vur::recman::CollatingTable table;
  for (int b = 0; b < 256; ++b) table.weights[b] = uint8_t(b >= 'a' && b <= 'z' ? b - 32 : b);
  layout.table = table;
  return layout;
}

struct Client {
  std::unique_ptr<vur::RecordManager> rm = vur::NewRecordManager();
  std::array<char, vur::kPositionBlockSize> block{};
  std::array<char, 1536> data{};
  std::array<char, 256> key{};
  uint16_t length = 0;

  int16_t Call(uint16_t operation, int8_t keyNumber, uint8_t keyLength = 255) {
    return rm->Call(operation, block.data(), data.data(), &length, key.data(), keyLength,
                    keyNumber);
  }
  int16_t Open(const std::string& path, int8_t mode) {
    key.fill(0);
    path.copy(key.data(), key.size() - 1);
    length = 0;
    return Call(vur::op::kOpen, mode, uint8_t(path.size()));
  }
};

std::string Folder() {
  return (std::filesystem::temp_directory_path() / ("recman-damage-" + std::to_string(::getpid())))
      .string();
}

std::string Record(int i) {
  std::string record(kRecordLength, '.');
  const std::string code = "C" + std::to_string(100 + i * 37 % kRecords);
  record.replace(0, 4, code);
  record.replace(4, 10, (i % 3 ? "name" : "Name") + std::to_string(i % 7) + "     ");
  return record;
}

// The file's records, which are all a read may return.
const std::set<std::string>& Good() {
  static const std::set<std::string> good = [] {
    std::set<std::string> records;
    for (int i = 0; i < kRecords; ++i) records.insert(Record(i));
    return records;
  }();
  return good;
}

// The healthy file's bytes, made once.
const std::string& Healthy() {
  static const std::string bytes = [] {
    std::filesystem::create_directories(Folder());
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(Folder(), ignored);
    });
    std::filesystem::create_directories(Folder() + "/healthy");
    const std::string path = Folder() + "/healthy/People.dat";
    {
      Client c;
      std::string layout = vur::recman::LayoutBytes(Layout());
      layout.copy(c.data.data(), c.data.size());
      c.length = uint16_t(layout.size());
      c.key.fill(0);
      path.copy(c.key.data(), c.key.size() - 1);
      if (c.Call(vur::op::kCreate, 0, uint8_t(path.size())) != 0) __builtin_trap();
      if (c.Open(path, 0) != 0) __builtin_trap();
      for (int i = 0; i < kRecords; ++i) {
        Record(i).copy(c.data.data(), c.data.size());
        c.length = kRecordLength;
        if (c.Call(vur::op::kInsert, 0) != 0) __builtin_trap();
      }
    }  // closed: everything is in the folder's database file itself
    std::ifstream in(Folder() + "/healthy/Fitxers.db", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  return bytes;
}

const std::set<int16_t> kStatuses = {0, 2, 4, 5, 8, 9, 18, 22, 30, 43, 46, 80, 85};

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string& healthy = Healthy();
  std::string file = healthy;
  // The input: a length to cut the file to (when its first byte is odd),
  // then patches, each an offset (two bytes, scaled to the file), a length
  // and the bytes to write there.
  std::size_t at = 0;
  if (size >= 3 && (bytes[0] & 1)) {
    file.resize(file.size() * (bytes[1] | bytes[2] << 8) / 65536);
    at = 3;
  }
  while (at + 3 <= size && !file.empty()) {
    const std::size_t offset = (bytes[at] | bytes[at + 1] << 8) * file.size() / 65536;
    std::size_t n = bytes[at + 2];
    at += 3;
    n = std::min({n, size - at, file.size() - offset});
    std::memcpy(file.data() + offset, bytes + at, n);
    at += n;
  }
  // The damaged database in a folder emptied for it: nothing verified of an
  // earlier input stays.
  const std::string folder = Folder() + "/damaged";
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/People.dat";
  {
    std::ofstream out(folder + "/Fitxers.db", std::ios::binary | std::ios::trunc);
    out.write(file.data(), std::streamsize(file.size()));
  }

  const vur::recman::FileLayout layout = Layout();
  Client c;
  const int16_t opened = c.Open(path, size > 0 && (bytes[0] & 2) ? -2 : 0);
  // A database cut shorter than its header is an empty one: it holds no file.
  Check(kStatuses.count(opened) || (file.size() < 100 && opened == vur::status::kFileNotFound));
  if (opened != 0) return 0;
  std::string form, previous;
  for (int8_t k = 0; k < 2; ++k) {
    for (bool forward : {true, false}) {
      int16_t st = c.Call(forward ? vur::op::kGetFirst : vur::op::kGetLast, k);
      bool first = true;
      int n = 0;
      for (; st == 0 && n < 2 * kRecords; ++n) {
        Check(c.length == kRecordLength);
        Check(Good().count(std::string(c.data.data(), kRecordLength)) == 1);
        const std::string_view record(c.data.data(), kRecordLength);
        vur::recman::CollatingFormOfRecord(layout, layout.keys[std::size_t(k)], record, form);
        // Unique code order is strict; names may repeat.
        if (!first) {
          const int order = form.compare(previous);
          Check(forward ? (k == 0 ? order > 0 : order >= 0) : (k == 0 ? order < 0 : order <= 0));
        }
        first = false;
        previous = form;
        st = c.Call(forward ? vur::op::kGetNext : vur::op::kGetPrevious, k);
      }
      Check(kStatuses.count(st));
      // The end is only told when no record went missing.
      if (st == vur::status::kEndOfFile) Check(n == kRecords);
    }
  }
  // A record found by its code carries that code.
  for (int i = 0; i < kRecords; i += 7) {
    const std::string code = "C" + std::to_string(100 + i);
    c.key.fill(0);
    code.copy(c.key.data(), 4);
    c.length = sizeof c.data;
    const int16_t st = c.Call(vur::op::kGetEqual, 0, 4);
    Check(kStatuses.count(st));
    if (st == 0)
      Check(c.length == kRecordLength && std::memcmp(c.data.data(), code.data(), 4) == 0);
  }
  for (uint32_t position = 1; position <= kRecords + 2; position += 5) {
    vur::WriteLe32(c.data.data(), position);
    c.length = sizeof c.data;
    const int16_t st = c.Call(vur::op::kGetDirect, 0);
    Check(kStatuses.count(st));
    if (st == 0) Check(c.length == kRecordLength);
  }
  return 0;
}
