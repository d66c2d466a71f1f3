/*
 * Tests two layers: FieldReader, which splits a byte buffer into fields ended by a comma, a line
 * end or the end of the file, honouring quotes, and TranslateText, which uses such fields to look
 * a text up in the module's catalogue LOCALE/<module>.LNG under the session's root folder.
 * Catalogue entries are read as groups of four fields: the key, then the texts for GLG, OCI and
 * SPA. Any other language code gets the key back unchanged. The fixture shares one Session and one
 * Catalogue across the Translate calls of a test, so what the catalogue remembers, such as
 * CatalogueName, carries from call to call.
 */
#include "core/catalogue.h"

#include <gtest/gtest.h>

#include "core/field_reader.h"
#include "tests/support/temp_folder.h"

namespace vur {
namespace {

TEST(FieldReaderTest, FieldRules) {
  struct Expect {
    std::string text;
    // The reason the field stopped: a comma, a line end (CR LF, a lone LF or a lone CR), or the
    // end of the input, which a Ctrl+Z byte also forces.
    FieldEnd end;
  };
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Expect> fields;
  } cases[] = {
      {"commas and CR LF",
       "a,b\r\nc",
       {{"a", FieldEnd::Comma}, {"b", FieldEnd::LineEnd}, {"c", FieldEnd::EndOfFile}}},
      {"blanks before skipped, after kept",
       "  a  ,b ",
       {{"a  ", FieldEnd::Comma}, {"b ", FieldEnd::EndOfFile}}},
      {"quoted holds commas, blanks and line ends",
       "\" a,b\r\n\",c",
       {{" a,b\r\n", FieldEnd::Comma}, {"c", FieldEnd::EndOfFile}}},
      {"text after a closing quote is passed over",
       "\"a\" x,b",
       {{"a", FieldEnd::Comma}, {"b", FieldEnd::EndOfFile}}},
      {"tabs dropped from unquoted fields",
       "a\tb,c",
       {{"ab", FieldEnd::Comma}, {"c", FieldEnd::EndOfFile}}},
      {"an LF alone ends a line, as a Linux editor writes it",
       "a\nb\r\nc,\"d\"\ne",
       {{"a", FieldEnd::LineEnd},
        {"b", FieldEnd::LineEnd},
        {"c", FieldEnd::Comma},
        {"d", FieldEnd::LineEnd},
        {"e", FieldEnd::EndOfFile}}},
      {"empty fields",
       ",\r\n,",
       {{"", FieldEnd::Comma},
        {"", FieldEnd::LineEnd},
        {"", FieldEnd::Comma},
        {"", FieldEnd::EndOfFile}}},
      {"Ctrl+Z ends the file", "a,b\x1a,c", {{"a", FieldEnd::Comma}, {"b", FieldEnd::EndOfFile}}},
      {"Ctrl+Z ends an open quote", "\"ab\x1a\"", {{"ab", FieldEnd::EndOfFile}}},
      {"unclosed quote runs to the end", "\"ab,c", {{"ab,c", FieldEnd::EndOfFile}}},
      {"a lone CR ends a line", "a\rb", {{"a", FieldEnd::LineEnd}, {"b", FieldEnd::EndOfFile}}},
  };
  for (const Case& c : cases) {
    FieldReader reader(c.bytes);
    for (const Expect& e : c.fields) {
      Field f = reader.ReadField();
      EXPECT_EQ(f.text, e.text) << c.what;
      EXPECT_EQ(f.end, e.end) << c.what << " / " << e.text;
    }
    // Also holds after a Ctrl+Z: in "a,b\x1a,c" the ",c" after it is never returned, yet the
    // reader counts as finished.
    EXPECT_TRUE(reader.AtEnd()) << c.what;
  }
}

// ReadLine returns a whole line without its line end and does not split at commas; Position and
// SetPosition let a caller read a line, look at it, then go back and read the same line as fields.
TEST(FieldReaderTest, LinesAndPositionsForGoingBack) {
  FieldReader reader("' note\n  'more\r\n3,4\r\n");
  EXPECT_EQ(reader.ReadLine(), "' note");
  // Taken after ReadLine, so it is the start of the following line; the second assignment keeps
  // the start of "3,4".
  std::size_t lineStart = reader.Position();
  EXPECT_EQ(reader.ReadLine(), "  'more");
  lineStart = reader.Position();
  EXPECT_EQ(reader.ReadLine(), "3,4");
  EXPECT_TRUE(reader.AtEnd());
  // Going back works even after the reader reached its end, and "3,4" then reads as two fields.
  reader.SetPosition(lineStart);
  EXPECT_EQ(reader.ReadField().text, "3");
  EXPECT_EQ(reader.ReadField().text, "4");
  EXPECT_TRUE(reader.AtEnd());
  // Reading past the end does not fail; it returns a field marked EndOfFile.
  EXPECT_EQ(reader.ReadField().end, FieldEnd::EndOfFile);
}

class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.RootFolder = dir_.Suite();
    session_.ModuleName = "QUOTAREP";
  }
  // Sets the language before each lookup, so a test can switch languages between calls while using
  // the same catalogue_.
  std::string Translate(const std::string& language, std::string_view text) {
    session_.SetLanguage(language);
    return TranslateText(catalogue_, session_, text);
  }
  testing::TempFolder dir_;
  Session session_;
  Catalogue catalogue_;
};

