// Generated installations for trying the module out: Catalan streets and
// communities, owners, designations floor by floor, tax identifiers with
// their check letter, coefficients that add up to 100 in every group used.
#pragma once

#include <cstdint>
#include <string>

namespace vur::vurdata {

struct SampleOptions {
  int32_t properties = 10;  // codes 1 to properties
  int32_t units = 12;       // units of every property, numbered from 1
  uint64_t seed = 1;        // the same seed gives the same data
};

struct SampleData {
  std::string propertiesCsv;  // in the import format of FinquesH
  std::string ownersCsv;      // in the import format of PropietH
};

SampleData GenerateSample(const SampleOptions& options);

// Eight digits and the check letter of the mod-23 table: 12345678 → "12345678Z".
std::string TaxIdWithCheckLetter(uint32_t digits);

}  // namespace vur::vurdata
