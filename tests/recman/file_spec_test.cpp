/*
 * Checks SHA-256 against fixed digests, the salting and name matching of owner seals, and how
 * creation specs are parsed and turned into key collating forms. Spec builds a creation buffer
 * from a record length, key segments and an optional table. ParseCreationSpec fills a FileSpec
 * from it, and CollatingForm then uses that spec and one of its keys to turn a raw value into
 * bytes whose plain byte order gives the key order.
 */
#include "recman/file_spec.h"

#include <gtest/gtest.h>

#include "recman/owner_seal.h"
#include "tests/recman/recman_test_support.h"

namespace vur::recman {
namespace {

using testing::Seg;
using testing::Spec;

// Writes each byte as two lowercase digits, high nibble first (0xba becomes "ba"), so a 32-byte
// digest gives 64 characters.
std::string Hex(const Sha256Digest& d) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

TEST(Sha256Test, KnownDigests) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits the first padding block
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  // Printing the input size tells the failing case apart without printing a 1000-byte input.
  for (const Case& c : cases) EXPECT_EQ(Hex(Sha256(c.input)), c.digest) << c.input.size();
}

TEST(OwnerSealTest, SaltedAndMatchedByName) {
  const OwnerSeal a = SealOwnerName("1234"), b = SealOwnerName("1234");
  EXPECT_NE(a.salt, b.salt);
  EXPECT_NE(a.hash, b.hash);
  EXPECT_TRUE(OwnerNameMatches(a, "1234"));
  EXPECT_FALSE(OwnerNameMatches(a, "1235"));
  EXPECT_FALSE(OwnerNameMatches(a, "12345"));
  // OwnerNameOf keeps at most 8 bytes and stops at a NUL: 10 bytes give "ABCDEFGH", 3 give "ABC",
  // and "AB\0CD" gives "AB".
  const char buffer[] = "ABCDEFGHIJ";
  EXPECT_EQ(OwnerNameOf(buffer, 10), "ABCDEFGH");
  EXPECT_EQ(OwnerNameOf("AB\0CD", 5), "AB");
  EXPECT_EQ(OwnerNameOf(buffer, 3), "ABC");
}

TEST(CollatingFormTest, SegmentsTransformAsDeclared) {
  auto table = testing::UpperTable();
  struct Case {
    const char* what;
    std::vector<Seg> segments;
    std::string value;
    std::string form;
  };
  // Worked bytes: descending flips each byte (0x10 becomes 0xef); binary descending first reverses
  // 01 02 to 02 01, then flips them to fd fe.
  const Case cases[] = {
      {"text as is", {{1, 3}}, "aBc", "aBc"},
      {"binary reversed",
       {{1, 4, 0x04}},
       std::string("\x01\x02\x03\x04", 4),
       std::string("\x04\x03\x02\x01", 4)},
      {"table", {{1, 3, 0x20}}, "aBc", "ABC"},
      {"descending", {{1, 2, 0x40}}, std::string("\x00\x10", 2), std::string("\xff\xef", 2)},
      {"binary descending", {{1, 2, 0x44}}, std::string("\x01\x02", 2), std::string("\xfd\xfe", 2)},
      {"segments in turn",
       {{1, 1, 0x20}, {2, 2, 0x04}, {4, 1}},
       std::string("a\x01\x02z", 4),
       std::string("A\x02\x01z", 4)},
  };
  for (const Case& c : cases) {
    FileSpec spec;
    ASSERT_EQ(ParseCreationSpec(Spec(8, {c.segments}, &table), &spec), 0) << c.what;
    std::string form;
    // The value is passed as a bare pointer, so it must hold at least as many bytes as the key
    // covers.
    CollatingForm(spec, spec.keys[0], c.value.data(), &form);
    EXPECT_EQ(form, c.form) << c.what;
  }
}

TEST(CollatingFormTest, ByteOrderOfFormsIsKeyOrder) {
  FileSpec spec;
  ASSERT_EQ(ParseCreationSpec(Spec(4, {{{1, 4, 0x04}}}), &spec), 0);
  // Unsigned little-endian values in ascending order.
  const uint32_t values[] = {0, 1, 255, 256, 65535, 65536, 0x01000000, 0xFFFFFFFF};
  // Starts empty, which sorts below any 4-byte form, so the first value is checked as well.
  std::string previous;
  for (uint32_t v : values) {
    const char bytes[4] = {static_cast<char>(v), static_cast<char>(v >> 8),
                           static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    std::string form;
    CollatingForm(spec, spec.keys[0], bytes, &form);
    EXPECT_LT(previous, form) << v;
    previous = form;
  }
}

TEST(FileSpecTest, ParsesKeysAndIgnoresTrailingBytes) {
  auto table = testing::UpperTable();
  // Key 0 covers 2 + 3 = 5 bytes, and its second segment, at position 5, has offset 4 because
  // positions count from 1.
  std::string buffer = Spec(30, {{{1, 2, 0x01}, {5, 3, 0x21}}, {{10, 4, 0x06}}}, &table);
  const std::size_t used = buffer.size();
  buffer.resize(1536, ' ');  // the data layer pads the buffer with blanks
  FileSpec spec;
  ASSERT_EQ(ParseCreationSpec(buffer, &spec), 0);
  EXPECT_EQ(spec.recordLength, 30);
  ASSERT_EQ(spec.keys.size(), 2u);
  EXPECT_EQ(spec.keys[0].length, 5);
  EXPECT_TRUE(spec.keys[0].duplicates);
  EXPECT_FALSE(spec.keys[0].modifiable);
  EXPECT_EQ(spec.keys[0].segments[1].offset, 4);
  EXPECT_EQ(spec.keys[1].length, 4);
  EXPECT_TRUE(spec.keys[1].modifiable);
  EXPECT_TRUE(spec.hasTable);
  EXPECT_EQ(spec.table['q'], 'Q');
  // Only the bytes actually parsed are kept; the blank padding is dropped.
  EXPECT_EQ(spec.bytes, buffer.substr(0, used));

  // Without a table segment, what follows the segments is not a table.
  ASSERT_EQ(ParseCreationSpec(Spec(30, {{{1, 2}}}) + std::string(300, ' '), &spec), 0);
  EXPECT_FALSE(spec.hasTable);
  // The 32 bytes are a 16-byte header plus one 16-byte segment.
  EXPECT_EQ(spec.bytes.size(), 32u);
}

}  // namespace
}  // namespace vur::recman
