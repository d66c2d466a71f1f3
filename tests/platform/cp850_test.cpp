/*
 * Checks the code page 850 conversions: all 256 bytes survive a round trip through UTF-8, known
 * texts give fixed results, and a character with no byte, or broken UTF-8, gives no value from the
 * strict conversion while the lossy one drops it.
 */
#include "platform/cp850.h"

#include <gtest/gtest.h>

namespace vur {
namespace {

TEST(Cp850, RoundTripsEveryByteThroughUtf8) {
  for (int b = 0; b < 256; ++b) {
    std::string one(1, char(b));
    auto back = Utf8ToCp850(Cp850ToUtf8(one));
    ASSERT_TRUE(back.has_value()) << b;
    EXPECT_EQ(*back, one) << b;
  }
}

TEST(Cp850, KnownCharacters) {
  EXPECT_EQ(Cp850ToUtf8("P\xb7GINA"), "PÀGINA");
  EXPECT_EQ(Cp850ToUtf8("\xc9\xcd\xbb"), "╔═╗");
  EXPECT_EQ(Cp850ToUtf8("\x10\x11", true), "►◄");
  EXPECT_EQ(*Utf8ToCp850("Ñandú ç"),
            "\xa5"
            "and\xa3 \x87");
}

TEST(Cp850, RefusesCharactersWithoutAByte) {
  std::size_t bad = 99;
  EXPECT_FALSE(Utf8ToCp850("ab€c", &bad).has_value());
  // Offset 2 is the euro sign's position after a and b. bad starts at 99 so the test can see it
  // was written.
  EXPECT_EQ(bad, 2u);
  EXPECT_EQ(Utf8ToCp850Lossy("ab€c"), "abc");
  EXPECT_FALSE(Utf8ToCp850("\xff").has_value());
  EXPECT_FALSE(Utf8ToCp850("\xc3").has_value());  // cut sequence
}

}  // namespace
}  // namespace vur