TEST_F(CatalogueTest, PicksTheFieldOfTheLanguage) {
  // The cases below take field 2 for GLG, 3 for OCI and 4 for SPA, after the key in field 1.
  dir_.Write("LOCALE/QUOTAREP.LNG",
             "P\xb7GINA ,P\xb5XINA ,PAGINA ,P\xb5GINA \r\n"
             "FINCA ,FINCA ,FINCA ,FINCA_ES\r\n"
             "\" TOTALS\",\" TOTAIS, G\",\" TOTAUS\",\" TOTALES\"\r\n"
             "BASES,BASES GL,BASES OC,\r\n"
             "FINCA ,SECOND,SECOND,SECOND\r\n"
             "  N.I.F.\t,NIF GL,NIF OC,NIF\r\n");
  struct Case {
    const char* language;
    const char* text;
    const char* expected;
  } cases[] = {
      {"SPA", "P\xb7GINA ", "P\xb5GINA "},
      {"GLG", "P\xb7GINA ", "P\xb5XINA "},
      {"OCI", "P\xb7GINA ", "PAGINA "},
      {"SPA", "FINCA ", "FINCA_ES"},  // the first entry wins
      {"SPA", "FINCA", "FINCA"},      // trailing blanks count
      {"SPA", "finca ", "finca "},    // so does case
      {"GLG", " TOTALS", " TOTAIS, G"},
      {"SPA", "BASES", ""},  // an empty translation is used as it is
      {"OCI", "BASES", "BASES OC"},
      {"SPA", "N.I.F.", "NIF"},  // blanks before, tab dropped
      {"SPA", "COPROPIETARI", "COPROPIETARI"},
      {"ENG", "FINCA ", "FINCA "},  // other codes, blanks included, stay Catalan
      {"   ", "FINCA ", "FINCA "},
      {"spa", "FINCA ", "FINCA "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Translate(c.language, c.text), c.expected) << c.language << " " << c.text;
  EXPECT_EQ(catalogue_.CatalogueName, "QUOTAREP");
}

// A catalogue edited on Linux: UTF-8, LF lines. Its texts come out in code
// page 850, the same as from the suite's own file.
TEST_F(CatalogueTest, AUtf8CatalogueWithLfLinesReadsAsTheSuitesOwn) {
  // The file is UTF-8 with LF endings, while the keys below are passed as code page 850 bytes, so
  // a key matches only because the file is converted when it is read.
  dir_.Write("LOCALE/QUOTAREP.LNG",
             "PÀGINA ,PÁXINA ,PAGINA ,PÁGINA \n"
             "COPROPIETARI,COPROPIETARIO,COPROPIETARI,COPROPIETARIO €\n");
  EXPECT_EQ(Translate("SPA", "P\xb7GINA "), "P\xb5GINA ");
  EXPECT_EQ(Translate("GLG", "P\xb7GINA "), "P\xb5XINA ");
  // A character the code page lacks shows as "?".
  EXPECT_EQ(Translate("SPA", "COPROPIETARI"), "COPROPIETARIO ?");
}

// With CAT the key is returned as given and no catalogue is opened or created, which leaves
// CatalogueName empty.
TEST_F(CatalogueTest, CatalanTouchesNoFile) {
  std::filesystem::create_directories(dir_.path / "LOCALE");
  EXPECT_EQ(Translate("CAT", "FINCA "), "FINCA ");
  EXPECT_FALSE(dir_.Exists("LOCALE/QUOTAREP.LNG"));
  EXPECT_EQ(catalogue_.CatalogueName, "");
}

// LOCALE exists but the file does not: the lookup creates an empty file, and later lookups in any
// language return the key itself.
TEST_F(CatalogueTest, MissingCatalogueIsCreatedEmpty) {
  std::filesystem::create_directories(dir_.path / "LOCALE");
  EXPECT_EQ(Translate("ENG", "FINCA "), "FINCA ");
  ASSERT_TRUE(dir_.Exists("LOCALE/QUOTAREP.LNG"));
  EXPECT_EQ(std::filesystem::file_size(dir_.path / "LOCALE/QUOTAREP.LNG"), 0u);
  EXPECT_EQ(Translate("SPA", "FINCA "), "FINCA ");
}

// Without a LOCALE folder the text comes back unchanged and nothing is created.
TEST_F(CatalogueTest, NoLocaleFolderGivesCatalanAndCreatesNothing) {
  EXPECT_EQ(Translate("SPA", "FINCA "), "FINCA ");
  EXPECT_FALSE(dir_.Exists("LOCALE"));
}

// The lookup only reads: a file with just the owner's read permission still answers "D" for "A" in
// SPA, and its bytes are the same afterwards.
TEST_F(CatalogueTest, ExistingCatalogueIsNotChanged) {
  const std::string content = "A,B,C,D\r\n";
  dir_.Write("LOCALE/QUOTAREP.LNG", content);
  std::filesystem::permissions(dir_.path / "LOCALE/QUOTAREP.LNG",
                               std::filesystem::perms::owner_read);
  EXPECT_EQ(Translate("SPA", "A"), "D");  // a read-only catalogue still reads
  std::ifstream in(dir_.path / "LOCALE/QUOTAREP.LNG", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
}

// Fields are counted across line ends, so an entry may span lines; a missing Spanish field gives
// an empty text, while a key with no fields after it gives the key back.
TEST_F(CatalogueTest, ShortOrCutCatalogues) {
  struct Case {
    const char* what;
    std::string file;
    const char* text;
    const char* expected;
  } cases[] = {
      {"ends right after a key", "A,B,C,D\r\nFINCA ", "FINCA ", "FINCA "},
      {"ends right after a key and its line end", "FINCA \r\n", "FINCA ", "FINCA "},
      {"last entry without a line end", "A,B,C,D\r\nE,F,G,H", "E", "H"},
      {"Ctrl+Z cuts the catalogue",
       "A,B,C,D\r\n\x1a"
       "E,F,G,H\r\n",
       "E", "E"},
      {"missing Spanish field at the end", "A,B,C", "A", ""},
      {"entries need not stand on one line", "A,B\r\nC,D\r\nE,F,G,H", "E", "H"},
  };
  // The same key gets different answers from different files, so each lookup reflects the file as
  // it was just rewritten, not an earlier read.
  for (const Case& c : cases) {
    dir_.Write("LOCALE/QUOTAREP.LNG", c.file);
    EXPECT_EQ(Translate("SPA", c.text), c.expected) << c.what;
  }
}

// A CatalogueName that is already set picks the file: OTHER.LNG is read, while QUOTAREP.LNG does
// not exist here.
TEST_F(CatalogueTest, CatalogueNameIsKeptOnceSet) {
  dir_.Write("LOCALE/OTHER.LNG", "A,B,C,D\r\n");
  catalogue_.CatalogueName = "OTHER";
  EXPECT_EQ(Translate("GLG", "A"), "B");
}

}  // namespace
}  // namespace vur
