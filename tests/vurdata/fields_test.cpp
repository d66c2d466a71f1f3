#include "apps/vurdata/fields.h"

#include <gtest/gtest.h>

#include <limits>

namespace vur::vurdata {
namespace {

TEST(Fields, DecimalsParseToTenThousandths) {
  const struct {
    const char* text;
    std::optional<int32_t> value;
    const char* why;
  } cases[] = {
      {"12.5", 125000, ""},
      {"12,5", 125000, ""},
      {"100", 1000000, ""},
      {" 7 ", 70000, ""},
      {"+3", 30000, ""},
      {"-0.0001", -1, ""},
      {".5", 5000, ""},
      {"", 0, ""},
      {"214748.3647", std::numeric_limits<int32_t>::max(), ""},
      {"-214748.3648", std::numeric_limits<int32_t>::min(), ""},
      {"214748.3648", std::nullopt, "outside"},
      {"99999999999999999999", std::nullopt, "outside"},
      {"1.23456", std::nullopt, "more than 4 decimals"},
      {"1.2.3", std::nullopt, "not a number"},
      {"1 000", std::nullopt, "not a number"},
      {"12a", std::nullopt, "not a number"},
      {".", std::nullopt, "not a number"},
      {"-", std::nullopt, "not a number"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(ParseFixed4(c.text, &why), c.value) << c.text;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
  }
}

TEST(Fields, DecimalsWriteWithTheDigitsNeededAndReadBack) {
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
  }
}

TEST(Fields, CodesPackTwoDigitsAByte) {
  EXPECT_EQ(PackCode(12, 2), "\x80\x8c");
  EXPECT_EQ(PackCode(12, 2) + PackCode(5, 2), "\x80\x8c\x80\x85");
  EXPECT_EQ(PackCode(9999, 2), "\xe3\xe3");
  EXPECT_EQ(UnpackCode("\x80\x8c"), 12);
  EXPECT_EQ(UnpackCode("\xe3\xe3"), 9999);
}

// A record image staged from one CSV row, with the bytes the module reads.
TEST(Fields, RowsLandAtTheModulesOffsets) {
  StagedRows owners = StageCsvRows(
      OwnerDictionary(),
      "property,unit,designation,owner,nif,coef_a,coef_b,coef_c,coef_d,coef_e,coef_f,coef_g\r\n"
      "12,5,Àtic,\"Puig Ferrer, Jordi\",12345678Z,12.5,-1,0,0,0,0,0.0001\r\n");
  ASSERT_EQ(owners.errors, std::vector<std::string>{});
  ASSERT_EQ(owners.rows.size(), 1u);
  const std::string& r = owners.rows[0].record;
  EXPECT_EQ(owners.rows[0].line, 2);
  EXPECT_EQ(r.size(), 400u);
  EXPECT_EQ(r.substr(0, 4), "\x80\x8c\x80\x85");
  EXPECT_EQ(r.substr(8, 30), "Puig Ferrer, Jordi            ");
  EXPECT_EQ(r.substr(38, 10), "\xb7tic      ");
  EXPECT_EQ(r.substr(211, 4), std::string("\x48\xe8\x01\x00", 4));  // 125000
  EXPECT_EQ(r.substr(215, 4), "\xf0\xd8\xff\xff");                  // -10000
  EXPECT_EQ(r.substr(235, 4), std::string("\x01\x00\x00\x00", 4));
  EXPECT_EQ(r.substr(326, 17), "12345678Z        ");

  StagedRows properties = StageCsvRows(PropertyDictionary(),
                                       "code,name,base_b,base_c,base_d,base_e,base_f,base_g\n"
                                       "12,C. de Balmes,2.5,0,0,0,0,100\n");
  ASSERT_EQ(properties.errors, std::vector<std::string>{});
  const std::string& p = properties.rows[0].record;
  EXPECT_EQ(p.substr(0, 2), "\x80\x8c");
  EXPECT_EQ(p.substr(6, 30), "C. de Balmes                  ");
  EXPECT_EQ(p.substr(164, 4), std::string("\xa8\x61\x00\x00", 4));  // 25000
  EXPECT_EQ(p.substr(334, 4), std::string("\x40\x42\x0f\x00", 4));  // 1000000

  // And the values read back as they were given.
  std::vector<std::string> back;
  for (const auto& f : OwnerDictionary().fields) back.push_back(FieldValueText(f, r));
  EXPECT_EQ(back, (std::vector<std::string>{"12", "5", "Àtic", "Puig Ferrer, Jordi", "12345678Z",
                                            "12.5", "-1", "0", "0", "0", "0", "0.0001"}));
}

constexpr const char* kPropertyHeader = "code,name,base_b,base_c,base_d,base_e,base_f,base_g\r\n";
constexpr const char* kOwnerHeader =
    "property,unit,designation,owner,nif,coef_a,coef_b,coef_c,coef_d,coef_e,coef_f,coef_g\r\n";

TEST(Fields, BadRowsAreNamedByLineAndColumn) {
  const struct {
    bool owners;
    std::string body;  // after the header
    std::string error;
  } cases[] = {
      {false, "1,Caf\xe2\x82\xac,0,0,0,0,0,0\r\n", "line 2, column 2 (name): the character \"€\""},
      {false, "1,\xff\xfe,0,0,0,0,0,0\r\n", "line 2, column 2 (name): the text is not valid UTF-8"},
      {false, "1,\"tab\there\",0,0,0,0,0,0\r\n",
       "line 2, column 2 (name): the text holds a control"},
      {false, "1,Comunitat de l'Avinguda Diagonal 455,0,0,0,0,0,0\r\n",
       "line 2, column 2 (name): the text is 36 characters wide, the field holds 30"},
      {false, "10000,A,0,0,0,0,0,0\r\n",
       "line 2, column 1 (code): the code 10000 is outside 0 to 9999"},
      {false, "-1,A,0,0,0,0,0,0\r\n", "line 2, column 1 (code): the code -1 is outside"},
      {false, "1x,A,0,0,0,0,0,0\r\n", "line 2, column 1 (code): \"1x\" is not a whole number"},
      {false, ",A,0,0,0,0,0,0\r\n", "line 2, column 1 (code): a code is required"},
      {false, "1,A,0,0,1.00001,0,0,0\r\n",
       "line 2, column 5 (base_d): \"1.00001\" has more than 4"},
      {false, "1,A,0,0,0,0,0,300000\r\n", "line 2, column 8 (base_g): \"300000\" is outside"},
      {false, "1,A,0,0,0,0\r\n", "line 2, column 7 (base_f): missing"},
      {false, "1,A,0,0,0,0,0,0,0\r\n", "line 2: 9 columns, the header has 8"},
      {false, "1,A,0,0,0,0,0,0\r\n2,B,0,0,0,0,0,0\r\n0001,C,0,0,0,0,0,0\r\n",
       "line 4, column 1 (code): the same key as line 2"},
      {true, "3,1,1r 1a,X,1,0,0,0,0,0,0,0\r\n3,01,1r 2a,Y,2,0,0,0,0,0,0,0\r\n",
       "line 3, columns 1-2 (property, unit): the same key as line 2"},
      {true, "3,10000,1r 1a,X,1,0,0,0,0,0,0,0\r\n", "line 2, column 2 (unit): the code 10000"},
      {true, "3,1,Sobreàtic 1a,X,1,0,0,0,0,0,0,0\r\n",
       "line 2, column 3 (designation): the text is 12 characters"},
      {false, "1,\"A\r\n", "line 2, column 2: the quoted field is never closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string text = (c.owners ? kOwnerHeader : kPropertyHeader) + c.body;
    StagedRows staged = StageCsvRows(c.owners ? OwnerDictionary() : PropertyDictionary(), text);
    ASSERT_FALSE(staged.errors.empty());
    bool found = false;
    for (const auto& e : staged.errors) found = found || e.find(c.error) != std::string::npos;
    EXPECT_TRUE(found) << staged.errors[0];
  }
}

TEST(Fields, HeaderMustMatch) {
  const std::string cases[] = {
      "",
      "code,name,base_b,base_c,base_d,base_e,base_f\r\n",
      "code,nom,base_b,base_c,base_d,base_e,base_f,base_g\r\n",
      "1,A,0,0,0,0,0,0\r\n",
  };
  for (const auto& text : cases) {
    StagedRows staged = StageCsvRows(PropertyDictionary(), text);
    ASSERT_EQ(staged.errors.size(), 1u) << text;
    EXPECT_EQ(staged.errors[0].rfind("line 1: ", 0), 0u) << staged.errors[0];
    EXPECT_NE(staged.errors[0].find("code,name,base_b"), std::string::npos);
  }
  // Names in another case or with blanks around them are the same header.
  EXPECT_TRUE(
      StageCsvRows(PropertyDictionary(), " CODE ,Name,BASE_B,base_c,base_d,base_e,base_f,base_g\n")
          .errors.empty());
}

}  // namespace
}  // namespace vur::vurdata
