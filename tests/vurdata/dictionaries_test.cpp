/*
 * Checks the layouts of the property and owner data files. The creation layout stored in each
 * dictionary file is parsed back with recman's own reader and compared segment by segment, and the
 * fields must fit the record without overlap. The collating table is probed character by
 * character, and DictionaryByName is checked for its lookup rules.
 */
#include "apps/vurdata/dictionaries.h"

#include <gtest/gtest.h>

#include "platform/cp850.h"
#include "recman/file_layout.h"
#include "recman/little_endian.h"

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
  // Segments are listed in key order across all keys, so the n-th entry matches the n-th segment
  // the parser yields.
  std::vector<ExpectedSegment> segments;
  bool collatingTable;
};

// The dictionary files hold the layouts the module's data layer creates
// its files from: read back by the record manager's own reader, key by key.
TEST(Dictionaries, CreationLayoutsHoldWhatTheModuleReads) {
  // The property file has a two-byte code key and a 30-byte key at position 7, where the name
  // sits. The owner file has one four-byte key at position 1, which spans the packed property and
  // unit codes.
  const ExpectedDictionary cases[] = {
      {PropertyDictionary(), 2, {{0, 1, 2, 0x0000}, {1, 7, 30, 0x0023}}, true},
      {OwnerDictionary(), 1, {{0, 1, 4, 0x0000}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dictionary.name));
    const std::string layout = CreationLayoutOf(c.dictionary);
    const std::string file = DictionaryFileBytes(c.dictionary);
    // A dictionary file is the layout prefixed with its own length, as two little-endian bytes.
    EXPECT_EQ(ReadLe16(file.data()), layout.size());
    EXPECT_EQ(file.substr(2), layout);

    const recman::ParsedLayout parsed = recman::ParseCreationLayout(layout);
    ASSERT_EQ(parsed.status, 0);
    ASSERT_EQ(parsed.size, layout.size());
    EXPECT_EQ(parsed.layout.recordLength, 400);
    EXPECT_EQ(parsed.layout.pageSize % 512, 0);
    ASSERT_EQ(parsed.layout.keys.size(), c.keys);
    std::size_t segment = 0;
    for (std::size_t k = 0; k < parsed.layout.keys.size(); ++k)
      for (const recman::KeySegment& s : parsed.layout.keys[k].segments) {
        ASSERT_LT(segment, c.segments.size());
        const ExpectedSegment& e = c.segments[segment];
        // Flags are read from the raw layout, since each segment part follows the file part at a
        // fixed stride, with its flags four bytes in.
        const char* part =
            layout.data() + recman::kFilePartSize + recman::kSegmentPartSize * segment;
        EXPECT_EQ(k, e.key) << segment;
        // The parser's offset is 0-based, while the layout and the table above hold 1-based
        // positions.
        EXPECT_EQ(s.offset + 1, e.position) << segment;
        EXPECT_EQ(s.length, e.length) << segment;
        EXPECT_EQ(ReadLe16(part + 4), e.flags) << segment;
        ++segment;
      }
    EXPECT_EQ(segment, c.segments.size());
    ASSERT_EQ(parsed.layout.table.has_value(), c.collatingTable);
    if (c.collatingTable) {
      EXPECT_EQ(parsed.layout.table->name, kCollatingName);
      EXPECT_EQ(parsed.layout.table->weights, FoldingCollatingTable());
    }
  }
}

TEST(Dictionaries, FieldsFitTheRecordWithoutOverlapping) {
  for (const auto& d : {PropertyDictionary(), OwnerDictionary()}) {
    // Each byte of the record records which field claimed it, -1 while free. The bound is asserted
    // first, so the marking loop never indexes past the record.
    std::vector<int> owner(d.layout.recordLength, -1);
    for (std::size_t f = 0; f < d.fields.size(); ++f) {
      const RecordField& field = d.fields[f];
      ASSERT_LE(field.offset + field.length, d.layout.recordLength) << field.name;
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
  // The lookup ignores case but needs the whole name, so a prefix or a path around the name finds
  // nothing.
  auto properties = DictionaryByName("finquesh"), owners = DictionaryByName("PROPIETH");
  ASSERT_TRUE(properties && owners);
  EXPECT_EQ(properties->name, "FinquesH");
  EXPECT_EQ(owners->name, "PropietH");
  EXPECT_FALSE(DictionaryByName("Finques").has_value());
  EXPECT_FALSE(DictionaryByName("../FinquesH").has_value());
}

}  // namespace
}  // namespace vur::vurdata
