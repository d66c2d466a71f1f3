#include "apps/vurdata/csv.h"

#include <gtest/gtest.h>

namespace vur::vurdata {
namespace {

using Fields = std::vector<std::string>;

struct CsvCase {
  const char* name;
  std::string text;
  std::vector<std::pair<int32_t, Fields>> rows;
  std::string error;  // a part of the expected message
};

TEST(Csv, ParsesTheWaySpreadsheetsWrite) {
  const CsvCase cases[] = {
      {"crlf", "a,b\r\n1,2\r\n", {{1, {"a", "b"}}, {2, {"1", "2"}}}, ""},
      {"bare lf, no final break", "a,b\n1,2", {{1, {"a", "b"}}, {2, {"1", "2"}}}, ""},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "a\r\n",
       {{1, {"a"}}},
       ""},
      {"empty lines skipped", "a\r\n\r\n\nb\r\n", {{1, {"a"}}, {4, {"b"}}}, ""},
      {"empty fields", ",x,\r\n", {{1, {"", "x", ""}}}, ""},
      {"quoted comma and quote",
       "\"C. de Balmes, 1\",\"el \"\"Xalet\"\"\"\r\n",
       {{1, {"C. de Balmes, 1", "el \"Xalet\""}}},
       ""},
      {"line break inside quotes moves the line count",
       "\"a\r\nb\",c\r\nd\r\n",
       {{1, {"a\r\nb", "c"}}, {3, {"d"}}},
       ""},
      {"empty quoted field", "\"\",1\n", {{1, {"", "1"}}}, ""},
      {"unclosed quote", "a\r\n\"open,1\r\n2\r\n", {{1, {"a"}}}, "line 2, column 1"},
      {"quote inside a bare field", "a\r\nx,b\"c\r\n", {{1, {"a"}}}, "line 2, column 2"},
      {"text after closing quote", "\"a\"b\r\n", {}, "line 1, column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CsvTable table = ParseCsv(c.text);
    ASSERT_EQ(table.rows.size(), c.rows.size());
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(table.rows[i].line, c.rows[i].first);
      EXPECT_EQ(table.rows[i].fields, c.rows[i].second);
    }
    if (c.error.empty())
      EXPECT_EQ(table.error, "");
    else
      EXPECT_NE(table.error.find(c.error), std::string::npos) << table.error;
  }
}

TEST(Csv, LinesReadBackAsWritten) {
  const Fields cases[] = {
      {"plain", "12.5", ""},
      {"C. de Balmes, 112", "say \"hi\"", "two\r\nlines"},
      {" leading", "trailing ", "Àtic"},
      {""},
  };
  for (const auto& fields : cases) {
    std::string line = CsvLine(fields);
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    CsvTable table = ParseCsv(line);
    ASSERT_EQ(table.rows.size(), 1u) << line;
    EXPECT_EQ(table.rows[0].fields, fields) << line;
  }
  EXPECT_EQ(CsvLine({"a", "b,c"}), "a,\"b,c\"\r\n");
}

}  // namespace
}  // namespace vur::vurdata
