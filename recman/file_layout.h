// A data file's creation layout: the Create data buffer (and the Stat
// buffer, which is the same layout with counts filled in), read into a
// FileLayout and built back into bytes, and the collating form of keys.
// The one place that knows these bytes: the engine, the data layer, the
// tools and the tests all read and write layouts through it.
//
// Bytes: a 16-byte file part (record length u16 at 0, page size u16 at 2,
// number of keys u16 at 4, number of records u32 at 6, file flags u16 at 10),
// then a 16-byte part per key segment, all keys in key order (position u16
// at 0, counted from 1; length u16 at 2; flags u16 at 4; distinct values u32
// at 6; extended type u8 at 10; null value u8 at 11; key number u8 at 14;
// collating-table number u8 at 15), then, when a segment uses it, the
// alternate collating table: signature 0xAC, an 8-byte name, 256 weights.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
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
inline constexpr std::size_t kTableNameSize = 8;
inline constexpr std::size_t kTablePartSize = 1 + kTableNameSize + 256;
inline constexpr uint8_t kTableSignature = 0xAC;
inline constexpr std::size_t kMaxKeyLength = 255;
inline constexpr std::size_t kMaxKeys = 119;

struct KeySegment {
  uint16_t offset = 0;  // 0-based byte offset in the record (the bytes hold offset + 1)
  uint16_t length = 0;
  // As laid out. LayoutBytes sets kNextSegment by the segment's place in its
  // key and adds kDuplicates / kModifiable when the key has them.
  uint16_t flags = 0;
  uint8_t nullValue = 0;
  uint8_t tableNumber = 0;
};

struct KeyDef {
  std::vector<KeySegment> segments;
  uint16_t length = 0;  // sum of the segment lengths
  bool duplicates = false;
  bool modifiable = false;
  uint32_t distinct = 0;  // Stat: distinct values of the key
};

struct CollatingTable {
  std::string name = std::string(kTableNameSize, ' ');  // 8 bytes
  std::array<uint8_t, 256> weights{};
};

struct FileLayout {
  uint16_t recordLength = 0;
  uint16_t pageSize = 0;
  uint32_t records = 0;  // Stat: the number of records
  std::vector<KeyDef> keys;
  std::optional<CollatingTable> table;
};

struct ParsedLayout {
  // kSuccess, or the status that refuses the layout: kInvalidRecordLength,
  // kInvalidKeyNumber (number of keys), kInvalidKeyPosition,
  // kInvalidKeyLength, kInvalidOperation anything this record manager
  // does not implement (file flags, an unknown segment flag, an extended
  // type, binary and table order on one segment, segments of one key
  // disagreeing on duplicates or modifiable, a table flag without a table)
  // or bytes cut short.
  int16_t status = 0;
  FileLayout layout;
  std::size_t size = 0;  // bytes the layout takes; what follows is not read
};

// Reads a Create or Stat buffer.
ParsedLayout ParseCreationLayout(std::string_view buffer);

// The bytes of a layout, counts included (zero for a Create buffer); the
// table part is written when the layout has a table. For a layout that
// ParseCreationLayout accepted, parsing the result gives it back.
std::string LayoutBytes(const FileLayout& layout);

// The number of segments of all keys.
std::size_t SegmentCount(const FileLayout& layout);

// The key value as stored in the record: its segments one after another.
// The record holds at least the record length.
void KeyValueOf(const KeyDef& key, std::string_view record, std::string& out);

// The collating form of a key value (the key's segments one after another,
// as in a key buffer): binary segments byte-reversed, so unsigned
// little-endian numbers compare right; table segments translated through the
// alternate collating table; descending segments inverted. Byte order of
// collating forms is key order. A value shorter than the key gets what there
// is: a binary segment it reaches is filled out with NUL bytes first, other
// segments keep the bytes present; bytes past the key stay as they are.
std::string CollatingForm(const FileLayout& layout, const KeyDef& key, std::string_view value);
// The same into a buffer the caller reuses.
void CollatingFormInto(const FileLayout& layout, const KeyDef& key, std::string_view value,
                       std::string& out);

// The collating form of the key taken from a whole record.
void CollatingFormOfRecord(const FileLayout& layout, const KeyDef& key, std::string_view record,
                           std::string& out);

// Whether form is the collating form of the key in the record (a whole
// record): the check a record read from the file passes before it serves,
// made without building the form.
bool IsCollatingFormOf(const FileLayout& layout, const KeyDef& key, std::string_view record,
                       std::string_view form);

}  // namespace vur::recman
