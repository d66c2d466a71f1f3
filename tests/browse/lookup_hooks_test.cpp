// The module's lookup hooks, and F4 of the selection form reaching the
// browse and bringing the chosen property's code back into the field.
#include "report/lookup_hooks.h"

#include <gtest/gtest.h>

#include "forms/form_driver.h"
#include "forms/form_loader.h"
#include "tests/browse/browse_rig.h"

namespace vur {
namespace {

using browse_test::BrowseRig;

void PutProperty(ModuleFiles& files, int code, const std::string& name) {
  const std::string packed = browse_test::PackedCode(code);
  std::copy(packed.begin(), packed.end(), files.PropertyRecord.begin());
  std::string field = name;
  field.resize(30, ' ');
  std::copy(field.begin(), field.end(), files.PropertyRecord.begin() + 6);
}

TEST(LookupHooks, ThePropertyLookupShowsAndTakesOverTheLastThreeDigitsOfTheCode) {
  struct Case {
    int code;
    std::string name;
    int16_t lookup;
    std::string line;
    std::string field;  // the field's value after the take-over
  };
  const std::vector<Case> cases = {
      {12, "CAN FELIU", 1, "012  CAN FELIU" + std::string(21, ' '), "012"},
      {1234, "TORRE", 1, "234  TORRE" + std::string(25, ' '), "234"},
      {12, "CAN FELIU", 2, "", "999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    BrowseRig rig("hooks");
    FormField& field = rig.forms.tables.Field(1, 1);
    field.length = 3;
    field.check = 1;
    field.value = "999";
    PutProperty(rig.files, c.code, c.name);
    EXPECT_EQ(LookupLineText(rig.files, c.lookup), c.line);
    LookupTakeOver(rig.forms, rig.files, c.lookup, 1, 1);
    EXPECT_EQ(field.value, c.field);
  }
  const LookupStart start = LookupStartKey(1);
  EXPECT_EQ(start.result, 0);
  EXPECT_EQ(start.startKey, "");
  EXPECT_EQ(start.prefix, "");
}

// The module's own form: page 1 in a window at row 10, its two code fields
// on window rows 2 and 4 (starting as 1 and 999), both with lookup 1 (14
// lines a page).
TEST(LookupHooks, F4OnTheSelectionFormPutsTheChosenPropertyIntoTheField) {
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;  // typed on the form and in the lookup
    std::vector<KeyCode> tail;  // typed once the field waits again
    std::string first, last;    // the two fields afterwards
    KeyCode leftWith;
    int beeps;
    int16_t rowAfterLookup;  // screen row of the cursor after the lookup
  };
  const KeyCode f4 = key::kF4, down = key::kDown, enter = key::kEnter, esc = key::kEsc;
  const std::vector<Case> cases = {
      // The cursor moves on to the second field; Esc twice leaves the page.
      {"chosen on the first field", {f4, down, down, enter}, {esc, esc}, "003", "999", esc, 0, 14},
      // The last field of a page without continuation: the page is left with Enter.
      {"chosen on the last field", {down, f4, key::kPgDn, enter}, {}, "1  ", "015", enter, 0, 0},
      // A beep, and the field is edited again with the 7 still after the 1.
      {"nothing chosen keeps the typed text",
       {'7', f4, esc},
       {enter, esc, esc},
       "17 ",
       "999",
       esc,
       1,
       12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrowseRig rig("driver");
    const FormLoadResult loaded = ReadFormFile(
        std::string(VUR_SOURCE_DIR) + "/resources/FORMS/QUOTAREP.VFR", rig.forms.tables, {});
    ASSERT_TRUE(loaded.ok());
    rig.platform.insertMode = false;  // typing overwrites
    ASSERT_EQ(rig.OpenPropertyFile(), 0);
    rig.InsertNumbered(30);
    for (KeyCode k : c.keys) rig.console.PushKey(k);
    int16_t row = 0;
    if (c.rowAfterLookup != 0) {
      rig.AtNextKey([&] { row = rig.console.CursorRow(); });
    }
    for (KeyCode k : c.tail) rig.console.PushKey(k);
    const KeyCode key = RunForm(rig.forms, 1);

    EXPECT_EQ(key, c.leftWith);
    EXPECT_EQ(rig.forms.tables.Field(1, 1).value, c.first);
    EXPECT_EQ(rig.forms.tables.Field(1, 2).value, c.last);
    EXPECT_EQ(rig.console.Beeps(), c.beeps);
    EXPECT_EQ(row, c.rowAfterLookup);
    EXPECT_FALSE(rig.console.Starved());
  }
}

}  // namespace
}  // namespace vur
