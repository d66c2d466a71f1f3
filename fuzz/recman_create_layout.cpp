// Arbitrary bytes as a Create data buffer; when Create takes them, the file
// must open, answer Stat, take a record and give it back.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "recman/record_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  // The input is copied whole into the 1536-byte data buffer, so anything longer is skipped.
  if (size > 1536) return 0;
  // The folder is named by process id, so runs in parallel keep their databases apart.
  const std::string folder =
      (std::filesystem::temp_directory_path() / ("recman-fuzz-" + std::to_string(::getpid())))
          .string();
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/Fuzz.dat";
  auto rm = vur::NewRecordManager();
  std::array<char, vur::kPositionBlockSize> block{};
  std::array<char, 1536> data{};
  std::array<char, 256> key{};
  std::memcpy(data.data(), bytes, size);
  // The key array starts zeroed, so the path copied into it stays null-terminated.
  path.copy(key.data(), key.size() - 1);
  const auto pathLength = static_cast<uint8_t>(path.size());
  uint16_t length = static_cast<uint16_t>(size);
  if (rm->Call(vur::op::kCreate, block.data(), data.data(), &length, key.data(), pathLength, 0) ==
      0) {
    length = 0;
    if (rm->Call(vur::op::kOpen, block.data(), data.data(), &length, key.data(), pathLength, 0) !=
        0)
      __builtin_trap();
    // Stat fills up to 1536 bytes, and its first two bytes hold the record length in little-endian
    // order.
    length = 1536;
    if (rm->Call(vur::op::kStat, block.data(), data.data(), &length, key.data(), 255, 0) != 0)
      __builtin_trap();
    const uint16_t recordLength =
        static_cast<uint16_t>(static_cast<uint8_t>(data[0]) | (static_cast<uint8_t>(data[1]) << 8));
    std::string record(recordLength, '\0');
    // The record repeats the input bytes cyclically until it reaches the record length.
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<char>(bytes[i % size]);
    // Insert and GetFirst run only when the record fits the data buffer, and GetFirst must return
    // the same length and bytes.
    if (recordLength <= data.size()) {
      record.copy(data.data(), data.size());
      length = recordLength;
      if (rm->Call(vur::op::kInsert, block.data(), data.data(), &length, key.data(), 255, 0) != 0)
        __builtin_trap();
      length = 1536;
      if (rm->Call(vur::op::kGetFirst, block.data(), data.data(), &length, key.data(), 255, 0) !=
              0 ||
          length != recordLength || std::memcmp(data.data(), record.data(), recordLength) != 0)
        __builtin_trap();
    }
    // Reset is called with no buffers before the folder's files are removed.
    length = 0;
    rm->Call(vur::op::kReset, nullptr, nullptr, &length, nullptr, 0, 0);
  }
  // The folder's database goes with the file: the next input starts afresh.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
    std::filesystem::remove(entry.path(), ignored);
  return 0;
}
