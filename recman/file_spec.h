// A data file's creation layout: the Create data buffer read into
// records the engine works with, and the collating form of keys.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vur::recman {

// Segment flags.
namespace flag {
inline constexpr uint16_t kDuplicates = 0x0001, kModifiable = 0x0002, kBinary = 0x0004,
                          kNextSegment = 0x0010, kAlternateTable = 0x0020, kDescending = 0x0040;
inline constexpr uint16_t kKnown =
    kDuplicates | kModifiable | kBinary | kNextSegment | kAlternateTable | kDescending;
}  // namespace flag

inline constexpr std::size_t kFilePartSize = 16, kSegmentPartSize = 16;
inline constexpr std::size_t kTablePartSize = 1 + 8 + 256;
inline constexpr uint8_t kTableSignature = 0xAC;
inline constexpr std::size_t kMaxKeyLength = 255;
inline constexpr std::size_t kMaxKeys = 119;

struct KeySegment {
  uint16_t offset = 0;  // 0-based byte offset in the record
  uint16_t length = 0;
  uint16_t flags = 0;
};

struct KeyDef {
  std::vector<KeySegment> segments;
  uint16_t length = 0;  // sum of the segment lengths
  bool duplicates = false;
  bool modifiable = false;
};

struct FileSpec {
  uint16_t recordLength = 0;
  std::vector<KeyDef> keys;
  bool hasTable = false;
  std::array<uint8_t, 256> table{};
  // The layout as kept in the file: the parsed bytes with the count
  // fields zeroed; Stat fills the counts in.
  std::string bytes;
};

// Reads a Create data buffer. Returns 0, or the status that refuses it:
// 28 record length, 6 number of keys, 27 key position, 29 key length,
// 1 anything this engine does not implement (unknown flag, extended type,
// table missing, segments of one key disagreeing) or a buffer cut short.
int16_t ParseCreationSpec(std::string_view buffer, FileSpec* spec);

// The key value as stored in the record: its segments one after another.
void KeyValueOf(const KeyDef& key, const char* record, std::string* out);

// The collating form of a key value (segments one after another, as in a
// key buffer): binary segments byte-reversed, table segments translated,
// descending segments inverted. Byte order of collating forms is key order.
void CollatingForm(const FileSpec& spec, const KeyDef& key, const char* keyValue, std::string* out);

// The collating form of the key taken from a whole record.
void CollatingFormOfRecord(const FileSpec& spec, const KeyDef& key, const char* record,
                           std::string* out);

// Stat's buffer: the kept layout with the record count and each
// segment's count of distinct key values filled in.
std::string StatBuffer(const FileSpec& spec, uint32_t records,
                       const std::vector<uint32_t>& distinctPerKey);

}  // namespace vur::recman
