// The owner name of a file is a secret: the file keeps only a random salt
// and the SHA-256 of salt and name, and the clear text is never kept.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vur::recman {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest Sha256(std::string_view bytes);

struct OwnerSeal {
  std::string salt;  // 16 random bytes
  std::string hash;  // Sha256(salt + name), 32 bytes
};

// The owner name as a caller passes it: the bytes up to the first NUL, at
// most 8 of them.
std::string_view OwnerNameOf(const void* buffer, uint16_t length);

OwnerSeal SealOwnerName(std::string_view name);

// Constant-time comparison, so a wrong name teaches nothing about the right one.
bool OwnerNameMatches(const OwnerSeal& seal, std::string_view name);

}  // namespace vur::recman
