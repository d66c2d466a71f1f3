/*
 * Opens the property and owner files, each into its own record buffer. The getters read fields
 * from whatever record the data layer last put into that buffer, using the offset tables of
 * record_fields.h. Text fields come back as views into the buffer. Numeric fields are decoded as
 * little-endian 32-bit integers.
 */
#include "report/module_files.h"

#include "recman/little_endian.h"
#include "report/record_fields.h"

namespace vur {
namespace {

using Record = std::array<uint8_t, kDataBufferSize>;

// The view points into the buffer itself, so its contents change with the next read into that
// record.
std::string_view Bytes(const Record& record, std::size_t offset, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(record.data() + offset), size);
}

std::string_view Field(const Record& record, const RecordField& field) {
  return Bytes(record, field.offset, field.length);
}

// For example, the bytes 40 42 0F 00 give 1000000, which is 100.0000 in ten-thousandths.
int32_t Int32At(const Record& record, const RecordField& field) {
  return int32_t(ReadLe32(record.data() + field.offset));
}

}  // namespace

void OpenModuleFiles(DataLayer& layer, ModuleFiles& files) {
  // The statuses need no look: a failure ends the program in the layer, and
  // the two fixed ids cannot clash or fill the table at start-up.
  OpenDataFile(layer, kPropertyFileId, layer.session.RootFolder + "DADES\\FinquesH",
               files.PropertyRecord.data());
  OpenDataFile(layer, kOwnerFileId, layer.session.RootFolder + "DADES\\PropietH",
               files.OwnerRecord.data());
}

// The hook is optional: when none is set, only the record-manager files are reset.
void CloseModuleFiles(DataLayer& layer) {
  if (layer.closeOrdinaryFiles) layer.closeOrdinaryFiles();
  ResetDataFiles(layer);
}

std::string_view PropertyCode(const ModuleFiles& files) {
  return Field(files.PropertyRecord, kPropertyFields[kPropertyCodeField]);
}
std::string_view PropertyName(const ModuleFiles& files) {
  return Field(files.PropertyRecord, kPropertyFields[kPropertyNameField]);
}
int32_t PropertyBase(const ModuleFiles& files, int group) {
  // Groups 0 to 5 map to table entries 2 to 7; group 3, for example, is base_e at offset 266. Any
  // other group returns 0 instead of reading a neighbouring field.
  if (group < 0 || group > 5) return 0;
  return Int32At(files.PropertyRecord, kPropertyFields[kPropertyBaseFields + std::size_t(group)]);
}

std::string_view UnitCode(const ModuleFiles& files) {
  // The property's code and the unit's own number, side by side.
  const RecordField& property = kOwnerFields[kOwnerPropertyField];
  const RecordField& unit = kOwnerFields[kOwnerUnitField];
  // The property code is at offset 0 with length 2 and the unit number follows with length 2, so
  // this is 4 bytes from offset 0. The static_assert in record_fields.h guarantees the two fields
  // are adjacent.
  return Bytes(files.OwnerRecord, property.offset, property.length + unit.length);
}
std::string_view CoOwnerName(const ModuleFiles& files) {
  return Field(files.OwnerRecord, kOwnerFields[kOwnerNameField]);
}
std::string_view UnitDesignation(const ModuleFiles& files) {
  return Field(files.OwnerRecord, kOwnerFields[kOwnerDesignationField]);
}
std::string_view CoOwnerTaxId(const ModuleFiles& files) {
  return Field(files.OwnerRecord, kOwnerFields[kOwnerTaxIdField]);
}
int32_t UnitCoefficient(const ModuleFiles& files, int group) {
  // Groups 0 to 6 map to entries 5 to 11; group 6, for example, is coef_g at offset 235.
  if (group < 0 || group > 6) return 0;
  return Int32At(files.OwnerRecord, kOwnerFields[kOwnerCoefficientFields + std::size_t(group)]);
}

}  // namespace vur
