#include "apps/vurdata/dictionaries.h"

#include <algorithm>

#include "core/text.h"
#include "platform/cp850.h"
#include "recman/little_endian.h"

namespace vur::vurdata {
namespace {

// The plain capital of the Latin-1 letters U+00C0 to U+00FF, by position;
// 0 where none (×, ÷ and the letters Þ, þ, ß, which keep their own place).
constexpr char kLatin1[] =
    "AAAAAAACEEEEIIII"    // C0..CF
    "DNOOOOO\0OUUUUYTS"   // D0..DF
    "AAAAAAACEEEEIIII"    // E0..EF
    "DNOOOOO\0OUUUUYTY";  // F0..FF

// The plain capital letter a Latin letter sorts as, or 0 for other characters.
char32_t PlainCapital(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 'A' && c <= 'Z') return c;
  if (c >= 0xC0 && c <= 0xFF) {
    if (c == 0xD7 || c == 0xF7 || c == 0xDE || c == 0xFE || c == 0xDF) return 0;
    return static_cast<unsigned char>(kLatin1[c - 0xC0]);
  }
  if (c == 0x131) return 'I';  // dotless i
  return 0;
}

}  // namespace

namespace {

recman::KeyDef Key(std::initializer_list<recman::KeySegment> segments, bool duplicates,
                   bool modifiable) {
  recman::KeyDef key;
  key.segments = segments;
  for (const auto& s : segments) key.length = static_cast<uint16_t>(key.length + s.length);
  key.duplicates = duplicates;
  key.modifiable = modifiable;
  return key;
}

recman::FileLayout Layout(std::vector<recman::KeyDef> keys) {
  recman::FileLayout layout;
  layout.recordLength = 400;
  layout.pageSize = 4096;
  layout.keys = std::move(keys);
  return layout;
}

}  // namespace

DataFileDictionary PropertyDictionary() {
  // Key 0 the code; key 1 the name (the browse's order), folding case and
  // accents through the alternate collating table.
  const RecordField& code = kPropertyFields[kPropertyCodeField];
  const RecordField& name = kPropertyFields[kPropertyNameField];
  DataFileDictionary d{
      "FinquesH",
      {kPropertyFields.begin(), kPropertyFields.end()},
      Layout({Key({{code.offset, code.length, 0}}, false, false),
              Key({{name.offset, name.length, recman::flag::kAlternateTable}}, true, true)})};
  recman::CollatingTable table;
  table.name = std::string(kCollatingName);
  table.weights = FoldingCollatingTable();
  d.layout.table = table;
  return d;
}

DataFileDictionary OwnerDictionary() {
  // Key 0 is the unit code: the property's code followed by the unit's number.
  const RecordField& property = kOwnerFields[kOwnerPropertyField];
  const RecordField& unit = kOwnerFields[kOwnerUnitField];
  return {"PropietH",
          {kOwnerFields.begin(), kOwnerFields.end()},
          Layout({Key({{property.offset, static_cast<uint16_t>(property.length + unit.length), 0}},
                      false, false)})};
}

std::optional<DataFileDictionary> DictionaryByName(std::string_view name) {
  const std::string folded = AsciiLower(name);
  auto same = [&](std::string_view known) { return AsciiLower(known) == folded; };
  for (auto dictionary : {PropertyDictionary(), OwnerDictionary()})
    if (same(dictionary.name)) return dictionary;
  return std::nullopt;
}

std::array<uint8_t, 256> FoldingCollatingTable() {
  std::array<uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    table[b] = static_cast<uint8_t>(b);
    if (char32_t capital = PlainCapital(Cp850ToUnicode(static_cast<uint8_t>(b))))
      table[b] = static_cast<uint8_t>(capital);
  }
  return table;
}

std::string CreationLayoutOf(const DataFileDictionary& dictionary) {
  return recman::LayoutBytes(dictionary.layout);
}

std::string DictionaryFileBytes(const DataFileDictionary& dictionary) {
  const std::string layout = CreationLayoutOf(dictionary);
  std::string file(2, '\0');
  WriteLe16(file.data(), static_cast<uint16_t>(layout.size()));
  return file + layout;
}

uint16_t KeyLength(const DataFileDictionary& dictionary, uint8_t keyNumber) {
  if (keyNumber >= dictionary.layout.keys.size()) return 0;
  return dictionary.layout.keys[keyNumber].length;
}

std::string KeyValue(const DataFileDictionary& dictionary, uint8_t keyNumber,
                     std::string_view record) {
  std::string key;
  if (keyNumber >= dictionary.layout.keys.size()) return key;
  const recman::KeyDef& k = dictionary.layout.keys[keyNumber];
  for (const recman::KeySegment& s : k.segments)
    if (static_cast<std::size_t>(s.offset) + s.length > record.size()) return key;
  recman::KeyValueOf(k, record, key);
  return key;
}

}  // namespace vur::vurdata
