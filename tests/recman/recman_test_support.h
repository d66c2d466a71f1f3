// Helpers for the record manager tests: creation layouts built from
// short descriptions and a client holding a position block and buffers; the
// scratch folder is the shared one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "recman/file_layout.h"
#include "recman/little_endian.h"
#include "recman/record_manager.h"
#include "tests/support/temp_folder.h"

namespace vur::testing {

struct Seg {
  uint16_t position;  // 1-based
  uint16_t length;
  uint16_t flags = 0;
  uint8_t extendedType = 0;
};

inline uint32_t GetU32(const std::string& s, std::size_t at) {
  return ReadLe32(s.data() + at);
}

// A creation layout. Segment flags are laid out as given (so a test can make
// the segments of one key disagree); the "next segment" flag is set by the
// builder.
inline std::string Layout(uint16_t recordLength, const std::vector<std::vector<Seg>>& keys,
                          const std::array<uint8_t, 256>* table = nullptr) {
  recman::FileLayout layout;
  layout.recordLength = recordLength;
  layout.pageSize = 4096;
  for (const auto& segments : keys) {
    recman::KeyDef key;
    for (const Seg& g : segments)
      key.segments.push_back({static_cast<uint16_t>(g.position - 1), g.length, g.flags});
    layout.keys.push_back(key);
  }
  if (table) layout.table = recman::CollatingTable{"UPPER   ", *table};
  std::string bytes = recman::LayoutBytes(layout);
  std::size_t at = recman::kFilePartSize;
  for (const auto& segments : keys)
    for (const Seg& g : segments) {
      bytes[at + 10] = static_cast<char>(g.extendedType);
      at += recman::kSegmentPartSize;
    }
  return bytes;
}

// Folds a-z onto A-Z, leaves every other byte.
inline std::array<uint8_t, 256> UpperTable() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i >= 'a' && i <= 'z' ? i - 32 : i);
  return t;
}

// One open file as the data layer holds it: a position block, a 1536-byte
// data buffer and a 256-byte key buffer.
class Client {
 public:
  explicit Client(RecordManager& rm) : rm_(rm) {}

  int16_t Call(uint16_t operation, int8_t keyNumber = 0) {
    return rm_.Call(operation, block_.data(), data_.data(), &dataLength_, key_.data(), keyLength_,
                    keyNumber);
  }
  int16_t Create(const std::string& path, const std::string& layout, int8_t mode = -1) {
    SetData(layout);
    SetKey(path + '\0', static_cast<uint8_t>(path.size()));
    return Call(op::kCreate, mode);
  }
  int16_t Open(const std::string& path, int8_t mode = 0, const std::string& owner = "") {
    SetData(owner + '\0');
    SetKey(path + '\0', static_cast<uint8_t>(path.size()));
    return Call(op::kOpen, mode);
  }
  int16_t Insert(const std::string& record, int8_t keyNumber = 0) {
    SetData(record);
    return Call(op::kInsert, keyNumber);
  }
  int16_t Update(const std::string& record, int8_t keyNumber = 0) {
    SetData(record);
    return Call(op::kUpdate, keyNumber);
  }
  // A read: the key buffer holds keyValue (padded with NULs), the data
  // buffer room for bufferLength bytes.
  int16_t Get(uint16_t operation, int8_t keyNumber, const std::string& keyValue = "",
              uint16_t bufferLength = 1536) {
    SetKey(keyValue, static_cast<uint8_t>(keyValue.size()));
    dataLength_ = bufferLength;
    return Call(operation, keyNumber);
  }
  int16_t Stat() {
    dataLength_ = 1536;
    return Call(op::kStat);
  }
  int16_t Close() { return Call(op::kClose); }

  // The data buffer holds bytes (blank-padded); the data length is length,
  // or the length of bytes when not given.
  void SetData(const std::string& bytes, int length = -1) {
    data_.fill(' ');
    std::copy(bytes.begin(), bytes.end(), data_.begin());
    dataLength_ = static_cast<uint16_t>(length < 0 ? bytes.size() : length);
  }
  void SetKey(const std::string& bytes, uint8_t length) {
    key_.fill('\0');
    std::copy(bytes.begin(), bytes.end(), key_.begin());
    keyLength_ = length;
  }
  std::string Data() const { return std::string(data_.data(), dataLength_); }
  std::string Key(std::size_t n) const { return std::string(key_.data(), n); }
  uint16_t DataLength() const { return dataLength_; }
  std::array<char, 128>& Block() { return block_; }

 private:
  RecordManager& rm_;
  std::array<char, 128> block_{};
  std::array<char, 1536> data_{};
  std::array<char, 256> key_{};
  uint16_t dataLength_ = 0;
  uint8_t keyLength_ = 0;
};

}  // namespace vur::testing
