/*
 * Reads and writes the binary creation layout of a record file, a file part followed by key
 * segment parts and an optional collating table, and turns key values into collating forms that
 * compare correctly as plain bytes. ParseCreationLayout and LayoutBytes use the same offsets, with
 * positions 1-based on disk and 0-based in KeySegment. CollatingFormOfRecord builds a form from a
 * record, and IsCollatingFormOf checks one without building a string; both must keep the same
 * per-segment order: byte reversal or table weights first, then inversion for descending.
 */
#include "recman/file_layout.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "recman/little_endian.h"
#include "recman/record_manager.h"

namespace vur::recman {
namespace {

// Turns the key value at the start of `text` into its collating form, in place.
void ToCollatingForm(const FileLayout& layout, const KeyDef& key, std::string& text) {
  std::size_t at = 0;
  for (const KeySegment& s : key.segments) {
    if (s.flags & flag::kBinary) {
      // A short value is padded with zero bytes before reversing. The 2-byte value 01 02 (0x0201)
      // becomes 02 01.
      if (text.size() < at + s.length) text.resize(at + s.length, '\0');
      // Unsigned little-endian: most significant byte first compares right.
      std::reverse(text.begin() + std::ptrdiff_t(at), text.begin() + std::ptrdiff_t(at + s.length));
    } else if ((s.flags & flag::kAlternateTable) && layout.table) {
      const std::size_t end = std::min(text.size(), at + s.length);
      for (std::size_t i = at; i < end; ++i)
        text[i] = static_cast<char>(layout.table->weights[static_cast<uint8_t>(text[i])]);
    }
    // Inversion comes after the table or the reversal, so a descending text 'A' (0x41) collates as
    // 0xBE.
    if (s.flags & flag::kDescending) {
      const std::size_t end = std::min(text.size(), at + s.length);
      for (std::size_t i = at; i < end; ++i)
        text[i] = static_cast<char>(0xFF - static_cast<uint8_t>(text[i]));
    }
    at += s.length;
  }
}

}  // namespace

ParsedLayout ParseCreationLayout(std::string_view buffer) {
  ParsedLayout parsed;
  // Every refusal returns an empty layout with size 0, so the caller never sees a half-read
  // layout.
  auto refuse = [&parsed](int16_t status) {
    parsed.status = status;
    parsed.layout = FileLayout{};
    parsed.size = 0;
    return parsed;
  };
  if (buffer.size() < kFilePartSize) return refuse(status::kInvalidOperation);
  const char* file = buffer.data();
  FileLayout& layout = parsed.layout;
  layout.recordLength = ReadLe16(file);
  layout.pageSize = ReadLe16(file + 2);
  const uint16_t keyCount = ReadLe16(file + 4);
  layout.records = ReadLe32(file + 6);
  const uint16_t fileFlags = ReadLe16(file + 10);
  if (layout.recordLength == 0) return refuse(status::kInvalidRecordLength);
  if (keyCount == 0 || keyCount > kMaxKeys) return refuse(status::kInvalidKeyNumber);
  // No file option (variable records, compression, ...) is implemented.
  if (fileFlags != 0) return refuse(status::kInvalidOperation);

  std::size_t at = kFilePartSize;
  bool usesTable = false;
  for (uint16_t k = 0; k < keyCount; ++k) {
    KeyDef key;
    bool more = true;
    while (more) {
      if (buffer.size() < at + kSegmentPartSize) return refuse(status::kInvalidOperation);
      const char* part = buffer.data() + at;
      at += kSegmentPartSize;
      const uint16_t position = ReadLe16(part);
      const uint16_t length = ReadLe16(part + 2);
      const uint16_t flags = ReadLe16(part + 4);
      const uint8_t extendedType = static_cast<uint8_t>(part[10]);
      if ((flags & ~flag::kKnown) != 0 || extendedType != 0)
        return refuse(status::kInvalidOperation);
      // Binary and table order together have no defined meaning.
      if ((flags & flag::kBinary) && (flags & flag::kAlternateTable))
        return refuse(status::kInvalidOperation);
      if (length == 0) return refuse(status::kInvalidKeyLength);
      // Positions count from 1. With a 100-byte record, a 10-byte segment at position 95 would end
      // at byte 104 and is refused.
      if (position == 0 || position + length - 1 > layout.recordLength)
        return refuse(status::kInvalidKeyPosition);
      const bool duplicates = flags & flag::kDuplicates, modifiable = flags & flag::kModifiable;
      // The first segment sets the key's duplicate, modifiable and distinct values, and every
      // later segment must agree with it.
      if (key.segments.empty()) {
        key.duplicates = duplicates;
        key.modifiable = modifiable;
        key.distinct = ReadLe32(part + 6);
      } else if (key.duplicates != duplicates || key.modifiable != modifiable) {
        return refuse(status::kInvalidOperation);
      }
      // The limit applies to the total of all segments, checked before this segment is added.
      if (key.length + length > kMaxKeyLength) return refuse(status::kInvalidKeyLength);
      KeySegment segment;
      segment.offset = static_cast<uint16_t>(position - 1);
      segment.length = length;
      segment.flags = flags;
      segment.nullValue = static_cast<uint8_t>(part[11]);
      segment.tableNumber = static_cast<uint8_t>(part[15]);
      key.segments.push_back(segment);
      key.length = static_cast<uint16_t>(key.length + length);
      usesTable = usesTable || (flags & flag::kAlternateTable);
      // The chain flag decides whether the next segment part belongs to the same key.
      more = flags & flag::kNextSegment;
    }
    layout.keys.push_back(std::move(key));
  }
  if (usesTable) {
    // A table part follows only when some segment uses the alternate table, and it must start with
    // the signature byte.
    if (buffer.size() < at + kTablePartSize) return refuse(status::kInvalidOperation);
    if (static_cast<uint8_t>(buffer[at]) != kTableSignature)
      return refuse(status::kInvalidOperation);
    CollatingTable table;
    table.name.assign(buffer.data() + at + 1, kTableNameSize);
    std::memcpy(table.weights.data(), buffer.data() + at + 1 + kTableNameSize, 256);
    layout.table = std::move(table);
    at += kTablePartSize;
  }
  // size is the number of bytes the layout took, so the caller knows where what follows begins.
  parsed.size = at;
  return parsed;
}

std::size_t SegmentCount(const FileLayout& layout) {
  std::size_t n = 0;
  for (const KeyDef& key : layout.keys) n += key.segments.size();
  return n;
}

std::string LayoutBytes(const FileLayout& layout) {
  const bool withTable = layout.table.has_value();
  std::string out(
      kFilePartSize + kSegmentPartSize * SegmentCount(layout) + (withTable ? kTablePartSize : 0),
      '\0');
  WriteLe16(out.data(), layout.recordLength);
  WriteLe16(out.data() + 2, layout.pageSize);
  WriteLe16(out.data() + 4, static_cast<uint16_t>(layout.keys.size()));
  WriteLe32(out.data() + 6, layout.records);
  std::size_t at = kFilePartSize;
  for (std::size_t k = 0; k < layout.keys.size(); ++k) {
    const KeyDef& key = layout.keys[k];
    for (std::size_t i = 0; i < key.segments.size(); ++i, at += kSegmentPartSize) {
      const KeySegment& s = key.segments[i];
      // The chain flag is rebuilt from the segment's place in the key, so stored flags cannot
      // break the chain; the key-level flags go on every segment.
      uint16_t flags = s.flags & ~flag::kNextSegment;
      if (i + 1 < key.segments.size()) flags |= flag::kNextSegment;
      if (key.duplicates) flags |= flag::kDuplicates;
      if (key.modifiable) flags |= flag::kModifiable;
      char* part = out.data() + at;
      WriteLe16(part, static_cast<uint16_t>(s.offset + 1));
      WriteLe16(part + 2, s.length);
      WriteLe16(part + 4, flags);
      WriteLe32(part + 6, key.distinct);
      part[11] = static_cast<char>(s.nullValue);
      // Byte 14 carries the key's number. The file-flag field, byte 10 and bytes 12 to 13 stay
      // zero from the initial fill.
      part[14] = static_cast<char>(k);
      part[15] = static_cast<char>(s.tableNumber);
    }
  }
  if (withTable) {
    const CollatingTable& table = *layout.table;
    out[at] = static_cast<char>(kTableSignature);
    std::string name = table.name;
    // The name is padded with spaces or cut to the fixed field width.
    name.resize(kTableNameSize, ' ');
    out.replace(at + 1, kTableNameSize, name);
    std::memcpy(out.data() + at + 1 + kTableNameSize, table.weights.data(), 256);
  }
  return out;
}

void KeyValueOf(const KeyDef& key, std::string_view record, std::string& out) {
  out.clear();
  // The key value is the segments' bytes joined in key order, regardless of where they sit in the
  // record.
  for (const KeySegment& s : key.segments) out.append(record.substr(s.offset, s.length));
}

std::string CollatingForm(const FileLayout& layout, const KeyDef& key, std::string_view value) {
  std::string out;
  CollatingFormInto(layout, key, value, out);
  return out;
}

void CollatingFormInto(const FileLayout& layout, const KeyDef& key, std::string_view value,
                       std::string& out) {
  out.assign(value);
  ToCollatingForm(layout, key, out);
}

void CollatingFormOfRecord(const FileLayout& layout, const KeyDef& key, std::string_view record,
                           std::string& out) {
  KeyValueOf(key, record, out);
  ToCollatingForm(layout, key, out);
}

bool IsCollatingFormOf(const FileLayout& layout, const KeyDef& key, std::string_view record,
                       std::string_view form) {
  // A form of the wrong length can never match, so the check ends before reading the record.
  if (form.size() != key.length) return false;
  const auto* f = reinterpret_cast<const uint8_t*>(form.data());
  for (const KeySegment& s : key.segments) {
    const auto* r = reinterpret_cast<const uint8_t*>(record.data()) + s.offset;
    const bool binary = s.flags & flag::kBinary;
    const uint8_t* weights =
        (s.flags & flag::kAlternateTable) && layout.table ? layout.table->weights.data() : nullptr;
    const uint8_t invert = (s.flags & flag::kDescending) ? 0xFF : 0x00;
    for (std::size_t i = 0; i < s.length; ++i) {
      // A binary segment is read backwards, giving the same most-significant-first order that
      // ToCollatingForm makes by reversing.
      uint8_t b = binary ? r[s.length - 1 - i] : r[i];
      if (weights) b = weights[b];
      if (static_cast<uint8_t>(b ^ invert) != f[i]) return false;
    }
    f += s.length;
  }
  return true;
}

}  // namespace vur::recman
