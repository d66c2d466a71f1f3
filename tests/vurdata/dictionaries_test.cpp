#include "apps/vurdata/dictionaries.h"

#include <gtest/gtest.h>

#include "apps/vurdata/file_layout.h"
#include "platform/cp850.h"

namespace vur::vurdata {
namespace {

struct ExpectedSegment {
  uint8_t key;
  uint16_t position;  // 1-based, as the layout holds it
  uint16_t length;
  uint16_t flags;
};

struct ExpectedDictionary {
  DataFileDictionary dictionary;
  uint16_t keys;
  std::vector<ExpectedSegment> segments;
  bool collatingTable;
};

TEST(Dictionaries, SpecificationsHoldTheLayoutsTheModuleReads) {
  const ExpectedDictionary cases[] = {
      {PropertyDictionary(), 2, {{0, 1, 2, 0x0000}, {1, 7, 30, 0x0023}}, true},
      {OwnerDictionary(), 1, {{0, 1, 4, 0x0000}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dictionary.name));
    const std::string spec = CreationSpecification(c.dictionary);
    const std::string file = DictionaryFileBytes(c.dictionary);
    ASSERT_EQ(spec.size(), 16 + 16 * c.segments.size() + (c.collatingTable ? 265u : 0u));
    EXPECT_EQ(file.size(), 2 + spec.size());
    EXPECT_EQ(static_cast<uint8_t>(file[0]) | static_cast<uint8_t>(file[1]) << 8, spec.size());
    EXPECT_EQ(file.substr(2), spec);

    // The Stat layout is the Create layout: the tool's own reader must
    // find exactly what was built.
    FileStat stat;
    ASSERT_TRUE(ParseFileStat(spec, stat));
    EXPECT_EQ(stat.recordLength, 400);
    EXPECT_EQ(stat.pageSize % 512, 0);
    EXPECT_EQ(stat.keys, c.keys);
    ASSERT_EQ(stat.segments.size(), c.segments.size());
    for (std::size_t i = 0; i < c.segments.size(); ++i) {
      EXPECT_EQ(stat.segments[i].keyNumber, c.segments[i].key) << i;
      EXPECT_EQ(stat.segments[i].position, c.segments[i].position) << i;
      EXPECT_EQ(stat.segments[i].length, c.segments[i].length) << i;
      EXPECT_EQ(stat.segments[i].flags, c.segments[i].flags) << i;
      EXPECT_EQ(static_cast<uint8_t>(spec[16 + 16 * i + 14]), c.segments[i].key) << i;
    }
    EXPECT_EQ(stat.hasCollatingTable, c.collatingTable);
    if (c.collatingTable) {
      const std::size_t at = 16 + 16 * c.segments.size();
      EXPECT_EQ(static_cast<uint8_t>(spec[at]), 0xAC);
      EXPECT_EQ(spec.substr(at + 1, 8), kCollatingName);
      auto table = FoldingCollatingTable();
      EXPECT_EQ(spec.substr(at + 9), std::string(table.begin(), table.end()));
    }
  }
}

TEST(Dictionaries, FieldsFitTheRecordWithoutOverlapping) {
  for (const auto& d : {PropertyDictionary(), OwnerDictionary()}) {
    std::vector<int> owner(d.recordLength, -1);
    for (std::size_t f = 0; f < d.fields.size(); ++f) {
      const RecordField& field = d.fields[f];
      ASSERT_LE(field.offset + field.length, d.recordLength) << field.name;
      for (int b = field.offset; b < field.offset + field.length; ++b) {
        EXPECT_EQ(owner[b], -1) << field.name << " overlaps at byte " << b;
        owner[b] = static_cast<int>(f);
      }
    }
  }
}

TEST(Dictionaries, CollatingTableFoldsCaseAndAccents) {
  const auto table = FoldingCollatingTable();
  auto weight = [&](const char* utf8) {
    std::string b = *Utf8ToCp850(utf8);
    return table[static_cast<uint8_t>(b[0])];
  };
  const struct {
    const char* character;
    char weight;
  } cases[] = {
      {"a", 'A'}, {"A", 'A'}, {"à", 'A'}, {"Á", 'A'}, {"é", 'E'}, {"È", 'E'}, {"í", 'I'},
      {"ï", 'I'}, {"ò", 'O'}, {"Ó", 'O'}, {"ú", 'U'}, {"Ü", 'U'}, {"ç", 'C'}, {"Ç", 'C'},
      {"ñ", 'N'}, {"Ñ", 'N'}, {"z", 'Z'}, {"1", '1'}, {" ", ' '}, {",", ','},
  };
  for (const auto& c : cases)
    EXPECT_EQ(weight(c.character), static_cast<uint8_t>(c.weight)) << c.character;
  // Signs that are no letters keep their own place.
  for (const char* same : {"·", "ß", "×", "─", "€"}) {
    auto bytes = Utf8ToCp850(same);
    if (!bytes) continue;  // not in the code page at all
    EXPECT_EQ(weight(same), static_cast<uint8_t>((*bytes)[0])) << same;
  }
  // Names that differ only in case and accents sort together.
  auto collate = [&](const std::string& utf8) {
    std::string out;
    const std::string bytes = *Utf8ToCp850(utf8);
    for (char c : bytes) out += static_cast<char>(table[static_cast<uint8_t>(c)]);
    return out;
  };
  EXPECT_EQ(collate("Comunitat Àvila"), collate("COMUNITAT AVILA"));
  EXPECT_LT(collate("Àtic"), collate("Balmes"));
  EXPECT_LT(collate("Casp"), collate("Còrsega"));
}

TEST(Dictionaries, ByNameIgnoresCase) {
  auto properties = DictionaryByName("finquesh"), owners = DictionaryByName("PROPIETH");
  ASSERT_TRUE(properties && owners);
  EXPECT_EQ(properties->name, "FinquesH");
  EXPECT_EQ(owners->name, "PropietH");
  EXPECT_FALSE(DictionaryByName("Finques").has_value());
  EXPECT_FALSE(DictionaryByName("../FinquesH").has_value());
}

}  // namespace
}  // namespace vur::vurdata
