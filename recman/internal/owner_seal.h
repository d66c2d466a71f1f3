// The owner name of a file is a secret: the file keeps only a seal made from
// it, never the clear text. A seal is a password hash (Argon2id, with its own
// random salt and costs written into its text), so a stolen file does not
// give the name away cheaply. Files sealed by earlier versions hold a random
// 16-byte salt and the SHA-256 of salt and name; those seals still match.
#pragma once

#ifndef VUR_RECMAN_INTERNAL
#error "recman/internal/ is the record manager's own: include recman/record_manager.h"
#endif

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vur::recman {

struct OwnerSeal {
  std::string salt;  // empty for a password hash; 16 bytes for an earlier seal
  std::string hash;  // the password hash text, or the earlier seal's 32-byte digest
};

// The owner name as a caller passes it: the bytes up to the first NUL (or
// all `length` of them), at most 8. nullopt for a longer name: it is refused,
// never cut to fit.
std::optional<std::string_view> OwnerNameOf(const void* buffer, uint16_t length);

// A new seal of the name; nullopt when the hash cannot be made (no memory).
std::optional<OwnerSeal> SealOwnerName(std::string_view name);

// Whether the seal was made from this name. Comparisons take the same time
// whatever the name, so a wrong name teaches nothing about the right one.
bool OwnerNameMatches(const OwnerSeal& seal, std::string_view name);

}  // namespace vur::recman
