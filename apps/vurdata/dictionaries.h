// The two data files the installation tool knows: their fields (the
// module's own table of them), their keys, and the creation layouts
// (dictionary files) built from those descriptions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/record_fields.h"

namespace vur::vurdata {

// Segment flags of the creation layout.
namespace segment {
inline constexpr uint16_t kDuplicates = 0x0001, kModifiable = 0x0002, kBinary = 0x0004,
                          kMoreSegments = 0x0010, kAlternateCollating = 0x0020,
                          kDescending = 0x0040;
}

struct KeySegment {
  uint8_t keyNumber;
  uint16_t offset;  // from 0; the layout holds offset + 1
  uint16_t length;
  uint16_t flags;  // kMoreSegments is set when the layout is built
};

struct DataFileDictionary {
  std::string_view name;  // "FinquesH", "PropietH"
  uint16_t recordLength;
  uint16_t pageSize;
  std::vector<RecordField> fields;   // in CSV column order
  std::vector<KeySegment> segments;  // in key order
};

inline constexpr uint8_t kCollatingSignature = 0xAC;
inline constexpr std::string_view kCollatingName = "CAT850  ";  // 8 bytes

DataFileDictionary PropertyDictionary();
DataFileDictionary OwnerDictionary();
// "FinquesH" or "PropietH", in any case.
std::optional<DataFileDictionary> DictionaryByName(std::string_view name);

// Code page 850 bytes to sort weights: letters of either case and with or
// without accent weigh as the plain capital (à, Á, a → A; ç → C; ñ → N).
std::array<uint8_t, 256> FoldingCollatingTable();

// The record manager's Create buffer for the file.
std::string CreationSpecification(const DataFileDictionary& dictionary);
// The dictionary file: a 2-byte length and the layout.
std::string DictionaryFileBytes(const DataFileDictionary& dictionary);

// The length of key `keyNumber` (sum of its segments), 0 if there is none.
uint16_t KeyLength(const DataFileDictionary& dictionary, uint8_t keyNumber);
// The key value of key `keyNumber` as it stands in `record`.
std::string KeyValue(const DataFileDictionary& dictionary, uint8_t keyNumber,
                     std::string_view record);

}  // namespace vur::vurdata
