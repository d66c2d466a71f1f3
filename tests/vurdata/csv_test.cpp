/*
 * Checks the CSV reader and writer and the encoding layer under them. ParseCsv turns text and a
 * separator into a CsvTable: rows that each carry the physical line they start on, plus an
 * optional problem. CsvLine writes one row, and every written line is fed back to ParseCsv to
 * prove that the two agree. DetectSeparator picks the separator from a header line, and
 * ScanEncoding judges a whole source before any field is decoded. The Windows-1252 helpers are
 * then checked byte by byte in both directions, and problems are matched by a fragment of their
 * message text.
 */
#include "apps/vurdata/csv.h"

#include <gtest/gtest.h>

#include "apps/vurdata/windows_1252.h"

namespace vur::vurdata {
namespace {

using Fields = std::vector<std::string>;

// Gives the problem's text, or an empty string when there is none, so it can be searched and
// printed without a check.
std::string Words(const std::optional<Message>& m) {
  return m ? Messages().Text(*m) : std::string();
}

struct CsvCase {
  const char* name;
  std::string text;
  char separator;
  // Each expected row is the line it starts on paired with its fields; a case that ends in a
  // problem lists only the rows read before it.
  std::vector<std::pair<int32_t, Fields>> rows;
  std::string error;  // a part of the expected message
};

TEST(Csv, ParsesTheWaySpreadsheetsWrite) {
  const CsvCase cases[] = {
      {"crlf", "a,b\r\n1,2\r\n", ',', {{1, {"a", "b"}}, {2, {"1", "2"}}}, ""},
      {"bare lf, no final break", "a,b\n1,2", ',', {{1, {"a", "b"}}, {2, {"1", "2"}}}, ""},
      {"semicolons", "a;b\r\n\"1;5\";2,5\r\n", ';', {{1, {"a", "b"}}, {2, {"1;5", "2,5"}}}, ""},
      {"tabs", "a\tb\n1\t \n", '\t', {{1, {"a", "b"}}, {2, {"1", " "}}}, ""},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "a\r\n",
       ',',
       {{1, {"a"}}},
       ""},
      {"empty lines skipped", "a\r\n\r\n\nb\r\n", ',', {{1, {"a"}}, {4, {"b"}}}, ""},
      {"empty fields", ",x,\r\n", ',', {{1, {"", "x", ""}}}, ""},
      {"quoted separator and quote",
       "\"C. de Balmes, 1\",\"el \"\"Xalet\"\"\"\r\n",
       ',',
       {{1, {"C. de Balmes, 1", "el \"Xalet\""}}},
       ""},
      {"line break inside quotes moves the line count",
       "\"a\r\nb\",c\r\nd\r\n",
       ',',
       {{1, {"a\r\nb", "c"}}, {3, {"d"}}},
       ""},
      {"empty quoted field", "\"\",1\n", ',', {{1, {"", "1"}}}, ""},
      {"unclosed quote", "a\r\n\"open,1\r\n2\r\n", ',', {{1, {"a"}}}, "line 2, column 1"},
      {"quote inside a bare field", "a\r\nx,b\"c\r\n", ',', {{1, {"a"}}}, "line 2, column 2"},
      {"text after closing quote", "\"a\"b\r\n", ',', {}, "line 1, column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CsvTable table = ParseCsv(c.text, c.separator);
    ASSERT_EQ(table.rows.size(), c.rows.size());
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(table.rows[i].line, c.rows[i].first);
      EXPECT_EQ(table.rows[i].fields, c.rows[i].second);
    }
    if (c.error.empty()) {
      EXPECT_FALSE(table.problem) << Words(table.problem);
    } else {
      EXPECT_NE(Words(table.problem).find(c.error), std::string::npos) << Words(table.problem);
    }
  }
}

// Rows longer than the reader's piece of the file come out whole.
TEST(Csv, RowsCrossThePiecesTheFileIsReadIn) {
  const std::string wide(200'000, 'x');
  const std::string text = "a,b\r\n\"" + wide + "\"," + wide + "\r\nlast,row\r\n";
  CsvTable table = ParseCsv(text);
  ASSERT_FALSE(table.problem) << Words(table.problem);
  ASSERT_EQ(table.rows.size(), 3u);
  EXPECT_EQ(table.rows[1].fields, (Fields{wide, wide}));
  EXPECT_EQ(table.rows[2].line, 3);
}

TEST(Csv, LinesReadBackAsWritten) {
  // These fields hold blanks at the ends, quotes, line breaks, every separator and a non-ASCII
  // letter. The lone empty field matters because the parser skips empty lines, yet it must still
  // come back as one row.
  const Fields cases[] = {
      {"plain", "12.5", ""},
      {"C. de Balmes, 112", "say \"hi\"", "two\r\nlines"},
      {" leading", "trailing ", "Àtic"},
      {"a;b", "12,5", "tab\there"},
      {""},
  };
  for (char separator : {',', ';', '\t'}) {
    for (const auto& fields : cases) {
      std::string line = CsvLine(fields, separator);
      EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
      CsvTable table = ParseCsv(line, separator);
      ASSERT_EQ(table.rows.size(), 1u) << line;
      EXPECT_EQ(table.rows[0].fields, fields) << line;
    }
  }
  // A field is quoted only where it holds the separator in use: b,c is quoted with commas, but
  // 12,5 goes bare when the separator is ;.
  EXPECT_EQ(CsvLine({"a", "b,c"}), "a,\"b,c\"\r\n");
  EXPECT_EQ(CsvLine({"a", "12,5"}, ';'), "a;12,5\r\n");
}

TEST(Csv, TheHeaderTellsTheSeparator) {
  const std::vector<std::string> header = {"code", "name", "base_b"};
  const struct {
    std::string line;
    std::optional<char> separator;
  } cases[] = {
      {"code,name,base_b", ','},
      {"code;name;base_b", ';'},
      {"code\tname\tbase_b", '\t'},
      {" CODE ; Name ;BASE_B", ';'},
      {"\"code\";\"name\";\"base_b\"", ';'},
      {"code;name", std::nullopt},
      {"code,name;base_b", std::nullopt},
      {"codi;nom;base_b", std::nullopt},
  };
  // The names must all match, without regard to case and with blanks and quotes around them
  // ignored. A line with too few names, mixed separators or another name gives nullopt.
  for (const auto& c : cases) EXPECT_EQ(DetectSeparator(c.line, header), c.separator) << c.line;
}

TEST(Csv, EncodingIsFoundFromTheWholeFile) {
  const struct {
    const char* name;
    std::string bytes;
    TextEncoding encoding;
    bool mark;
    std::string problem;
  } cases[] = {
      {"ascii", "a,b\r\n1,2\r\n", TextEncoding::kUtf8, false, ""},
      {"utf-8", "name\r\nN\xC3\xBAria\r\n", TextEncoding::kUtf8, false, ""},
      {"utf-8 with mark", "\xEF\xBB\xBFname\r\n\xC3\x80tic\r\n", TextEncoding::kUtf8, true, ""},
      // Valid UTF-8 for most of the file, one Windows-1252 byte late on.
      {"windows-1252", "name\r\nN\xC3\xBAria\r\nN\xFAria\r\n", TextEncoding::kWindows1252, false,
       ""},
      {"windows-1252 euro", "name\r\n\x80 10\r\n", TextEncoding::kWindows1252, false, ""},
      {"utf-16", std::string("\xFF\xFEn\0a\0", 6), TextEncoding::kUtf8, false, "UTF-16"},
      {"nul bytes", std::string("a\r\nb\0c\r\n", 7), TextEncoding::kUtf8, false,
       "line 2: the file holds NUL"},
      {"mark, then not utf-8", "\xEF\xBB\xBFname\r\nx\r\n\xE0 y\r\n", TextEncoding::kUtf8, true,
       "line 3: the file starts with the UTF-8 mark"},
      {"byte unused in windows-1252", "name\r\nx\x81y\r\n", TextEncoding::kUtf8, false,
       "line 2: byte 0x81 is neither UTF-8 nor Windows-1252"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StringSource source(c.bytes);
    const EncodingScan scan = ScanEncoding(source);
    if (c.problem.empty()) {
      EXPECT_FALSE(scan.problem) << Words(scan.problem);
      EXPECT_EQ(scan.encoding, c.encoding);
      EXPECT_EQ(scan.byteOrderMark, c.mark);
    } else {
      EXPECT_NE(Words(scan.problem).find(c.problem), std::string::npos) << Words(scan.problem);
    }
  }
  EXPECT_EQ(DecodeField("N\xFAria \x80", TextEncoding::kWindows1252), "Núria €");
  EXPECT_EQ(DecodeField("N\xC3\xBAria", TextEncoding::kUtf8), "Núria");
}

// Every byte the code page defines comes back through UTF-8 as itself; the
// five it leaves unused stand for nothing, and nothing is written as them.
TEST(Csv, Windows1252BothWays) {
  // Counts the bytes Windows1252ToUnicode leaves without a character. Those must decode to U+FFFD,
  // and every other byte must come back unchanged through UTF-8.
  int unused = 0;
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::string utf8 = Windows1252ToUtf8(byte);
    if (!Windows1252ToUnicode(static_cast<uint8_t>(b))) {
      ++unused;
      EXPECT_EQ(utf8, "\xEF\xBF\xBD") << b;
      continue;
    }
    EXPECT_EQ(Utf8ToWindows1252(utf8).bytes, byte) << b;
  }
  EXPECT_EQ(unused, 5);
  EXPECT_EQ(Utf8ToWindows1252("Mu\xC3\xB1oz \xE2\x82\xAC \xE2\x80\x99").bytes,
            "Mu\xF1oz \x80 \x92");
  // A character with no Windows-1252 byte leaves bytes empty and reports the character and where
  // it sits: here the dotless i after Ayd.
  const Windows1252Text missing = Utf8ToWindows1252("Ayd\xC4\xB1n");
  EXPECT_FALSE(missing.bytes);
  EXPECT_EQ(missing.missing, U'\u0131');
  EXPECT_EQ(missing.missingAt, 3u);
}

}  // namespace
}  // namespace vur::vurdata
