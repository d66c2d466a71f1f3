#include "recman/internal/owner_seal.h"

#include <gtest/gtest.h>

namespace vur::recman {
namespace {

std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return bytes;
}

TEST(OwnerSealTest, SaltedAndMatchedByName) {
  const auto a = SealOwnerName("1234"), b = SealOwnerName("1234");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->hash, b->hash) << "each seal has its own salt";
  EXPECT_EQ(a->hash.find("1234"), std::string::npos);
  EXPECT_TRUE(OwnerNameMatches(*a, "1234"));
  EXPECT_TRUE(OwnerNameMatches(*b, "1234"));
  for (const char* wrong : {"1235", "12345", "123", ""}) EXPECT_FALSE(OwnerNameMatches(*a, wrong));
  // Names are bytes: code page 850 letters and all.
  const auto accented = SealOwnerName(
      "Pe\xa4"
      "a");
  ASSERT_TRUE(accented);
  EXPECT_TRUE(OwnerNameMatches(*accented,
                               "Pe\xa4"
                               "a"));
  EXPECT_FALSE(OwnerNameMatches(*accented, "Pena"));
}

// Names as callers pass them: up to a NUL or the length given, and never
// cut: a name longer than 8 bytes is refused.
TEST(OwnerSealTest, NamesAreTakenWholeOrRefused) {
  const char buffer[] = "ABCDEFGHIJ";
  struct Case {
    const char* bytes;
    uint16_t length;
    std::optional<std::string_view> name;
  };
  const Case cases[] = {
      {buffer, 3, "ABC"},
      {buffer, 8, "ABCDEFGH"},
      {"ABCDEFGH", 9, "ABCDEFGH"},
      {buffer, 9, std::nullopt},
      {buffer, 10, std::nullopt},
      {"AB\0CDEFGHIJK", 12, "AB"},
      {"", 5, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(OwnerNameOf(c.bytes, c.length), c.name) << c.bytes;
}

// Files sealed before the password hash keep a 16-byte salt and the SHA-256
// of salt and name. This seal was computed apart from the code under test.
TEST(OwnerSealTest, SealsOfEarlierVersionsStillMatch) {
  const OwnerSeal earlier{
      FromHex("101112131415161718191a1b1c1d1e1f"),
      FromHex("c77177557a3f900b234ec37c36317cbcb1d3d51108d9e1687ad9efd1db287688")};
  EXPECT_TRUE(OwnerNameMatches(earlier, "4711"));
  for (const char* wrong : {"4712", "471", "47111", ""})
    EXPECT_FALSE(OwnerNameMatches(earlier, wrong)) << wrong;
  OwnerSeal cut = earlier;
  cut.hash.pop_back();
  EXPECT_FALSE(OwnerNameMatches(cut, "4711"));
}

}  // namespace
}  // namespace vur::recman
