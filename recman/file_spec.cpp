/*
 * Reads a Create data buffer into a FileSpec: the file fields, keys built segment by segment, and
 * the alternate collating table when a segment uses it. The bytes read are kept with their count
 * fields zeroed. KeyValueOf takes a key's bytes out of a record, CollatingForm turns them into a
 * comparable form, and CollatingFormOfRecord chains the two. StatBuffer copies the kept bytes and
 * writes the record count and the distinct counts into them, so it needs a spec that
 * ParseCreationSpec accepted.
 */
#include "recman/file_spec.h"

#include <cstring>
#include <utility>

#include "recman/little_endian.h"
#include "recman/record_manager.h"

namespace vur::recman {
namespace {}  // namespace

int16_t ParseCreationSpec(std::string_view buffer, FileSpec* spec) {
  *spec = FileSpec{};
  if (buffer.size() < kFilePartSize) return status::kInvalidOperation;
  const char* file = buffer.data();
  spec->recordLength = ReadLe16(file);
  const uint16_t keyCount = ReadLe16(file + 4);
  const uint16_t fileFlags = ReadLe16(file + 10);
  if (spec->recordLength == 0) return status::kInvalidRecordLength;
  if (keyCount == 0 || keyCount > kMaxKeys) return status::kInvalidKeyNumber;
  // No file option (variable records, compression, ...) is implemented.
  if (fileFlags != 0) return status::kInvalidOperation;

  std::size_t at = kFilePartSize;
  bool usesTable = false;
  for (uint16_t k = 0; k < keyCount; ++k) {
    KeyDef key;
    bool more = true;
    // A key's segments run on while kNextSegment is set; the segment that clears it ends the key,
    // and every segment read moves at by 16.
    while (more) {
      if (buffer.size() < at + kSegmentPartSize) return status::kInvalidOperation;
      const char* seg = buffer.data() + at;
      at += kSegmentPartSize;
      const uint16_t position = ReadLe16(seg);
      const uint16_t length = ReadLe16(seg + 2);
      const uint16_t flags = ReadLe16(seg + 4);
      const uint8_t extendedType = static_cast<uint8_t>(seg[10]);
      if ((flags & ~flag::kKnown) != 0 || extendedType != 0) return status::kInvalidOperation;
      // Binary and table order together have no defined meaning.
      if ((flags & flag::kBinary) && (flags & flag::kAlternateTable))
        return status::kInvalidOperation;
      if (length == 0) return status::kInvalidKeyLength;
      // Positions count from 1: position 1 with length 4 covers bytes 0 to 3 and fits a 4-byte
      // record, since 1 + 4 - 1 = 4.
      if (position == 0 || position + length - 1 > spec->recordLength)
        return status::kInvalidKeyPosition;
      const bool dup = flags & flag::kDuplicates, mod = flags & flag::kModifiable;
      if (key.segments.empty()) {
        key.duplicates = dup;
        key.modifiable = mod;
      } else if (key.duplicates != dup || key.modifiable != mod) {
        return status::kInvalidOperation;
      }
      key.segments.push_back({static_cast<uint16_t>(position - 1), length, flags});
      // The running total is checked before it is stored: segments of 200 and 60 bytes give 260
      // and are refused.
      if (key.length + length > kMaxKeyLength) return status::kInvalidKeyLength;
      key.length = static_cast<uint16_t>(key.length + length);
      usesTable = usesTable || (flags & flag::kAlternateTable);
      more = flags & flag::kNextSegment;
    }
    spec->keys.push_back(std::move(key));
  }
  std::size_t end = at;
  if (usesTable) {
    if (buffer.size() < at + kTablePartSize) return status::kInvalidOperation;
    if (static_cast<uint8_t>(buffer[at]) != kTableSignature) return status::kInvalidOperation;
    spec->hasTable = true;
    // The signature byte and the 8-byte name come first, so the 256 weights start 9 bytes into the
    // table part.
    std::memcpy(spec->table.data(), buffer.data() + at + 9, 256);
    end += kTablePartSize;
  }
  // Nothing past the layout is kept. The record count at offset 6 and each segment's distinct
  // count at offset 6 are zeroed.
  spec->bytes.assign(buffer.data(), end);
  WriteLe32(spec->bytes.data() + 6, 0);
  for (std::size_t s = kFilePartSize; s < at; s += kSegmentPartSize)
    WriteLe32(spec->bytes.data() + s + 6, 0);
  return status::kSuccess;
}

void KeyValueOf(const KeyDef& key, const char* record, std::string* out) {
  out->clear();
  for (const KeySegment& s : key.segments) out->append(record + s.offset, s.length);
}

void CollatingForm(const FileSpec& spec, const KeyDef& key, const char* keyValue,
                   std::string* out) {
  // keyValue must hold at least key.length bytes.
  out->assign(keyValue, key.length);
  char* p = out->data();
  for (const KeySegment& s : key.segments) {
    if (s.flags & flag::kBinary) {
      // Unsigned little-endian: most significant byte first compares right.
      for (std::size_t i = 0, j = s.length - 1u; i < j; ++i, --j) std::swap(p[i], p[j]);
    } else if (s.flags & flag::kAlternateTable) {
      for (std::size_t i = 0; i < s.length; ++i)
        p[i] = static_cast<char>(spec.table[static_cast<uint8_t>(p[i])]);
    }
    // Inverting comes after reversing or translating, so the descending order applies to the form
    // already built: 0x00 becomes 0xFF.
    if (s.flags & flag::kDescending) {
      for (std::size_t i = 0; i < s.length; ++i)
        p[i] = static_cast<char>(0xFF - static_cast<uint8_t>(p[i]));
    }
    p += s.length;
  }
}

void CollatingFormOfRecord(const FileSpec& spec, const KeyDef& key, const char* record,
                           std::string* out) {
  std::string value;
  KeyValueOf(key, record, &value);
  CollatingForm(spec, key, value.data(), out);
}

std::string StatBuffer(const FileSpec& spec, uint32_t records,
                       const std::vector<uint32_t>& distinctPerKey) {
  std::string out = spec.bytes;
  WriteLe32(out.data() + 6, records);
  std::size_t at = kFilePartSize;
  for (std::size_t k = 0; k < spec.keys.size(); ++k) {
    // A key with no entry in distinctPerKey gets 0. Every segment of key k carries that key's
    // count.
    const uint32_t distinct = k < distinctPerKey.size() ? distinctPerKey[k] : 0;
    for (std::size_t s = 0; s < spec.keys[k].segments.size(); ++s, at += kSegmentPartSize)
      WriteLe32(out.data() + at + 6, distinct);
  }
  return out;
}

}  // namespace vur::recman
