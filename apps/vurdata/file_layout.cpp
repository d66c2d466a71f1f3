#include "apps/vurdata/file_layout.h"

#include <cstdio>

namespace vur::vurdata {
namespace {

std::string Hex(unsigned value, int digits) {
  char text[12];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

}  // namespace

std::string DescribeLayout(const recman::FileLayout& layout) {
  const std::size_t keys = layout.keys.size();
  std::string out = "record length " + std::to_string(layout.recordLength) + ", page size " +
                    std::to_string(layout.pageSize) + ", " + std::to_string(keys) +
                    (keys == 1 ? " key, " : " keys, ") + std::to_string(layout.records) +
                    (layout.records == 1 ? " record\n" : " records\n");
  namespace flag = recman::flag;
  for (std::size_t k = 0; k < keys; ++k) {
    const recman::KeyDef& key = layout.keys[k];
    for (std::size_t i = 0; i < key.segments.size(); ++i) {
      const recman::KeySegment& s = key.segments[i];
      uint16_t flags = s.flags;
      if (key.duplicates) flags |= flag::kDuplicates;
      if (key.modifiable) flags |= flag::kModifiable;
      if (i + 1 < key.segments.size()) flags |= flag::kNextSegment;
      std::string words;
      auto add = [&](const char* word) {
        words += (words.empty() ? "" : ", ") + std::string(word);
      };
      add(flags & flag::kDuplicates ? "duplicates" : "unique");
      if (flags & flag::kModifiable) add("modifiable");
      if (flags & flag::kBinary) add("binary");
      if (flags & flag::kAlternateTable) add("alternate collating");
      if (flags & flag::kDescending) add("descending");
      if (flags & flag::kNextSegment) add("more segments follow");
      out += "key " + std::to_string(k) + " segment " + std::to_string(i + 1) + ": position " +
             std::to_string(s.offset + 1) + ", length " + std::to_string(s.length) + ", flags " +
             Hex(flags, 4) + " (" + words + "), " + std::to_string(key.distinct) +
             " distinct values\n";
    }
  }
  if (layout.table) {
    std::string name = layout.table->name;
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    out += "alternate collating table " + name + ", signature " + Hex(recman::kTableSignature, 2) +
           "\n";
  }
  return out;
}

}  // namespace vur::vurdata
