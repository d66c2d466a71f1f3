// The check kept beside every stored record, so that a record read back is
// known to be the one written: a 64-bit hash of its bytes, seeded with its
// position, so a record moved to another position fails too. Both stores
// keep it and verify it on every read.
#pragma once

#ifndef VUR_RECMAN_INTERNAL
#error "recman/internal/ is the record manager's own: include recman/record_manager.h"
#endif

// Inlined: a walk checks every record it reads, and the call through the
// shared library costs as much as hashing a short record.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstdint>
#include <string_view>

namespace vur::recman {

inline uint64_t RecordCheck(uint32_t position, std::string_view record) {
  return XXH3_64bits_withSeed(record.data(), record.size(), position);
}

}  // namespace vur::recman
