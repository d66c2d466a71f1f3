/*
 * Turns a record manager file layout into text for the user: one line for the file, then one per
 * segment of each key, then one for the collating table when the layout has one. Each segment's
 * flags are rebuilt from the key's own properties and the segment's place in the key, then shown
 * both in hex and as words.
 */
#include "apps/vurdata/file_layout.h"

#include <cstdio>

#include "platform/cp850.h"

namespace vur::vurdata {
namespace {

// Writes "0x" and at least `digits` uppercase hex digits: Hex(0x12, 4) gives "0x0012". Twelve
// chars hold "0x", eight digits and the terminator, so any 32-bit value fits.
std::string Hex(unsigned value, int digits) {
  char text[12];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

}  // namespace

std::string DescribeLayout(const recman::FileLayout& layout, const Messages& messages) {
  std::string out =
      messages.Text(Msg::kLayoutFile,
                    {std::to_string(layout.recordLength), std::to_string(layout.pageSize),
                     std::to_string(layout.keys.size()), std::to_string(layout.records)}) +
      "\n";
  namespace flag = recman::flag;
  for (std::size_t k = 0; k < layout.keys.size(); ++k) {
    const recman::KeyDef& key = layout.keys[k];
    for (std::size_t i = 0; i < key.segments.size(); ++i) {
      const recman::KeySegment& s = key.segments[i];
      // Duplicates, modifiable and "more segments" are kept on the key or follow from position, so
      // they are ORed into each segment's flags. In a two-segment key, only segment 1 gets
      // kNextSegment.
      uint16_t flags = s.flags;
      if (key.duplicates) flags |= flag::kDuplicates;
      if (key.modifiable) flags |= flag::kModifiable;
      if (i + 1 < key.segments.size()) flags |= flag::kNextSegment;
      std::string words;
      auto add = [&](Msg word) { words += (words.empty() ? "" : ", ") + messages.Text(word); };
      // Exactly one of duplicates or unique always starts the list of words.
      add(flags & flag::kDuplicates ? Msg::kKeyDuplicates : Msg::kKeyUnique);
      if (flags & flag::kModifiable) add(Msg::kKeyModifiable);
      if (flags & flag::kBinary) add(Msg::kKeyBinary);
      if (flags & flag::kAlternateTable) add(Msg::kKeyAlternateCollating);
      if (flags & flag::kDescending) add(Msg::kKeyDescending);
      if (flags & flag::kNextSegment) add(Msg::kKeyMoreSegments);
      out += messages.Text(
                 Msg::kLayoutSegment,
                 {std::to_string(k), std::to_string(i + 1), std::to_string(s.offset + 1),
                  std::to_string(s.length), Hex(flags, 4), words, std::to_string(key.distinct)}) +
             "\n";
    }
  }
  if (layout.table) {
    std::string name = layout.table->name;
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    out += messages.Text(Msg::kLayoutTable, {Cp850ToUtf8(name), Hex(recman::kTableSignature, 2)}) +
           "\n";
  }
  return out;
}

}  // namespace vur::vurdata
