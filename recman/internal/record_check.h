// The check stored with every record: a hash of the record's bytes seeded
// with its position, so a record changed in place, cut short or found at
// another position than it was written at no longer matches. Both stores
// keep it beside the record and compare it on every read.
#pragma once

#include <xxhash.h>

#include <cstdint>
#include <string_view>

namespace vur::recman {

inline uint64_t RecordCheck(uint32_t position, std::string_view record) {
  return XXH3_64bits_withSeed(record.data(), record.size(), position);
}

}  // namespace vur::recman
