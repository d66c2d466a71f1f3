/*
 * Tests ParseSpoolNumber and ReadSpool. A spool holds one record per line. The first record must
 * be DEVICE, and the others are PAGE with a length, "*" controls, JUS justifications, or text
 * records of the form column,text,line feeds. Each record keeps its line number counted from 1,
 * blank lines included. A malformed line fails the whole read, reporting that line and its text
 * and returning no records.
 */
#include "apps/vurprint/spool_reader.h"

#include <gtest/gtest.h>

#include "tests/vurprint/vurprint_rig.h"

namespace vur {
namespace {

using testing::SpoolBytes;

// A number may have blanks around it and one sign directly before its digits, and it must fit in
// 16 signed bits. Blanks inside, decimals, trailing letters and empty text are all rejected.
TEST(SpoolReader, NumbersInTheSpoolFormat) {
  struct Case {
    const char* text;
    std::optional<int16_t> value;
  };
  const Case cases[] = {
      {" 66 ", 66},
      {"-3 ", -3},
      {"0", 0},
      {" 0 ", 0},
      {"+7", 7},
      {" 32767 ", 32767},
      {"-32768 ", -32768},
      {" 32768 ", std::nullopt},
      {"99999999999", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {" - 3 ", std::nullopt},
      {"6 6", std::nullopt},
      {"1.5", std::nullopt},
      {"12a", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseSpoolNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(SpoolReader, EveryRecordKind) {
  struct Case {
    std::string record;
    // The expected fields are, in order: kind, line, text, column and line feeds.
    SpoolRecord expected;  // line 2, after the device record
  };
  const Case cases[] = {
      {"PAGE 66 ", {SpoolRecordKind::kPage, 2, "", 0, 66}},
      {"PAGE 0 ", {SpoolRecordKind::kPage, 2, "", 0, 0}},
      {"*@e", {SpoolRecordKind::kControl, 2, "@e", 0, 0}},
      {"*q", {SpoolRecordKind::kControl, 2, "q", 0, 0}},
      {"JUSD", {SpoolRecordKind::kJustify, 2, "D", 0, 0}},
      {"JUSN 2 \\##0,00\\", {SpoolRecordKind::kJustify, 2, "N 2 \\##0,00\\", 0, 0}},
      {" 68 ,   < A >, 0 ", {SpoolRecordKind::kText, 2, "   < A >", 68, 0}},
      {" 85 ,P\xb7GINA    1, 2 ", {SpoolRecordKind::kText, 2, "P\xb7GINA    1", 85, 2}},
      // The column ends at the first comma, the line feeds start after the last.
      {" 20 ,GARCIA, JOAN,B, 1 ", {SpoolRecordKind::kText, 2, "GARCIA, JOAN,B", 20, 1}},
      {" 1 ,,, 0 ", {SpoolRecordKind::kText, 2, ",", 1, 0}},
      {" 3 ,, 0 ", {SpoolRecordKind::kText, 2, "", 3, 0}},
      {"-5 ,x,-1 ", {SpoolRecordKind::kText, 2, "x", -5, -1}},
  };
  for (const Case& c : cases) {
    const SpoolReadResult result = ReadSpool(SpoolBytes({"DEVICE LPT1", c.record}));
    ASSERT_TRUE(result.ok()) << c.record << ": line " << result.errorLine;
    ASSERT_EQ(result.records.size(), 2u) << c.record;
    // The device text keeps its leading blank.
    EXPECT_EQ(result.records[0], (SpoolRecord{SpoolRecordKind::kDevice, 1, " LPT1", 0, 0}));
    EXPECT_EQ(result.records[1], c.expected) << c.record;
  }
}

TEST(SpoolReader, MalformedSpoolNamesTheLine) {
  struct Case {
    const char* what;
    std::string bytes;
    int32_t line;
    std::string record;
  };
  const Case cases[] = {
      {"empty file", "", 1, ""},
      {"no device record first", SpoolBytes({"PAGE 66 ", "DEVICE"}), 1, "PAGE 66 "},
      {"page length not a number", SpoolBytes({"DEVICE", "PAGE x"}), 2, "PAGE x"},
      {"text with one comma", SpoolBytes({"DEVICE", "PAGE 66 ", " 1 ,no feeds"}), 3,
       " 1 ,no feeds"},
      {"text without commas", SpoolBytes({"DEVICE", "TOTALS"}), 2, "TOTALS"},
      {"column not a number", SpoolBytes({"DEVICE", "abc,def, 1 "}), 2, "abc,def, 1 "},
      {"line feeds not a number", SpoolBytes({"DEVICE", " 1 ,x, 1 2 "}), 2, " 1 ,x, 1 2 "},
      {"column beyond 16 bits", SpoolBytes({"DEVICE", " 40000 ,x, 0 "}), 2, " 40000 ,x, 0 "},
      {"a second device record, after a blank line", SpoolBytes({"DEVICE", "", "DEVICE LPT1"}), 3,
       "DEVICE LPT1"},
      {"last line without its line end", SpoolBytes({"DEVICE", " 1 ,x, 0 "}) + "GARBAGE", 3,
       "GARBAGE"},
  };
  for (const Case& c : cases) {
    const SpoolReadResult result = ReadSpool(c.bytes);
    EXPECT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.errorLine, c.line) << c.what;
    EXPECT_EQ(result.errorRecord, c.record) << c.what;
    EXPECT_TRUE(result.records.empty()) << c.what;
  }
}

TEST(SpoolReader, LineEndsAndBlankLines) {
  // Bare LF line ends, a blank line and a last record without its line end
  // all read; the line numbers still count every line.
  const SpoolReadResult result = ReadSpool("DEVICE\nPAGE 66 \r\n\r\n 1 ,A, 1 \n 2 ,B, 0 ");
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(result.records.size(), 4u);
  EXPECT_EQ(result.records[2].text, "A");
  EXPECT_EQ(result.records[2].line, 4);
  EXPECT_EQ(result.records[3].text, "B");
  EXPECT_EQ(result.records[3].line, 5);
  EXPECT_EQ(result.records[3].column, 2);
}

}  // namespace
}  // namespace vur
