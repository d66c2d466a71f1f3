/*
 * Tests the text helpers. WrapText and WrapLines break text at blanks into lines of a given width
 * and pad or justify them by a one-letter mode. FoldText upper-cases bytes or reduces them to
 * plain letters, and ZeroPad writes a number's last digits with leading zeros.
 */
#include "screen/text_utils.h"

#include <gtest/gtest.h>

#include <string>

namespace vur {
namespace {

struct WrapCase {
  const char* name;
  std::string text;
  // A positive indent puts blanks before the first line only, and a negative one puts its size in
  // blanks before each later line, as the cases with 3 and -2 show.
  int16_t indent;
  int16_t width;
  const char* mode;
  std::string expected;
};

// 59 characters; at width 20 it breaks into three lines of 19, each ending on a word.
const std::string kFox = "the quick brown fox jumps over the lazy dog again and again";

TEST(WrapText, LaysOutLinesByMode) {
  // Padded modes fill each line to the width. Right mode puts the blank first, and centred mode
  // puts the odd blank on the right ("ab" in 7 gets 2 blanks left and 3 right). Justified mode
  // spreads blanks over the gaps: "a b c" in 9 needs 4, so each gap gets 2. A word longer than the
  // width stays whole, so 26 letters are padded to 30. Modes outside the table run lines together
  // unpadded.
  const WrapCase cases[] = {
      {"left", kFox, 0, 20, "I", "the quick brown fox jumps over the lazy dog again and again "},
      {"left E", kFox, 0, 20, "e", "the quick brown fox jumps over the lazy dog again and again "},
      {"right", kFox, 0, 20, "R", " the quick brown fox jumps over the lazy dog again and again"},
      {"right D", kFox, 0, 20, "d", " the quick brown fox jumps over the lazy dog again and again"},
      {"centred", kFox, 0, 20, "C", "the quick brown fox jumps over the lazy dog again and again "},
      {"centred odd", "ab", 0, 7, "C", "  ab   "},
      {"justified", kFox, 0, 20, "A",
       "the  quick brown foxjumps  over the lazydog again and again"},
      {"justified rounds", "a b c dddddd", 0, 9, "B", "a   b   cdddddd"},
      {"justify starts past the first gap", "a b cc ddd", 0, 7, "A", "a b  ccddd"},
      {"justify needs a blank", "abc defghijkl", 0, 8, "A", "abcdefghijkl"},
      {"dashes", "a", 0, 5, "N", "a----"},
      {"long word cut", "abcdefghijklmnopqrstuvwxyz", 0, 10, "I", "abcdefghijklmnopqrstuvwxyz    "},
      {"leading blanks", "   lead", 0, 5, "I", "     lead "},
      {"later lines indented", "aaa bbb ccc ddd eee", -2, 10, "I",
       "aaa bbb     ccc ddd   eee     "},
      {"first line indented", "aaa bbb ccc ddd", 3, 10, "L", "   aaa bbbccc ddd   "},
      {"other mode runs lines together", kFox, 0, 20, "X",
       "the quick brown foxjumps over the lazydog again and again"},
      {"empty mode", "ab cd", 0, 3, "", "abcd"},
      {"empty text", "", 0, 10, "I", ""},
      {"blanks between lines dropped", "ab    cd", 0, 3, "I", "ab cd "},
      // Printer codes ride along without taking a column.
      {"code inside a line",
       "ab\x01"
       "cd efg",
       0, 5, "I",
       "ab\x01"
       "cd efg  "},
      {"code after the last word", "abcde\x02 fgh", 0, 5, "I",
       "abcde\x02"
       "fgh  "},
      {"code before a wrapped word",
       "ab\x01"
       "cdefg",
       0, 5, "I",
       "ab   \x01"
       "cdefg"},
      {"code before a cut word",
       "\x01"
       "abcdefgh",
       0, 5, "I",
       "\x01"
       "abcdefgh  "},
      // An indent wider than the line still moves on one byte per line.
      {"indent wider than the line", "ab cd", 12, 10, "I", "            ab cd      "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WrapText(c.text, c.indent, c.width, c.mode), c.expected) << c.name;
  }
}

TEST(WrapText, LinesAreWholeWidthsInPaddedModes) {
  // Each padded mode turns kFox into three lines of exactly 20 characters; A leaves its last line
  // short.
  for (const char* mode : {"I", "L", "E", "N", "R", "D", "C"}) {
    const auto lines = WrapLines(kFox, 0, 20, mode);
    ASSERT_EQ(lines.size(), 3u) << mode;
    for (const auto& line : lines) EXPECT_EQ(line.size(), 20u) << mode << " [" << line << "]";
  }
  const auto justified = WrapLines(kFox, 0, 20, "A");
  ASSERT_EQ(justified.size(), 3u);
  EXPECT_EQ(justified[2], "dog again and again");  // the last line is left as it is
}

TEST(WrapText, WidthBelowOneLeavesTheText) {
  // A width of zero or less returns the text untouched, and the indent is ignored.
  for (int16_t width : {int16_t(0), int16_t(-1), int16_t(-32768)}) {
    EXPECT_EQ(WrapText(kFox, 4, width, "A"), kFox) << width;
  }
}

TEST(FoldText, UpperCaseKeepsAccents) {
  // "Añó" -> "AÑÓ"; ß, ÿ, ø, µ and þ stay; ç -> Ç, à -> À, é -> É.
  EXPECT_EQ(FoldText("A\xa4\xa2"), "A\xa5\xe0");
  EXPECT_EQ(FoldText("\xe1\x98\x9b\xe6\xe7"), "\xe1\x98\x9b\xe6\xe7");
  EXPECT_EQ(FoldText("\x87\x85\x82"), "\x80\xb7\x90");
  EXPECT_EQ(FoldText("az@[{~ 09.\xee\xff"), "AZ@[{~ 09.\xee\xff");
}

TEST(FoldText, PlainLettersDropAccentsAndSigns) {
  EXPECT_EQ(FoldText("A\xa4\xa2", true), "ANO");
  EXPECT_EQ(FoldText("@x", true), " X");
  // æ Æ ª ø Ø º ß ð þ ÿ ý ı, then £ box ¤ µ ƒ ×, then bytes outside 64..237.
  EXPECT_EQ(FoldText("\x91\x92\xa6\x9b\x9d\xa7\xe1\xd0\xe7\x98\xec\xd5", true), "AAAOOOSDTYYE");
  EXPECT_EQ(FoldText("\x9c\xc4\xcf\xe6\x9f\x9e", true), "      ");
  EXPECT_EQ(FoldText("09.\xee\xff", true), "09.\xee\xff");
}

TEST(FoldText, TablesAgreeOnEveryLetter) {
  // A letter and its capital must reduce to the same plain letter, and a
  // capital must not change when upper-cased again.
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, char(b));
    const std::string upper = FoldText(byte);
    EXPECT_EQ(FoldText(upper, true), FoldText(byte, true)) << b;
    EXPECT_EQ(FoldText(upper), upper) << b;
  }
}

TEST(ZeroPad, KeepsTheLastDigits) {
  // ZeroPad keeps the last width characters with zeros in front: 123 in 2 gives 23, -5 loses its
  // sign and 2.5 keeps its point. A width of 0 or less gives an empty string.
  struct Case {
    double value;
    int16_t width;
    const char* expected;
  } cases[] = {
      {7, 2, "07"},   {123, 2, "23"},   {0, 2, "00"},      {99, 5, "00099"},
      {-5, 3, "005"}, {2.5, 4, "02.5"}, {2024, 4, "2024"}, {49, 5, "00049"},
      {7, 0, ""},     {7, -3, ""},      {-0.0, 1, "0"},    {1e20, 3, "000"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ZeroPad(c.value, c.width), c.expected) << c.value << " width " << c.width;
}

}  // namespace
}  // namespace vur
