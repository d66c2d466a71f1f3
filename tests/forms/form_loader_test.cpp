/*
 * Tests the form reader: ReadFormText parses comma-separated form text into FormTables through a
 * translate callback, ReadFormFile finds the module's form file under the session's root folder,
 * and FormErrorMessage turns a FormLoadResult into a message in the session's language. The shared
 * kForm text holds a page count and maximum field count, two pages with their field lines, then a
 * lookup count and two lookups, with apostrophe comment lines between steps and quoted values that
 * keep their commas. Its last line follows the final lookup and must never be reached. Failure
 * cases check the error kind, the line and page reported, and that the tables are left empty.
 */
#include "forms/form_loader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "forms_rig.h"

namespace vur {
namespace {

using testing::TempFolder;
using testing::TestSession;

// Two pages and two lookups, with comments before every step and a quoted key list.
constexpr std::string_view kForm =
    "' a selection form\r\n"
    "   ' indented comment\r\n"
    "2,3\r\n"
    "' page 1\r\n"
    "\"1b,d,4800\",2,0,10,21,16,60\r\n"
    "2,3,\"From: \",3,0,0,0,1,1,\r\n"
    "4,3,To:,2,0,5,8,1,0,\r\n"
    "' page 2, no window\r\n"
    "1b,1,0,0,0,0,0\r\n"
    "1,1,\"OK, then? \",1,0,3,0,0,0,\"|S,Yes|N,No\"\r\n"
    "' lookups\r\n"
    "2\r\n"
    "511,0,5,22,20,59,0,COD__NAME,0\r\n"
    "' second\r\n"
    "513,1,1,1,9,9,2,\"A,B\",1\r\n"
    "this line is never read\r\n";

// The translate lambda records each string it is asked for and wraps it in angle brackets, so the
// expectations show both which values went through translation and in what order.
TEST(FormLoader, ReadsEveryStepPastComments) {
  FormTables t;
  std::vector<std::string> translated;
  const TranslateFunction translate = [&](std::string_view s) {
    translated.emplace_back(s);
    return "<" + std::string(s) + ">";
  };
  ASSERT_TRUE(ReadFormText(kForm, t, translate).ok());
  EXPECT_EQ(t.PageCount, 2);
  EXPECT_EQ(t.MaxFields, 3);
  EXPECT_EQ(t.LookupCount, 2);

  const FormPage& p1 = t.Page(1);
  // The page line starts with a quoted key list; its three entries become the page's exit keys in
  // order.
  EXPECT_EQ(p1.exitKeys, (ExitKeyList{key::kEsc, key::kEnter, key::kUp}));
  EXPECT_EQ(p1.fieldCount, 2);
  EXPECT_EQ(p1.continuation, 0);
  // The last four values of the page line, 10,21,16,60, give top, left, bottom and right in that
  // order.
  EXPECT_EQ((std::array{p1.top, p1.left, p1.bottom, p1.right}),
            (std::array<int16_t, 4>{10, 21, 16, 60}));
  // Page 2's key list is unquoted and holds one key, and its all-zero corners are the page without
  // a window.
  EXPECT_EQ(t.Page(2).exitKeys, ExitKeyList{key::kEsc});
  EXPECT_EQ(t.Page(2).top, 0);

  // Field values are positional: row 4, column 3, label To:, length 2, then trailing width, flags
  // and check from the 6th to the 8th values; nothing follows the final comma, so options stay
  // empty.
  const FormField& to = t.Field(1, 2);
  EXPECT_EQ(to.row, 4);
  EXPECT_EQ(to.column, 3);
  EXPECT_EQ(to.label, "<To:>");
  EXPECT_EQ(to.length, 2);
  EXPECT_EQ(to.trailingWidth, 5);
  EXPECT_EQ(to.flags, 8);
  EXPECT_EQ(to.check, 1);
  EXPECT_EQ(to.options, "");
  // The quoted label keeps its inner comma and trailing space, and the quoted option list reaches
  // translate whole.
  EXPECT_EQ(t.Field(2, 1).label, "<OK, then? >");
  EXPECT_EQ(t.Field(2, 1).options, "<|S,Yes|N,No>");
  // Entries past a page's field count stay empty.
  EXPECT_EQ(t.Field(2, 3).length, 0);
  EXPECT_EQ(t.Field(2, 3).label, "");

  // A lookup line gives the data file first, the window from the 3rd to 6th values, the filter
  // page 7th, the heading 8th and the nested lookup last.
  const LookupDef& l1 = t.Lookup(1);
  EXPECT_EQ(l1.dataFile, 511);
  EXPECT_EQ(l1.top, 5);
  EXPECT_EQ(l1.right, 59);
  EXPECT_EQ(l1.heading, "<COD__NAME>");
  EXPECT_EQ(t.Lookup(2).filterPage, 2);
  EXPECT_EQ(t.Lookup(2).heading, "<A,B>");
  EXPECT_EQ(t.Lookup(2).nestedLookup, 1);

  // Labels, option lists and headings are translated; key lists are not.
  EXPECT_EQ(translated, (std::vector<std::string>{"From: ", "To:", "OK, then? ", "|S,Yes|N,No",
                                                  "COD__NAME", "A,B"}));
}

// With an empty translate function text stays as read. Starting values are fitted to the field
// length: the length-2 field keeps the first two characters of a longer value, and shorter values
// are padded with spaces, as in the length-3 and length-1 fields.
TEST(FormLoader, StartingValuesFitTheFieldLengths) {
  FormTables t;
  ASSERT_TRUE(ReadFormText(kForm, t, {}).ok());
  EXPECT_EQ(t.Field(1, 1).value, "1  ");
  EXPECT_EQ(t.Field(1, 2).value, "99");  // length 2 holds 99 of "999"
  EXPECT_EQ(t.Field(2, 1).value, " ");
}

// A value that does not parse as a number becomes 0 rather than an error: continuation abc reads
// as 0, column " 2 " reads as 2 with its spaces dropped, and check 7x reads as 0, not 7.
TEST(FormLoader, NumbersThatAreNotNumbersReadAsZero) {
  FormTables t;
  ASSERT_TRUE(
      ReadFormText("1,2\r\nx,1,abc,0,0,0,0\r\n1, 2 ,L,4,0,0,-0,7x,0,\r\n0\r\n", t, {}).ok());
  EXPECT_EQ(t.Page(1).continuation, 0);
  EXPECT_EQ(t.Field(1, 1).column, 2);
  EXPECT_EQ(t.Field(1, 1).check, 0);
  EXPECT_EQ(t.LookupCount, 0);
}

TEST(FormLoader, StopsAfterTheLastLookup) {
  // With no lookups nothing after the count is read, whatever it holds.
  FormTables t;
  EXPECT_TRUE(ReadFormText("1,1\r\n1b,0,0,0,0,0,0\r\n0\r\n\"unclosed,,,\r\n", t, {}).ok());
  // LF-only line ends and a file ending without a line end read the same.
  EXPECT_TRUE(ReadFormText("1,1\n1b,0,0,0,0,0,0\n1\n511,0,5,5,9,9,0,H,0", t, {}).ok());
  // No translate function was given, so the unquoted heading comes back as written.
  EXPECT_EQ(t.Lookup(1).heading, "H");
  // Ctrl+Z ends the file.
  EXPECT_EQ(ReadFormText("1,1\r\n1b,0,0,0,0,0,0\r\n\x1a"
                         "0\r\n",
                         t, {})
                .error,
            FormLoadError::kMissingValue);
}

TEST(FormLoader, MalformedFilesAreReportedAndLeaveNoTables) {
  struct Case {
    const char* name;
    std::string_view text;
    FormLoadError error;
    int32_t line;
    int16_t page;
  } cases[] = {
      {"empty", "", FormLoadError::kMissingValue, 1, 0},
      {"only comments", "' nothing\r\n' more\r\n", FormLoadError::kMissingValue, 3, 0},
      {"zero pages", "0,1\r\n0\r\n", FormLoadError::kValueOutOfRange, 1, 0},
      {"huge page count", "30000,1\r\n", FormLoadError::kValueOutOfRange, 1, 0},
      {"beyond 16 bits", "1,99999\r\n", FormLoadError::kValueOutOfRange, 1, 0},
      {"more fields than the maximum", "1,1\r\n1b,2,0,0,0,0,0\r\n", FormLoadError::kTooManyFields,
       2, 1},
      {"page cut short", "1,1\r\n1b,1,0,0,0,0,0\r\n1,1,L,3\r\n", FormLoadError::kMissingValue, 4,
       1},
      {"no lookup count", "1,1\r\n1b,0,0,0,0,0,0\r\n", FormLoadError::kMissingValue, 3, 0},
      {"lookup cut short", "1,1\r\n1b,0,0,0,0,0,0\r\n2\r\n511,0,5,5,9,9,0,H,0\r\n",
       FormLoadError::kMissingValue, 5, 0},
      {"negative length", "1,1\r\n1b,1,0,0,0,0,0\r\n1,1,L,-3,0,0,0,0,0,\r\n0\r\n",
       FormLoadError::kValueOutOfRange, 3, 1},
      {"absurd length", "1,1\r\n1b,1,0,0,0,0,0\r\n1,1,L,30000,0,0,0,0,0,\r\n0\r\n",
       FormLoadError::kValueOutOfRange, 3, 1},
      {"window upside down", "1,1\r\n1b,0,0,9,5,3,60\r\n0\r\n", FormLoadError::kValueOutOfRange, 2,
       1},
      {"continuation past the last page", "1,1\r\n1b,0,2,0,0,0,0\r\n0\r\n",
       FormLoadError::kBadReference, 0, 1},
      {"lookup that is not there",
       "1,1\r\n1b,1,0,0,0,0,0\r\n1,1,L,3,0,0,0,0,2,\r\n1\r\n"
       "511,0,5,5,9,9,0,H,0\r\n",
       FormLoadError::kBadReference, 0, 1},
      {"filter page that is not there", "1,1\r\n1b,0,0,0,0,0,0\r\n1\r\n511,0,5,5,9,9,4,H,0\r\n",
       FormLoadError::kBadReference, 0, 0},
      {"continuations in a circle", "2,1\r\n1b,0,2,0,0,0,0\r\n1b,0,1,0,0,0,0\r\n0\r\n",
       FormLoadError::kContinuationLoop, 0, 1},
      {"page continuing itself", "1,1\r\n1b,0,1,0,0,0,0\r\n0\r\n", FormLoadError::kContinuationLoop,
       0, 1},
  };
  // Every case reads into fresh tables, and any failure must leave PageCount at 0 and fields
  // empty, so a partial read never leaves half-filled tables.
  for (const Case& c : cases) {
    FormTables t;
    const FormLoadResult r = ReadFormText(c.text, t, {});
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(r.line, c.line) << c.name;
    EXPECT_EQ(r.page, c.page) << c.name;
    EXPECT_EQ(t.PageCount, 0) << c.name;
    EXPECT_TRUE(t.fields.empty()) << c.name;
    // Out-of-range access after a failure stays harmless.
    EXPECT_EQ(t.Field(1, 1).length, 0) << c.name;
  }
}

// With no file present the error names the expected path: the root folder, FORMS, and the module
// name with .VFR. The file is then written in lower case and still found.
TEST(FormLoader, ReadsTheModuleFileUnderTheRootFolder) {
  TempFolder root("loader_file");
  Session session = TestSession();
  session.RootFolder = root.Suite();
  FormTables t;
  // Missing: reported, with the file named.
  FormLoadResult r = ReadFormFile(FormFilePath(session), t, {});
  EXPECT_EQ(r.error, FormLoadError::kCannotOpen);
  EXPECT_EQ(r.file, root.Suite() + "FORMS\\QUOTAREP.VFR");

  std::filesystem::create_directories(root.path / "forms");
  std::ofstream(root.path / "forms" / "quotarep.vfr", std::ios::binary) << kForm;
  r = ReadFormFile(FormFilePath(session), t, {});
  EXPECT_TRUE(r.ok());
  // No translate function was given, so the label is read untranslated.
  EXPECT_EQ(t.Field(1, 1).label, "From: ");
}

// Each message holds the file path with backslashes turned into slashes and the drive dropped,
// then the error text, the page and the line in brackets; ENG expects exactly the CAT text.
TEST(FormLoader, ErrorMessagesInTheSessionsLanguage) {
  FormLoadResult r;
  r.error = FormLoadError::kTooManyFields;
  // Named in the message as the system names it: "/", no drive.
  r.file = "C:\\VUR\\FORMS\\QUOTAREP.VFR";
  r.line = 7;
  r.page = 2;
  struct Case {
    const char* language;
    const char* message;
  } cases[] = {
      {"CAT",
       "ERROR EN EL FORMULARI /VUR/FORMS/QUOTAREP.VFR: LA P\xb7GINA T\x90 M\x90S CAMPS "
       "DELS PERMESOS (P\xb7GINA 2) (L\xd6NIA 7)"},
      {"SPA",
       "ERROR EN EL FORMULARIO /VUR/FORMS/QUOTAREP.VFR: LA P\xb5GINA TIENE M\xb5S "
       "CAMPOS DE LOS PERMITIDOS (P\xb5GINA 2) (L\xd6NEA 7)"},
      {"GLG",
       "ERRO NO FORMULARIO /VUR/FORMS/QUOTAREP.VFR: A P\xb5XINA TEN M\xb5IS CAMPOS "
       "DOS PERMITIDOS (P\xb5XINA 2) (LI\xa5"
       "A 7)"},
      {"OCI",
       "ERROR EN ETH FORMULARI /VUR/FORMS/QUOTAREP.VFR: ERA P\xb7GINA A M\xd4S CAMPS "
       "QUE NON SE PERMET (P\xb7GINA 2) (LINHA 7)"},
      {"ENG",
       "ERROR EN EL FORMULARI /VUR/FORMS/QUOTAREP.VFR: LA P\xb7GINA T\x90 M\x90S CAMPS "
       "DELS PERMESOS (P\xb7GINA 2) (L\xd6NIA 7)"},
  };
  for (const Case& c : cases) {
    Session s = TestSession();
    s.SetLanguage(c.language);
    EXPECT_EQ(FormErrorMessage(r, s), c.message) << c.language;
  }
  Session s = TestSession();
  // A result with no error gives an empty message, and kCannotOpen has no page or line part.
  r = {};
  EXPECT_EQ(FormErrorMessage(r, s), "");
  r.error = FormLoadError::kCannotOpen;
  r.file = "\\NOWHERE\\FORMS\\X.VFR";
  s.SetLanguage("SPA");
  EXPECT_EQ(FormErrorMessage(r, s), "NO SE PUEDE ABRIR EL FORMULARIO /NOWHERE/FORMS/X.VFR");
}

}  // namespace
}  // namespace vur
