// The module's two data files, the property file and the owner file: their
// record buffers, opening and closing, and the fields the report reads.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/data_layer.h"

namespace vur {

inline constexpr int16_t kPropertyFileId = 511;
inline constexpr int16_t kOwnerFileId = 513;

struct ModuleFiles {
  // A whole data buffer each: a file whose records are longer or shorter than
  // expected can neither overrun them nor show another record's leftovers.
  std::array<uint8_t, kDataBufferSize> PropertyRecord{};
  std::array<uint8_t, kDataBufferSize> OwnerRecord{};
};

// Opens "DADES\FinquesH" (511) and "DADES\PropietH" (513) under RootFolder.
// A file that can be neither opened nor created ends the program inside the
// data layer.
void OpenModuleFiles(DataLayer& layer, ModuleFiles& files);
// Closes the program's ordinary files and every record-manager file.
void CloseModuleFiles(DataLayer& layer);

// The texts are views into the record buffer, valid until its next read.
// Property record: code (2 packed bytes), name (30), bases of the groups B to
// G (group = 0 for B ... 5 for G; 0 outside that).
std::string_view PropertyCode(const ModuleFiles& files);
std::string_view PropertyName(const ModuleFiles& files);
int32_t PropertyBase(const ModuleFiles& files, int group);

// Owner record: unit code (4 packed bytes: property and unit), co-owner's
// name (30), designation (10), tax identifier (17), coefficients of the groups
// A to G (group = 0 for A ... 6 for G; 0 outside that).
std::string_view UnitCode(const ModuleFiles& files);
std::string_view CoOwnerName(const ModuleFiles& files);
std::string_view UnitDesignation(const ModuleFiles& files);
std::string_view CoOwnerTaxId(const ModuleFiles& files);
int32_t UnitCoefficient(const ModuleFiles& files, int group);

}  // namespace vur
