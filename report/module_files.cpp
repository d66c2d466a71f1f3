#include "report/module_files.h"

namespace vur {
namespace {

std::string_view Field(const std::array<uint8_t, kDataBufferSize>& record, std::size_t offset,
                       std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(record.data() + offset), size);
}

int32_t Int32At(const std::array<uint8_t, kDataBufferSize>& record, std::size_t offset) {
  return int32_t(uint32_t(record[offset]) | uint32_t(record[offset + 1]) << 8 |
                 uint32_t(record[offset + 2]) << 16 | uint32_t(record[offset + 3]) << 24);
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

void CloseModuleFiles(DataLayer& layer) {
  if (layer.closeOrdinaryFiles) layer.closeOrdinaryFiles();
  ResetDataFiles(layer);
}

std::string_view PropertyCode(const ModuleFiles& files) {
  return Field(files.PropertyRecord, 0, 2);
}
std::string_view PropertyName(const ModuleFiles& files) {
  return Field(files.PropertyRecord, 6, 30);
}
int32_t PropertyBase(const ModuleFiles& files, int group) {
  if (group < 0 || group > 5) return 0;
  return Int32At(files.PropertyRecord, 164 + 34 * std::size_t(group));
}

std::string_view UnitCode(const ModuleFiles& files) {
  return Field(files.OwnerRecord, 0, 4);
}
std::string_view CoOwnerName(const ModuleFiles& files) {
  return Field(files.OwnerRecord, 8, 30);
}
std::string_view UnitDesignation(const ModuleFiles& files) {
  return Field(files.OwnerRecord, 38, 10);
}
std::string_view CoOwnerTaxId(const ModuleFiles& files) {
  return Field(files.OwnerRecord, 326, 17);
}
int32_t UnitCoefficient(const ModuleFiles& files, int group) {
  if (group < 0 || group > 6) return 0;
  return Int32At(files.OwnerRecord, 211 + 4 * std::size_t(group));
}

}  // namespace vur
