/*
 * Seals an owner name with libsodium's password hash and checks names against a seal. Whether the
 * seal carries a salt decides the check: the hash text, or the earlier salted SHA-256. Ready runs
 * sodium_init before any libsodium call.
 */
#include "recman/internal/owner_seal.h"

#include <sodium.h>

#include <array>

namespace vur::recman {
namespace {

// Interactive costs: a check takes a fraction of a second and 64 MiB, paid
// once per open of a sealed file.
constexpr unsigned long long kOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr std::size_t kMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;

constexpr std::size_t kEarlierSaltSize = 16;

bool Ready() {
  return sodium_init() >= 0;  // 1 when already done
}

bool EarlierSealMatches(const OwnerSeal& seal, std::string_view name) {
  // A seal of any other shape matches no name.
  if (seal.salt.size() != kEarlierSaltSize || seal.hash.size() != crypto_hash_sha256_BYTES)
    return false;
  std::string input = seal.salt;
  input.append(name);
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(input.data()),
                     input.size());
  // The salted name is wiped once hashed.
  sodium_memzero(input.data(), input.size());
  return sodium_memcmp(digest.data(), seal.hash.data(), digest.size()) == 0;
}

}  // namespace

std::optional<std::string_view> OwnerNameOf(const void* buffer, uint16_t length) {
  // A null buffer stands for an empty name.
  if (buffer == nullptr) return std::string_view();
  const char* p = static_cast<const char*>(buffer);
  std::size_t n = 0;
  while (n < length && p[n] != '\0') {
    // Reaching a ninth byte refuses the name, so at most 8 pass. For example, "ABCDEFGHI" with
    // length 9 reaches n = 9 and yields nullopt.
    if (++n > 8) return std::nullopt;
  }
  return std::string_view(p, n);
}

std::optional<OwnerSeal> SealOwnerName(std::string_view name) {
  if (!Ready()) return std::nullopt;
  std::array<char, crypto_pwhash_STRBYTES> text{};
  // An empty view may hold a null pointer; the literal gives the library a valid address.
  const char* clear = name.empty() ? "" : name.data();
  if (crypto_pwhash_str(text.data(), clear, name.size(), kOpsLimit, kMemLimit) != 0)
    return std::nullopt;
  // The text holds its own salt and costs, so salt stays empty, which OwnerNameMatches reads as a
  // password hash.
  return OwnerSeal{{}, std::string(text.data())};
}

bool OwnerNameMatches(const OwnerSeal& seal, std::string_view name) {
  if (!Ready()) return false;
  if (!seal.salt.empty()) return EarlierSealMatches(seal, name);
  // The library reads the hash as a NUL-terminated text.
  const std::string text = seal.hash;
  const char* clear = name.empty() ? "" : name.data();
  return crypto_pwhash_str_verify(text.c_str(), clear, name.size()) == 0;
}

}  // namespace vur::recman
