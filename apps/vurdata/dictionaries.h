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

#include "recman/file_layout.h"
#include "report/record_fields.h"

namespace vur::vurdata {

struct DataFileDictionary {
  std::string_view name;            // "FinquesH", "PropietH"
  std::vector<RecordField> fields;  // in CSV column order
  recman::FileLayout layout;        // record length, page size, keys, collating table
};

inline constexpr std::string_view kCollatingName = "CAT850  ";  // 8 bytes

DataFileDictionary PropertyDictionary();
DataFileDictionary OwnerDictionary();
// "FinquesH" or "PropietH", in any case.
std::optional<DataFileDictionary> DictionaryByName(std::string_view name);

// Code page 850 bytes to sort weights: letters of either case and with or
// without accent weigh as the plain capital (à, Á, a → A; ç → C; ñ → N).
std::array<uint8_t, 256> FoldingCollatingTable();

// The record manager's Create buffer for the file.
std::string CreationLayoutOf(const DataFileDictionary& dictionary);
// The dictionary file: a 2-byte length and the layout.
std::string DictionaryFileBytes(const DataFileDictionary& dictionary);

// The length of key `keyNumber` (sum of its segments), 0 if there is none.
uint16_t KeyLength(const DataFileDictionary& dictionary, uint8_t keyNumber);
// The key value of key `keyNumber` as it stands in `record`.
std::string KeyValue(const DataFileDictionary& dictionary, uint8_t keyNumber,
                     std::string_view record);

}  // namespace vur::vurdata
