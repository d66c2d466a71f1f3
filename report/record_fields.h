// Where the fields of the two data files' records lie: one table read by the
// module's report and by the data tool that writes them. Offsets count from
// 0; texts are code page 850 padded with blanks; integers little-endian.
// Other modules of the suite keep more fields in the bytes not listed here.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vur {

enum class FieldType : uint8_t {
  kPackedCode,  // packed digits, two a byte (128 + value)
  kText,        // code page 850, blank-padded
  kFixed4,      // signed 32-bit, ten-thousandths (1000000 is 100.0000)
};

struct RecordField {
  std::string_view name;  // also the data tool's CSV column name
  uint16_t offset;
  uint16_t length;
  FieldType type;
};

// The property record (FinquesH), in the order the data tool's CSV has them.
// The bases of the groups B to G follow each other 34 bytes apart.
inline constexpr std::size_t kPropertyCodeField = 0, kPropertyNameField = 1,
                             kPropertyBaseFields = 2;  // base_b, then base_c ... base_g
inline constexpr std::array<RecordField, 8> kPropertyFields{{
    {"code", 0, 2, FieldType::kPackedCode},
    {"name", 6, 30, FieldType::kText},
    {"base_b", 164, 4, FieldType::kFixed4},
    {"base_c", 198, 4, FieldType::kFixed4},
    {"base_d", 232, 4, FieldType::kFixed4},
    {"base_e", 266, 4, FieldType::kFixed4},
    {"base_f", 300, 4, FieldType::kFixed4},
    {"base_g", 334, 4, FieldType::kFixed4},
}};

// The owner record (PropietH). The unit code (4 packed bytes, key 0) is the
// property's code followed by the unit's own number; the coefficients of
// the groups A to G are consecutive.
inline constexpr std::size_t kOwnerPropertyField = 0, kOwnerUnitField = 1,
                             kOwnerDesignationField = 2, kOwnerNameField = 3, kOwnerTaxIdField = 4,
                             kOwnerCoefficientFields = 5;  // coef_a, then coef_b ... coef_g
inline constexpr std::array<RecordField, 12> kOwnerFields{{
    {"property", 0, 2, FieldType::kPackedCode},
    {"unit", 2, 2, FieldType::kPackedCode},
    {"designation", 38, 10, FieldType::kText},
    {"owner", 8, 30, FieldType::kText},
    {"nif", 326, 17, FieldType::kText},
    {"coef_a", 211, 4, FieldType::kFixed4},
    {"coef_b", 215, 4, FieldType::kFixed4},
    {"coef_c", 219, 4, FieldType::kFixed4},
    {"coef_d", 223, 4, FieldType::kFixed4},
    {"coef_e", 227, 4, FieldType::kFixed4},
    {"coef_f", 231, 4, FieldType::kFixed4},
    {"coef_g", 235, 4, FieldType::kFixed4},
}};
static_assert(kOwnerFields[kOwnerUnitField].offset == kOwnerFields[kOwnerPropertyField].offset +
                                                          kOwnerFields[kOwnerPropertyField].length,
              "the unit code is the property's code followed by the unit's number");

}  // namespace vur
