/*
 * Checks how a CSV row becomes a fixed-width record and how the record reads back. ReadDecimal and
 * ParseFixed4 read numbers as integers of ten-thousandths, FormatFixed4 writes them, and PackCode
 * stores codes. StageCsvText runs a file through the header check and RecordFromRow, collecting
 * RowProblems that RowProblemText turns into messages naming the line, column and field.
 * CheckStoredRecord applies the same rules to a record already stored, and FieldValueText turns
 * each field back into text.
 */
#include "apps/vurdata/fields.h"

#include <gtest/gtest.h>

#include <limits>

#include "apps/vurdata/csv.h"

namespace vur::vurdata {
namespace {

// Gives the problem's text, or an empty string when there is none.
std::string Words(const std::optional<Message>& m) {
  return m ? Messages().Text(*m) : std::string();
}

TEST(Fields, DecimalsReadAsSpreadsheetsWriteThem) {
  // Values are in ten-thousandths, so 12.5 is 125000. A lone mark followed by three digits, as in
  // 1.000 or 8,333, could group thousands, so it is read as a decimal but flagged ambiguous. With
  // both marks the last one is the decimal one, as in 1.234,5.
  const struct {
    const char* text;
    std::optional<int64_t> value;
    char decimalShown;  // the mark the value shows to be the decimal one
    char ambiguous;     // a value like "1.000"
    const char* why;
  } cases[] = {
      {"12.5", 125000, '.', 0, ""},
      {"12,5", 125000, ',', 0, ""},
      {"100", 1000000, 0, 0, ""},
      {" 7 ", 70000, 0, 0, ""},
      {"+3", 30000, 0, 0, ""},
      {"-0.0001", -1, '.', 0, ""},
      {".5", 5000, '.', 0, ""},
      {"0.125", 1250, '.', 0, ""},
      {"", 0, 0, 0, ""},
      {"1.000", 10000, 0, '.', ""},
      {"8,333", 83330, 0, ',', ""},
      {"1.234,5", 12345000, ',', 0, ""},
      {"1,234.5", 12345000, '.', 0, ""},
      {"1.234.567", std::nullopt, 0, 0, "outside"},
      {"1.23,5", std::nullopt, 0, 0, "not a number"},
      {"1,234,5", std::nullopt, 0, 0, "not a number"},
      {"1.2.3", std::nullopt, 0, 0, "not a number"},
      // Past the four places a field keeps: rounded half away from zero;
      // whether to take it is the caller's choice.
      {"1.23456", 12346, '.', 0, ""},
      {"2,99994", 29999, ',', 0, ""},
      {"-0.00005", -1, '.', 0, ""},
      {"999.99995", 10000000, '.', 0, ""},
      {"1 000", std::nullopt, 0, 0, "not a number"},
      {"12a", std::nullopt, 0, 0, "not a number"},
      {".", std::nullopt, 0, 0, "not a number"},
      {"-", std::nullopt, 0, 0, "not a number"},
      {"99999999999999999999", std::nullopt, 0, 0, "outside"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const DecimalReading r = ReadDecimal(c.text);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.decimalShown, c.decimalShown);
    EXPECT_EQ(r.ambiguous, c.ambiguous);
    // A case with an empty why matches any message, since every string contains the empty one;
    // those cases rest on the value and the two marks.
    EXPECT_NE(Words(r.problem).find(c.why), std::string::npos) << Words(r.problem);
  }
  // asThousands holds the other reading of an ambiguous value, 1000 for 1.000, and places counts
  // the decimals written, so a caller can tell which values need rounding.
  EXPECT_EQ(ReadDecimal("1.000").asThousands, 1000);
  EXPECT_EQ(ReadDecimal("1.23456").places, 5u);
  EXPECT_EQ(ReadDecimal("1.2345").places, 4u);
  // Options take plain numbers only.
  EXPECT_EQ(ParseFixed4("0,01"), 100);
  // Thousands groups and a fifth decimal are refused here, not grouped or rounded.
  EXPECT_EQ(ParseFixed4("1.234,5"), std::nullopt);
  EXPECT_EQ(ParseFixed4("0.00001"), std::nullopt);
}

TEST(Fields, DecimalsWriteWithTheDigitsNeededAndReadBack) {
  // The int32_t extremes show that the whole range formats and parses back, with no trailing zeros
  // and with the minus kept on values below one.
  const struct {
    int32_t value;
    const char* text;
  } cases[] = {
      {125000, "12.5"},
      {1000000, "100"},
      {1, "0.0001"},
      {-1, "-0.0001"},
      {0, "0"},
      {-325000, "-32.5"},
      {123456789, "12345.6789"},
      {std::numeric_limits<int32_t>::min(), "-214748.3648"},
      {std::numeric_limits<int32_t>::max(), "214748.3647"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFixed4(c.value), c.text);
    EXPECT_EQ(ParseFixed4(FormatFixed4(c.value)), c.value);
    // Reading back the comma form shows that ParseFixed4 takes either mark.
    EXPECT_EQ(ParseFixed4(FormatFixed4(c.value, ',')), c.value);
  }
  EXPECT_EQ(FormatFixed4(125000, ','), "12,5");
}

TEST(Fields, CodesPackTwoDigitsAByte) {
  // Each byte is 0x80 plus two decimal digits: 12 gives 0x80 (0) and 0x8c (12), and 9999 gives
  // 0xe3 twice (99). So 0xe4, which would be 100, and 0x00 are not packed pairs.
  EXPECT_EQ(PackCode(12, 2), "\x80\x8c");
  EXPECT_EQ(PackCode(12, 2) + PackCode(5, 2), "\x80\x8c\x80\x85");
  EXPECT_EQ(PackCode(9999, 2), "\xe3\xe3");
  EXPECT_EQ(UnpackCode("\x80\x8c"), 12);
  EXPECT_EQ(UnpackCode("\xe3\xe3"), 9999);
  EXPECT_TRUE(IsPackedCode("\x80\xe3"));
  EXPECT_FALSE(IsPackedCode("\x80\xe4"));
  EXPECT_FALSE(IsPackedCode(std::string("\x00\x80", 2)));
}

// A record image staged from one CSV row, with the bytes the module reads.
TEST(Fields, RowsLandAtTheModulesOffsets) {
  StagedRows owners = StageCsvText(
      OwnerDictionary(),
      "property,unit,designation,owner,nif,coef_a,coef_b,coef_c,coef_d,coef_e,coef_f,coef_g\r\n"
      "12,5,Àtic,\"Puig Ferrer, Jordi\",12345678Z,12.5,999.9999,0,0,0,0,0.0001\r\n");
  ASSERT_TRUE(owners.problems.empty());
  ASSERT_EQ(owners.rows.size(), 1u);
  const std::string& r = owners.rows[0].record;
  EXPECT_EQ(owners.rows[0].line, 2);
  EXPECT_EQ(r.size(), 400u);
  // In the owner record the property and unit codes are packed into bytes 0 to 3, the owner takes
  // 30 bytes from 8 and the designation 10 from 38. The coefficients are four-byte little-endian
  // ten-thousandths from 211, so coef_g, the seventh, is at 235, and the nif takes 17 bytes from
  // 326. Text fields are padded with blanks.
  EXPECT_EQ(r.substr(0, 4), "\x80\x8c\x80\x85");
  EXPECT_EQ(r.substr(8, 30), "Puig Ferrer, Jordi            ");
  // Àtic is four characters and À takes one code page byte, so six blanks fill the ten.
  EXPECT_EQ(r.substr(38, 10), "\xb7tic      ");
  EXPECT_EQ(r.substr(211, 4), std::string("\x48\xe8\x01\x00", 4));  // 125000
  EXPECT_EQ(r.substr(215, 4), std::string("\x7f\x96\x98\x00", 4));  // 9999999
  EXPECT_EQ(r.substr(235, 4), std::string("\x01\x00\x00\x00", 4));
  EXPECT_EQ(r.substr(326, 17), "12345678Z        ");

  // This file is read with ; and a decimal comma, so 2,5 becomes 25000.
  StagedRows properties = StageCsvText(PropertyDictionary(),
                                       "code;name;base_b;base_c;base_d;base_e;base_f;base_g\n"
                                       "12;C. de Balmes;2,5;0;0;0;0;100\n",
                                       ';');
  ASSERT_TRUE(properties.problems.empty());
  const std::string& p = properties.rows[0].record;
  EXPECT_EQ(p.substr(0, 2), "\x80\x8c");
  EXPECT_EQ(p.substr(6, 30), "C. de Balmes                  ");
  EXPECT_EQ(p.substr(164, 4), std::string("\xa8\x61\x00\x00", 4));  // 25000
  EXPECT_EQ(p.substr(334, 4), std::string("\x40\x42\x0f\x00", 4));  // 1000000

  // And the values read back as they were given.
  std::vector<std::string> back;
  // Each field comes back as the text the CSV held, with its padding gone and Àtic back in UTF-8.
  for (const auto& f : OwnerDictionary().fields) back.push_back(FieldValueText(f, r));
  EXPECT_EQ(back, (std::vector<std::string>{"12", "5", "Àtic", "Puig Ferrer, Jordi", "12345678Z",
                                            "12.5", "999.9999", "0", "0", "0", "0", "0.0001"}));
}

// What the module cannot show is refused, each naming its line and column.
TEST(Fields, ValuesTheModuleCannotShowAreRefused) {
  const std::string propertyHeader = "code,name,base_b,base_c,base_d,base_e,base_f,base_g\r\n";
  const std::string ownerHeader =
      "property,unit,designation,owner,nif,coef_a,coef_b,coef_c,coef_d,coef_e,coef_f,coef_g\r\n";
  // Codes run from 1 to 999 and coefficients from 0 to 999.9999. The rounding hint keeps the
  // file's own decimal mark, so 12,345678 becomes 12,3457. Keys compare as numbers, so code 0001
  // repeats 1 and unit 01 repeats 1. The last case reads 1.000 as a thousand because the line
  // before it wrote 12,5.
  const struct {
    bool owners;
    std::string body;  // after the header
    std::string error;
  } cases[] = {
      {false, "1,Caf\xe2\x82\xac,0,0,0,0,0,0\r\n", "line 2, column 2 (name): the character «€»"},
      {false, "1,\"tab\there\",0,0,0,0,0,0\r\n",
       "line 2, column 2 (name): the text holds a control"},
      {false, "1,Comunitat de l'Avinguda Diagonal 455,0,0,0,0,0,0\r\n",
       "line 2, column 2 (name): the text is 36 characters wide, the field holds 30"},
      {false, "1,  ,0,0,0,0,0,0\r\n", "line 2, column 2 (name): required, and empty"},
      {false, "1234,A,0,0,0,0,0,0\r\n",
       "line 2, column 1 (code): the code 1234 is outside 1 to 999"},
      {false, "0,A,0,0,0,0,0,0\r\n", "line 2, column 1 (code): the code 0 is outside"},
      {false, "-1,A,0,0,0,0,0,0\r\n", "line 2, column 1 (code): the code -1 is outside"},
      {false, "1x,A,0,0,0,0,0,0\r\n", "line 2, column 1 (code): «1x» is not a whole number"},
      {false, ",A,0,0,0,0,0,0\r\n", "line 2, column 1 (code): a code is required"},
      {false, "1,A,0,0,1.00001,0,0,0\r\n",
       "line 2, column 5 (base_d): «1.00001» has 5 decimals; the field keeps 4 (--round rounds it "
       "to 1)"},
      {false, "1,A,0,0,\"12,345678\",0,0,0\r\n",
       "«12,345678» has 6 decimals; the field keeps 4 (--round rounds it to 12,3457)"},
      {false, "1,A,0,0,0,0,0,1000\r\n",
       "line 2, column 8 (base_g): «1000» is outside 0 to 999.9999"},
      {false, "1,A,0,0,0,0,0,\"1.234,5\"\r\n", "column 8 (base_g): «1.234,5» is outside"},
      {false, "1,A,0,0,0,0\r\n", "line 2, column 7 (base_f): missing"},
      {false, "1,A,0,0,0,0,0,0,0\r\n", "line 2: 9 columns, the header has 8"},
      {false, "1,A,0,0,0,0,0,0\r\n2,B,0,0,0,0,0,0\r\n0001,C,0,0,0,0,0,0\r\n",
       "line 4, column 1 (code): the same key as an earlier line"},
      {true, "3,1,1r 1a,X,1,0,0,0,0,0,0,0\r\n3,01,1r 2a,Y,2,0,0,0,0,0,0,0\r\n",
       "line 3, columns 1-2 (property, unit): the same key"},
      {true, "3,1500,1r 1a,X,1,0,0,0,0,0,0,0\r\n",
       "line 2, column 2 (unit): the code 1500 is outside"},
      {true, "3,1,1r 1a,X,1,-0.5,0,0,0,0,0,0\r\n", "line 2, column 6 (coef_a): «-0.5» is outside"},
      {true, "3,1,1r 1a,X,1,1000,0,0,0,0,0,0\r\n", "line 2, column 6 (coef_a): «1000» is outside"},
      {true, "3,1,,X,1,0,0,0,0,0,0,0\r\n", "line 2, column 3 (designation): required"},
      {true, "3,1,1r,,1,0,0,0,0,0,0,0\r\n", "line 2, column 4 (owner): required"},
      {true, "3,1,Sobreàtic 1a,X,1,0,0,0,0,0,0,0\r\n",
       "line 2, column 3 (designation): the text is 12 characters"},
      // A file that writes decimals with the comma groups thousands with the point.
      {true, "3;1;1r;X;1;\"12,5\";0;0;0;0;0;0\r\n3;2;2n;Y;1;\"1.000\";0;0;0;0;0;0\r\n",
       "line 3, column 6 (coef_a): «1.000» reads as 1000, since the file writes its decimals with "
       "«,»"},
      {false, "1,\"A\r\n", "line 2, column 2: the quoted field is never closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // A body with ";" is a file separated by ";".
    const char separator = c.body.find(';') != std::string::npos ? ';' : ',';
    const DataFileDictionary d = c.owners ? OwnerDictionary() : PropertyDictionary();
    // The header is written from CsvHeader with CsvLine, so it always matches and only the body is
    // under test. All the problems are joined, so the fragment may come from any of them.
    StagedRows staged = StageCsvText(d, CsvLine(CsvHeader(d), separator) + c.body, separator);
    ASSERT_FALSE(staged.problems.empty());
    std::string all;
    for (const auto& p : staged.problems) all += RowProblemText(Messages(), d, p) + "\n";
    EXPECT_NE(all.find(c.error), std::string::npos) << all;
  }
  // Both readings of "1.000" are fine where the file shows nothing else.
  EXPECT_TRUE(StageCsvText(OwnerDictionary(), ownerHeader + "3,1,1r,X,1,1.000,8.5,0,0,0,0,0\r\n")
                  .problems.empty());
}

// One row says everything wrong with it, several things of one field too:
// a clerk mends the file once.
TEST(Fields, EveryProblemOfEveryFieldOfARowIsSaid) {
  const DataFileDictionary owners = OwnerDictionary();
  const std::vector<std::string> row = {"3",
                                        "1500",
                                        "Sobreàtic 1a",
                                        "Institut d’Estudis € Ibàñez i Associats, S.L.",
                                        "1",
                                        "100",
                                        "0",
                                        "0",
                                        "0",
                                        "0",
                                        "0",
                                        "1000,00005"};
  std::string record;
  std::vector<RowProblem> problems;
  EXPECT_FALSE(RecordFromRow(owners, 7, row, record, problems));
  std::vector<std::string> said;
  said.reserve(problems.size());
  for (const RowProblem& p : problems) said.push_back(RowProblemText(Messages(), owners, p));
  EXPECT_EQ(said, (std::vector<std::string>{
                      "line 7, column 2 (unit): the code 1500 is outside 1 to 999 (the form and "
                      "the report take three digits)",
                      "line 7, column 3 (designation): the text is 12 characters wide, the field "
                      "holds 10",
                      "line 7, column 4 (owner): the characters «’» (U+2019), «€» (U+20AC) have "
                      "no code page 850 byte",
                      "line 7, column 4 (owner): the text is 45 characters wide, the field holds "
                      "30",
                      "line 7, column 12 (coef_g): «1000,00005» has 5 decimals; the field keeps 4 "
                      "(--round rounds it to 1000,0001)",
                      "line 7, column 12 (coef_g): «1000,00005» is outside 0 to 999.9999 (what the "
                      "report prints)",
                  }));
}

// With --round, values past four places are rounded half away from zero
// and counted; the rest of the row is read as ever.
TEST(Fields, RoundingTakesValuesPastFourPlaces) {
  const DataFileDictionary owners = OwnerDictionary();
  // RowReading asks for rounding and counts it. 33,33335 rises to 33.3334, 33.33334 drops to
  // 33.3333 and 0.00005 rises to 0.0001, three values, while 12.5 needs none.
  RowReading reading;
  reading.round = true;
  std::string record;
  std::vector<RowProblem> problems;
  ASSERT_TRUE(RecordFromRow(
      owners, 2,
      {"3", "1", "1r", "X", "1", "33,33335", "33.33334", "0.00005", "12.5", "0", "0", "0"}, record,
      problems, &reading))
      << RowProblemText(Messages(), owners, problems.at(0));
  EXPECT_EQ(reading.rounded, 3u);
  std::vector<std::string> values;
  for (std::size_t f = 5; f < 9; ++f) values.push_back(FieldValueText(owners.fields[f], record));
  EXPECT_EQ(values, (std::vector<std::string>{"33.3334", "33.3333", "0.0001", "12.5"}));
  // Rounding does not bring a value into range.
  EXPECT_FALSE(RecordFromRow(owners, 3,
                             {"3", "1", "1r", "X", "1", "999.99995", "0", "0", "0", "0", "0", "0"},
                             record, problems, &reading));
  // 999.99995 rounds to 1000, above 999.9999, so a range problem is still raised.
  EXPECT_NE(RowProblemText(Messages(), owners, problems.back()).find("is outside"),
            std::string::npos);
}

TEST(Fields, StoredRecordsAreCheckedLikeImportedRows) {
  const DataFileDictionary owners = OwnerDictionary();
  // A valid record built by the importer, then damaged one field at a time on a copy.
  std::string record =
      StageCsvText(owners,
                   "property,unit,designation,owner,nif,coef_a,coef_b,coef_c,coef_d,coef_e,"
                   "coef_f,coef_g\r\n"
                   "3,1,1r,X,1,10,0,0,0,0,0,0\r\n")
          .rows.at(0)
          .record;
  EXPECT_TRUE(CheckStoredRecord(owners, record).empty());
  auto words = [&](const std::string& r) {
    std::string all;
    for (const Message& m : CheckStoredRecord(owners, r)) all += Messages().Text(m) + "\n";
    return all;
  };
  std::string bad = record;
  // Bytes 2 and 3 hold the unit code: first a well-formed code out of range, then a byte that is
  // no packed pair at all.
  bad.replace(2, 2, PackCode(1500, 2));
  EXPECT_EQ(words(bad), "unit: the code 1500 is outside 1 to 999\n");
  bad = record;
  bad[2] = '\x05';
  EXPECT_EQ(words(bad), "unit: the bytes are not a packed code\n");
  bad = record;
  // Four 0xff bytes read little-endian as -1, that is -0.0001, which is below the coefficient
  // range.
  bad.replace(211, 4, std::string("\xff\xff\xff\xff", 4));
  EXPECT_EQ(words(bad), "coef_a: -0.0001 is outside 0 to 999.9999\n");
  bad = record;
  bad.replace(8, 30, std::string(30, ' '));
  EXPECT_EQ(words(bad), "owner: required, and empty\n");
  // Cut at 300 bytes, the record ends before nif at 326, which is reported rather than read past.
  EXPECT_EQ(words(record.substr(0, 300)), "nif: the record is too short for this field\n");
}

TEST(Fields, HeaderMustMatch) {
  const std::string cases[] = {
      "",
      "code,name,base_b,base_c,base_d,base_e,base_f\r\n",
      "code,nom,base_b,base_c,base_d,base_e,base_f,base_g\r\n",
      "1,A,0,0,0,0,0,0\r\n",
  };
  for (const auto& text : cases) {
    StagedRows staged = StageCsvText(PropertyDictionary(), text);
    ASSERT_EQ(staged.problems.size(), 1u) << text;
    const std::string words = RowProblemText(Messages(), PropertyDictionary(), staged.problems[0]);
    EXPECT_EQ(words.rfind("line 1: ", 0), 0u) << words;
    EXPECT_NE(words.find("code,name,base_b"), std::string::npos) << words;
  }
  // Names in another case or with blanks around them are the same header.
  EXPECT_TRUE(
      StageCsvText(PropertyDictionary(), " CODE ,Name,BASE_B,base_c,base_d,base_e,base_f,base_g\n")
          .problems.empty());
}

}  // namespace
}  // namespace vur::vurdata
