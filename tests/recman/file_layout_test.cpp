#include "recman/file_layout.h"

#include <gtest/gtest.h>

#include "tests/recman/recman_test_support.h"

namespace vur::recman {
namespace {

using testing::Layout;
using testing::Seg;

TEST(CollatingFormTest, SegmentsTransformAsDeclared) {
  auto table = testing::UpperTable();
  struct Case {
    const char* what;
    std::vector<Seg> segments;
    std::string value;
    std::string form;
  };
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
    const ParsedLayout parsed = ParseCreationLayout(Layout(8, {c.segments}, &table));
    ASSERT_EQ(parsed.status, 0) << c.what;
    EXPECT_EQ(CollatingForm(parsed.layout, parsed.layout.keys[0], c.value), c.form) << c.what;
  }
}

TEST(CollatingFormTest, ByteOrderOfFormsIsKeyOrder) {
  const ParsedLayout parsed = ParseCreationLayout(Layout(4, {{{1, 4, 0x04}}}));
  ASSERT_EQ(parsed.status, 0);
  // Unsigned little-endian values in ascending order.
  const uint32_t values[] = {0, 1, 255, 256, 65535, 65536, 0x01000000, 0xFFFFFFFF};
  std::string previous;
  for (uint32_t v : values) {
    const char bytes[4] = {static_cast<char>(v), static_cast<char>(v >> 8),
                           static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    const std::string form =
        CollatingForm(parsed.layout, parsed.layout.keys[0], std::string_view(bytes, 4));
    EXPECT_LT(previous, form) << v;
    previous = form;
  }
}

// A value shorter than its key (the data layer's key values before a read)
// gets what there is; descending segments count too.
TEST(CollatingFormTest, ShortValuesGetWhatThereIs) {
  auto table = testing::UpperTable();
  const ParsedLayout parsed =
      ParseCreationLayout(Layout(12, {{{1, 2, 0x04}, {3, 3, 0x20}, {6, 2, 0x40}}}, &table));
  ASSERT_EQ(parsed.status, 0);
  const KeyDef& key = parsed.layout.keys[0];
  struct Case {
    std::string value, form;
  };
  // Octal escapes, so the letters after them stay letters.
  const Case cases[] = {
      {"", std::string("\0\0", 2)},  // the binary segment is filled out
      {"\1", std::string("\0\1", 2)},
      {"\1\2ab", "\2\1AB"},
      {"\1\2abc\20", "\2\1ABC\357"},
      {"\1\2abc\20\40zz", "\2\1ABC\357\337zz"},  // bytes past the key stay
  };
  for (const Case& c : cases) EXPECT_EQ(CollatingForm(parsed.layout, key, c.value), c.form);
}

// The bytes as the record manager's callers write them, spelled out: a
// record of 30 bytes, key 0 of two segments (2 bytes with duplicates, then 3
// by the table), key 1 of 4 binary bytes, modifiable; the table.
std::string HandWrittenLayout() {
  std::string b;
  auto u16 = [&b](uint16_t v) {
    b += char(v & 0xFF);
    b += char(v >> 8);
  };
  auto segment = [&](uint16_t position, uint16_t length, uint16_t flags, char keyNumber) {
    u16(position);
    u16(length);
    u16(flags);
    b += std::string(4, '\0');  // distinct values
    b += std::string(4, '\0');  // extended type, null value, reserved
    b += keyNumber;
    b += '\0';
  };
  u16(30);
  u16(4096);
  u16(2);
  b += std::string(10, '\0');
  segment(1, 2, 0x11, 0);
  segment(5, 3, 0x21, 0);
  segment(10, 4, 0x06, 1);
  b += '\xAC';
  b += "UPPER   ";
  for (int i = 0; i < 256; ++i) b += char(i >= 'a' && i <= 'z' ? i - 32 : i);
  return b;
}

TEST(FileLayoutTest, ReadsTheBytesAndBuildsThemBack) {
  const std::string bytes = HandWrittenLayout();
  std::string buffer = bytes;
  buffer.resize(1536, ' ');  // the data layer pads the buffer with blanks
  const ParsedLayout parsed = ParseCreationLayout(buffer);
  ASSERT_EQ(parsed.status, 0);
  EXPECT_EQ(parsed.size, bytes.size());
  const FileLayout& layout = parsed.layout;
  EXPECT_EQ(layout.recordLength, 30);
  EXPECT_EQ(layout.pageSize, 4096);
  ASSERT_EQ(layout.keys.size(), 2u);
  EXPECT_EQ(layout.keys[0].length, 5);
  EXPECT_TRUE(layout.keys[0].duplicates);
  EXPECT_FALSE(layout.keys[0].modifiable);
  ASSERT_EQ(layout.keys[0].segments.size(), 2u);
  EXPECT_EQ(layout.keys[0].segments[1].offset, 4);
  EXPECT_EQ(layout.keys[1].length, 4);
  EXPECT_TRUE(layout.keys[1].modifiable);
  ASSERT_TRUE(layout.table.has_value());
  EXPECT_EQ(layout.table->name, "UPPER   ");
  EXPECT_EQ(layout.table->weights['q'], 'Q');
  EXPECT_EQ(LayoutBytes(layout), bytes);

  // Counts, as Stat fills them in, are read and written at their places.
  FileLayout counted = layout;
  counted.records = 70000;
  counted.keys[0].distinct = 3;
  counted.keys[1].distinct = 65536;
  const std::string stat = LayoutBytes(counted);
  EXPECT_EQ(testing::GetU32(stat, 6), 70000u);
  EXPECT_EQ(testing::GetU32(stat, 16 + 6), 3u);
  EXPECT_EQ(testing::GetU32(stat, 32 + 6), 3u);
  EXPECT_EQ(testing::GetU32(stat, 48 + 6), 65536u);
  const ParsedLayout again = ParseCreationLayout(stat);
  ASSERT_EQ(again.status, 0);
  EXPECT_EQ(again.layout.records, 70000u);
  EXPECT_EQ(again.layout.keys[1].distinct, 65536u);

  // Without a table segment, what follows the segments is not a table.
  const ParsedLayout plain = ParseCreationLayout(Layout(30, {{{1, 2}}}) + std::string(300, ' '));
  ASSERT_EQ(plain.status, 0);
  EXPECT_FALSE(plain.layout.table.has_value());
  EXPECT_EQ(plain.size, 32u);
}

}  // namespace
}  // namespace vur::recman
