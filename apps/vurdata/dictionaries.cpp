#include "apps/vurdata/dictionaries.h"

#include <algorithm>

#include "platform/cp850.h"

namespace vur::vurdata {
namespace {

void PutU16(std::string& out, std::size_t at, uint16_t value) {
  out[at] = static_cast<char>(value & 0xFF);
  out[at + 1] = static_cast<char>(value >> 8);
}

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

DataFileDictionary PropertyDictionary() {
  DataFileDictionary d{"FinquesH", 400, 4096, {}, {}};
  d.fields.assign(kPropertyFields.begin(), kPropertyFields.end());
  // Key 0 the code, key 1 the name (the browse's order), folding case and accents.
  const RecordField& code = kPropertyFields[kPropertyCodeField];
  const RecordField& name = kPropertyFields[kPropertyNameField];
  d.segments = {
      {0, code.offset, code.length, 0},
      {1, name.offset, name.length,
       segment::kDuplicates | segment::kModifiable | segment::kAlternateCollating},
  };
  return d;
}

DataFileDictionary OwnerDictionary() {
  DataFileDictionary d{"PropietH", 400, 4096, {}, {}};
  d.fields.assign(kOwnerFields.begin(), kOwnerFields.end());
  // Key 0 is the unit code: the property's code followed by the unit's number.
  const RecordField& property = kOwnerFields[kOwnerPropertyField];
  const RecordField& unit = kOwnerFields[kOwnerUnitField];
  d.segments = {{0, property.offset, static_cast<uint16_t>(property.length + unit.length), 0}};
  return d;
}

std::optional<DataFileDictionary> DictionaryByName(std::string_view name) {
  auto same = [&](std::string_view known) {
    if (name.size() != known.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
      char a = name[i], b = known[i];
      if (a >= 'A' && a <= 'Z') a += 32;
      if (b >= 'A' && b <= 'Z') b += 32;
      if (a != b) return false;
    }
    return true;
  };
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

std::string CreationSpecification(const DataFileDictionary& dictionary) {
  const std::size_t segments = dictionary.segments.size();
  bool alternate = false;
  uint16_t keys = 0;
  for (const auto& s : dictionary.segments) {
    alternate = alternate || (s.flags & segment::kAlternateCollating);
    keys = std::max<uint16_t>(keys, s.keyNumber + 1);
  }
  std::string spec(16 + 16 * segments + (alternate ? 265 : 0), '\0');
  PutU16(spec, 0, dictionary.recordLength);
  PutU16(spec, 2, dictionary.pageSize);
  PutU16(spec, 4, keys);
  for (std::size_t i = 0; i < segments; ++i) {
    const KeySegment& s = dictionary.segments[i];
    uint16_t flags = s.flags & ~segment::kMoreSegments;
    if (i + 1 < segments && dictionary.segments[i + 1].keyNumber == s.keyNumber)
      flags |= segment::kMoreSegments;
    const std::size_t at = 16 + 16 * i;
    PutU16(spec, at, static_cast<uint16_t>(s.offset + 1));
    PutU16(spec, at + 2, s.length);
    PutU16(spec, at + 4, flags);
    spec[at + 14] = static_cast<char>(s.keyNumber);
  }
  if (alternate) {
    std::size_t at = 16 + 16 * segments;
    spec[at++] = static_cast<char>(kCollatingSignature);
    spec.replace(at, 8, kCollatingName);
    at += 8;
    for (uint8_t weight : FoldingCollatingTable()) spec[at++] = static_cast<char>(weight);
  }
  return spec;
}

std::string DictionaryFileBytes(const DataFileDictionary& dictionary) {
  std::string spec = CreationSpecification(dictionary);
  std::string file(2, '\0');
  PutU16(file, 0, static_cast<uint16_t>(spec.size()));
  return file + spec;
}

uint16_t KeyLength(const DataFileDictionary& dictionary, uint8_t keyNumber) {
  uint16_t length = 0;
  for (const auto& s : dictionary.segments)
    if (s.keyNumber == keyNumber) length += s.length;
  return length;
}

std::string KeyValue(const DataFileDictionary& dictionary, uint8_t keyNumber,
                     std::string_view record) {
  std::string key;
  for (const auto& s : dictionary.segments)
    if (s.keyNumber == keyNumber && s.offset + s.length <= record.size())
      key.append(record.substr(s.offset, s.length));
  return key;
}

}  // namespace vur::vurdata
