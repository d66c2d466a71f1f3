/*
 * Checks how a form page is put on the screen. The tests cover the centred title, labels and
 * values in their colours, choice fields showing descriptions, and CheckField storing only
 * accepted input. They also check which characters IsNumericText accepts for a set of options. The
 * page text kPage is loaded into a forms rig that records the screen, so each test reads back
 * cells, text and attributes.
 */
#include "forms/form_display.h"

#include <gtest/gtest.h>

#include "forms_rig.h"

namespace vur {
namespace {

// One page drawn straight on the screen: a numeric field, a masked one, a
// choice, a value over three lines.
constexpr std::string_view kPage =
    "1,4\r\n"
    "1b,4,0,0,0,0,0\r\n"
    "3,2,Code:,4,0,0,0,1,0,\r\n"
    "5,2,Pwd:,6,0,0,2,0,0,\r\n"
    "7,2,Ok? ,1,0,3,0,0,0,\"|S,Yes|N,No|XX,Long\"\r\n"
    "9,2,Notes:,12,4,0,0,0,0,\r\n"
    "0\r\n";

// Each test starts from kPage freshly loaded. Field(f) is field f of page 1.
struct FormDisplay : ::testing::Test {
  FormDisplay() { rig.Load(kPage); }
  FormField& Field(int16_t f) { return rig.forms.tables.Field(1, f); }
  testing::FormsRig rig;
};

// An 11-character title starts at column 36, a 13-character title at 34, and a 12-character title
// at 35. The cell before the title stays blank, and the title is drawn with attribute 0x70.
TEST_F(FormDisplay, TitleIsCentredWithHalvesToEven) {
  struct Case {
    std::string title;
    int16_t column;
  } cases[] = {{std::string(11, 'T'), 36}, {std::string(13, 'T'), 34}, {std::string(12, 'T'), 35}};
  for (const Case& c : cases) {
    rig.console.Clear();
    rig.session.MenuTitle = c.title;
    DrawPage(rig.forms, 1);
    EXPECT_EQ(rig.console.Text(1, c.column, int16_t(c.title.size())), c.title) << c.title.size();
    EXPECT_EQ(rig.console.ReadCell(1, int16_t(c.column - 1)).character, ' ') << c.title.size();
    EXPECT_EQ(rig.console.ReadCell(1, c.column).attribute, 0x70) << "reverse";
  }
}

// Labels use attribute 0x07 and values 0x0F. The masked field shows blanks only, and the choice
// field shows "No" for code "N". The 12-character value is split into four characters per row over
// rows 9 to 11.
TEST_F(FormDisplay, LabelsInNormalValuesInHighlight) {
  StoreFieldValue(Field(1), "12");
  StoreFieldValue(Field(2), "secret");
  StoreFieldValue(Field(3), "N");
  StoreFieldValue(Field(4), "abcdefghijkl");
  DrawPage(rig.forms, 1);
  EXPECT_EQ(rig.console.Text(3, 2, 9), "Code:12  ");
  EXPECT_EQ(rig.console.ReadCell(3, 2).attribute, 0x07);
  EXPECT_EQ(rig.console.ReadCell(3, 7).attribute, 0x0F);
  EXPECT_EQ(rig.console.Text(5, 2, 12), "Pwd:        ");  // never shown
  EXPECT_EQ(rig.console.Text(7, 2, 9), "Ok? No   ");
  EXPECT_EQ(rig.console.Text(9, 8, 4), "abcd");
  EXPECT_EQ(rig.console.Text(10, 8, 4), "efgh");
  EXPECT_EQ(rig.console.Text(11, 8, 4), "ijkl");
}

// The value must equal a code exactly. " " and "X" match none, and "XX" is wider than the
// one-character field, so the dots stay untouched.
TEST_F(FormDisplay, ChoiceShowsTheDescriptionOfTheExactCode) {
  struct Case {
    const char* value;
    const char* shown;  // 1 + trailing width 3 bytes, or untouched dots
  } cases[] = {
      {"S", "Yes "}, {"N", "No  "}, {" ", "...."}, {"X", "...."},  // "XX" is longer than the field
  };
  for (const Case& c : cases) {
    rig.console.SetCursor(7, 6);
    rig.console.Write("....");
    Field(3).value = c.value;
    ShowField(rig.forms, 1, 3);
    EXPECT_EQ(rig.console.Text(7, 6, 4), c.shown) << c.value;
  }
  // A long description is cut at length + trailing width.
  Field(3).options = "|S,Certainly";
  Field(3).value = "S";
  ShowField(rig.forms, 1, 3);
  EXPECT_EQ(rig.console.Text(7, 6, 5), "Cert ");
}

// An accepted value is stored padded or cut to the field width of 4, so "123456" becomes "1234". A
// refused value leaves the stored blanks. Field 2 has no check, so it accepts anything.
TEST_F(FormDisplay, CheckFieldStoresOnlyWhatPasses) {
  struct Case {
    int16_t field;
    const char* typed;
    bool accepted;
    const char* stored;
  } cases[] = {
      {1, "12 3", true, "12 3"},   {1, "", true, "    "},      {1, "12a", false, "    "},
      {1, "-5", false, "    "},    {1, "1.5", false, "    "},  {1, "+", false, "    "},
      {1, "123456", true, "1234"}, {2, "x y", true, "x y   "},  // no check: anything goes
  };
  for (const Case& c : cases) {
    // Clears the field first, so a refused case can be told apart from the case before it.
    StoreFieldValue(Field(c.field), "");
    EXPECT_EQ(CheckField(rig.forms, 1, c.typed, c.field, key::kEnter), c.accepted) << c.typed;
    EXPECT_EQ(Field(c.field).value, c.stored) << c.typed;
  }
  // Stored values are shown at once, except behind the mask.
  EXPECT_EQ(rig.console.Text(3, 7, 4), "1234");
  EXPECT_EQ(rig.console.Text(5, 6, 6), "      ");
}

// Digits and blanks always pass, so empty text passes too. Points and signs pass only when listed
// in the options: at most one point, and one sign ahead of any digit or point. "1-", "--1" and
// ".-5" fail.
TEST(IsNumericText, SignsPointsAndBlanks) {
  struct Case {
    const char* text;
    const char* options;
    bool numeric;
  } cases[] = {
      {"12 34", "", true},  {"", "", true},         {"   ", "", true},    {"12a", "", false},
      {"-5", "", false},    {"1.5", "", false},     {"+", "", false},     {"-1.5", ".-", true},
      {"+1.5", ".+", true}, {"1.5.2", ".-", false}, {"1-", ".-", false},  {"x-", ".-", false},
      {"--1", "-", false},  {".5", ".", true},      {".-5", ".-", false}, {" - 1", "-", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsNumericText(c.text, c.options), c.numeric) << c.text << " / " << c.options;
}

}  // namespace
}  // namespace vur
