#include "apps/vurdata/file_layout.h"

#include <cstdio>

#include "apps/vurdata/dictionaries.h"

namespace vur::vurdata {
namespace {

uint16_t U16(const std::string& b, std::size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) |
                               (static_cast<uint8_t>(b[at + 1]) << 8));
}

uint32_t U32(const std::string& b, std::size_t at) {
  return static_cast<uint32_t>(U16(b, at)) | (static_cast<uint32_t>(U16(b, at + 2)) << 16);
}

std::string Hex4(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

}  // namespace

bool ParseFileStat(const std::string& buffer, FileStat& stat) {
  if (buffer.size() < 16) return false;
  stat = FileStat{};
  stat.recordLength = U16(buffer, 0);
  stat.pageSize = U16(buffer, 2);
  stat.keys = U16(buffer, 4);
  stat.records = U32(buffer, 6);
  stat.fileFlags = U16(buffer, 10);
  std::size_t at = 16;
  bool anyAlternate = false;
  for (uint16_t key = 0; key < stat.keys; ++key) {
    for (;;) {
      if (at + 16 > buffer.size()) return false;
      SegmentStat s;
      s.position = U16(buffer, at);
      s.length = U16(buffer, at + 2);
      s.flags = U16(buffer, at + 4);
      s.distinct = U32(buffer, at + 6);
      s.extendedType = static_cast<uint8_t>(buffer[at + 10]);
      s.keyNumber = static_cast<uint8_t>(key);
      at += 16;
      anyAlternate = anyAlternate || (s.flags & segment::kAlternateCollating);
      stat.segments.push_back(s);
      if (!(s.flags & segment::kMoreSegments)) break;
    }
  }
  if (anyAlternate) {
    if (at + 265 > buffer.size()) return false;
    stat.hasCollatingTable = true;
    stat.collatingSignature = static_cast<uint8_t>(buffer[at]);
    stat.collatingName = buffer.substr(at + 1, 8);
  }
  return true;
}

std::string DescribeFileStat(const FileStat& stat) {
  std::string out = "record length " + std::to_string(stat.recordLength) + ", page size " +
                    std::to_string(stat.pageSize) + ", " + std::to_string(stat.keys) +
                    (stat.keys == 1 ? " key, " : " keys, ") + std::to_string(stat.records) +
                    (stat.records == 1 ? " record\n" : " records\n");
  int segmentOfKey = 0;
  int lastKey = -1;
  for (const SegmentStat& s : stat.segments) {
    segmentOfKey = s.keyNumber == lastKey ? segmentOfKey + 1 : 1;
    lastKey = s.keyNumber;
    std::string flags;
    auto add = [&](const char* word) { flags += (flags.empty() ? "" : ", ") + std::string(word); };
    add(s.flags & segment::kDuplicates ? "duplicates" : "unique");
    if (s.flags & segment::kModifiable) add("modifiable");
    if (s.flags & segment::kBinary) add("binary");
    if (s.flags & segment::kAlternateCollating) add("alternate collating");
    if (s.flags & segment::kDescending) add("descending");
    if (s.flags & segment::kMoreSegments) add("more segments follow");
    out += "key " + std::to_string(s.keyNumber) + " segment " + std::to_string(segmentOfKey) +
           ": position " + std::to_string(s.position) + ", length " + std::to_string(s.length) +
           ", flags " + Hex4(s.flags) + " (" + flags + "), " + std::to_string(s.distinct) +
           " distinct values\n";
  }
  if (stat.hasCollatingTable) {
    char sig[8];
    std::snprintf(sig, sizeof sig, "0x%02X", stat.collatingSignature);
    std::string name = stat.collatingName;
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    out += "alternate collating table " + name + ", signature " + sig + "\n";
  }
  return out;
}

}  // namespace vur::vurdata
