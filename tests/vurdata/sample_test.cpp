/*
 * Tests the sample generator: check letters of tax identifiers, repeatable output for equal
 * options, and rows that pass the same staging as an import and whose coefficient groups add up
 * per property to the totals each property states.
 */
#include "apps/vurdata/sample.h"

#include <gtest/gtest.h>

#include <map>

#include "apps/vurdata/fields.h"

namespace vur::vurdata {
namespace {

TEST(Sample, TaxIdentifiersCarryTheirCheckLetter) {
  EXPECT_EQ(TaxIdWithCheckLetter(12345678), "12345678Z");
  EXPECT_EQ(TaxIdWithCheckLetter(0), "00000000T");
  EXPECT_EQ(TaxIdWithCheckLetter(99999999), "99999999R");
  // A number under eight digits is padded with zeros before its letter.
  EXPECT_EQ(TaxIdWithCheckLetter(1234567), "01234567L");
}

TEST(Sample, SameSeedSameData) {
  // Only the third option differs between a and c, and it alone changes the owners.
  SampleData a = GenerateSample({3, 5, 42}), b = GenerateSample({3, 5, 42});
  SampleData c = GenerateSample({3, 5, 43});
  EXPECT_EQ(a.propertiesCsv, b.propertiesCsv);
  EXPECT_EQ(a.ownersCsv, b.ownersCsv);
  EXPECT_NE(a.ownersCsv, c.ownersCsv);
}

// Every generated row passes the import checks, and every coefficient group
// in use adds up to exactly 100 with its base saying so.
TEST(Sample, ImportsCleanlyAndGroupsAddUpToHundred) {
  const SampleOptions cases[] = {{1, 1, 1}, {4, 3, 7}, {5, 12, 1}, {2, 150, 9}, {1, 999, 3}};
  for (const auto& options : cases) {
    SCOPED_TRACE(std::to_string(options.properties) + "x" + std::to_string(options.units));
    SampleData data = GenerateSample(options);
    StagedRows properties = StageCsvText(PropertyDictionary(), data.propertiesCsv);
    StagedRows owners = StageCsvText(OwnerDictionary(), data.ownersCsv);
    ASSERT_TRUE(properties.problems.empty());
    ASSERT_TRUE(owners.problems.empty());
    ASSERT_EQ(properties.rows.size(), static_cast<std::size_t>(options.properties));
    ASSERT_EQ(owners.rows.size(), static_cast<std::size_t>(options.properties * options.units));

    const auto& pf = PropertyDictionary().fields;
    const auto& of = OwnerDictionary().fields;
    // The seven coefficient groups of every unit are summed by the text of its property field.
    std::map<std::string, std::array<int64_t, 7>> sums;
    for (const auto& row : owners.rows) {
      auto& s = sums[FieldValueText(of[0], row.record)];
      for (int g = 0; g < 7; ++g) s[g] += ReadAmount(of[5 + g], row.record);
      std::string nif = FieldValueText(of[4], row.record);
      ASSERT_EQ(nif.size(), 9u);
      // The first eight characters must give back the whole identifier, letter included.
      EXPECT_EQ(nif, TaxIdWithCheckLetter(static_cast<uint32_t>(std::stoul(nif.substr(0, 8)))));
    }
    for (const auto& row : properties.rows) {
      const auto& s = sums[FieldValueText(pf[0], row.record)];
      // Group A is always in use, so it must reach 1000000, which is 100 as ReadAmount gives it.
      EXPECT_EQ(s[0], 1000000);
      for (int g = 1; g < 7; ++g) {
        EXPECT_TRUE(s[g] == 0 || s[g] == 1000000) << g << ": " << s[g];
        // Each group B to G is unused (0) or full, and the property's own field for it must hold
        // that same sum.
        EXPECT_EQ(ReadAmount(pf[1 + g], row.record), s[g]) << g;
      }
    }
  }
}

}  // namespace
}  // namespace vur::vurdata
