// A data file's creation layout as the record manager's Stat gives it back
// (the Create buffer with the counts filled in), read into values and
// described in readable lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vur::vurdata {

struct SegmentStat {
  uint16_t position = 0;  // 1-based
  uint16_t length = 0;
  uint16_t flags = 0;
  uint32_t distinct = 0;
  uint8_t extendedType = 0;
  uint8_t keyNumber = 0;
};

struct FileStat {
  uint16_t recordLength = 0;
  uint16_t pageSize = 0;
  uint16_t keys = 0;
  uint32_t records = 0;
  uint16_t fileFlags = 0;
  std::vector<SegmentStat> segments;
  bool hasCollatingTable = false;
  uint8_t collatingSignature = 0;
  std::string collatingName;
};

// Reads a creation layout or Stat buffer; false when it is cut short.
bool ParseFileStat(const std::string& buffer, FileStat& stat);
// Readable lines: record length, page size, keys and their segments, count.
std::string DescribeFileStat(const FileStat& stat);

}  // namespace vur::vurdata
