#include "core/packed_digits.h"

#include <gtest/gtest.h>

#include <vector>

namespace vur {
namespace {

std::string Bytes(const std::vector<int>& values) {
  std::string s;
  for (int v : values) s.push_back(char(v));
  return s;
}

TEST(PackedDigitsTest, PackDigits) {
  struct Case {
    const char* text;
    std::vector<int> bytes;
  } cases[] = {
      {"0012", {128, 140}},
      {"19991231", {147, 227, 140, 159}},
      {"123", {140, 158}},   // odd length: the last byte's second digit is 0
      {"12 4", {140, 132}},  // inner blank packs as 0
      {" 12 ", {128, 140}},  // trimmed, then zero-filled in front
      {"  7", {128, 198}},   // "007": the odd last digit is a tens digit
      {"", {}},
      {"    ", {128, 128}},
      {"1a2b", {138, 148}},  // non-digits count as 0
      {"9999", {227, 227}},
  };
  for (const Case& c : cases) EXPECT_EQ(PackDigits(c.text), Bytes(c.bytes)) << c.text;
}

TEST(PackedDigitsTest, UnpackDigits) {
  EXPECT_EQ(UnpackDigits(Bytes({128, 140})), "0012");
  EXPECT_EQ(UnpackDigits(Bytes({147, 227, 140, 159})), "19991231");
  EXPECT_EQ(UnpackDigits(Bytes({128 + 7})), "07");
  EXPECT_EQ(UnpackDigits(Bytes({128 + 105, 255})), "0527");  // beyond 99: last two digits
  EXPECT_EQ(UnpackDigits(Bytes({5})), "05");                 // top bit already clear
  EXPECT_EQ(UnpackDigits(""), "");
  for (int n = 0; n < 10000; n += 37) {
    std::string digits = std::to_string(10000 + n).substr(1);
    EXPECT_EQ(UnpackDigits(PackDigits(digits)), digits);
  }
}

// Packed strings of equal length sort as their numbers.
TEST(PackedDigitsTest, ByteOrderIsNumericOrder) {
  for (int a = 0; a < 10000; a += 97)
    for (int b = 0; b < 10000; b += 89) {
      std::string pa = PackDigits(std::to_string(10000 + a).substr(1));
      std::string pb = PackDigits(std::to_string(10000 + b).substr(1));
      ASSERT_EQ(pa < pb, a < b) << a << " " << b;
    }
}

TEST(PackedDigitsTest, CodeToKey) {
  struct Case {
    const char* typed;
    const char* digits;
  } cases[] = {
      {"012", "0012"},
      {"12.5", "00120005"},
      {"012345", "012345"},  // six characters without a point: first part width 6
      {"12.", "0012"},       // the blank last part is left out
      {"12.  ", "0012"},
      {"1..2", "000100000002"},  // an empty inner part is used, as 0
      {".5", "00000005"},
      {"-5", "0005"},     // the sign is dropped
      {"12345", "2345"},  // width 4 keeps the last digits
      {"  12", "0012"},
      {"12 ", "0012"},
      {"abc", "0000"},
      {"", ""},
      {"   ", ""},
      {"12345.678", "23450678"},               // nine characters: every part width 4
      {"123456.7890", "1234567890"},           // eleven characters, one point: first part width 6
      {"12345678901", "678901"},               // eleven characters, no point
      {"1.2.3456789", "000100026789"},         // eleven characters, two points: width 4
      {"99999999999999999999999999", "9999"},  // no overflow, whatever the length
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CodeToKey(c.typed), PackDigits(c.digits)) << c.typed;
    EXPECT_EQ(UnpackDigits(CodeToKey(c.typed)), c.digits) << c.typed;
  }
  EXPECT_EQ(CodeToKey("012"), Bytes({128, 140}));
}

}  // namespace
}  // namespace vur
