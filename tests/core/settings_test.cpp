/*
 * Checks ReadSetting, which reads one value from a settings file by section and key. Each table
 * case writes its raw bytes to a file in a scratch folder, reads one entry back, and compares the
 * result with the expected text. The case's description is printed when a check fails. Further
 * tests cover files saved as UTF-8, paths that lead to no file, path matching without case, and
 * the fact that nothing is kept from one read to the next.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "tests/support/temp_folder.h"

namespace vur {
namespace {

// One table row. The file text is written byte for byte, so line ends, quotes and control bytes
// reach ReadSetting unchanged.
struct SettingCase {
  const char* what;
  std::string file;
  std::string section;
  std::string key;
  std::string expected;
};

// Taken together, the cases show these rules. The value is everything after the first "=" up to a
// ";". Its blanks are kept, but the key's blanks are trimmed. Outer quotes are stripped once, and
// only when the value both starts and ends with one. Only the first matching section and key
// count, and the next header ends the search.
TEST(ReadSettingTest, LineAndValueRules) {
  const SettingCase cases[] = {
      {"comment cut keeps the blank before it", "[Menu]\r\nTitol=Value ; note\r\n", "Menu", "Titol",
       "Value "},
      {"blanks after = stay, key's trailing blanks go", "[Menu]\r\nTitol = Value\r\n", "Menu",
       "Titol", " Value"},
      {"a pair of quotes is the empty text", "[Menu]\r\nTitol=\"\"\r\n", "Menu", "Titol", ""},
      {"a single quote stays", "[Menu]\r\nTitol=\"\r\n", "Menu", "Titol", "\""},
      {"quotes removed once", "[Menu]\r\nTitol=\"\"x\"\"\r\n", "Menu", "Titol", "\"x\""},
      {"a comment inside quotes cuts the closing quote", "[Menu]\r\nTitol=\"a;b\"\r\n", "Menu",
       "Titol", "\"a"},
      {"quotes not at both ends stay", "[Menu]\r\nTitol= \"x\" \r\n", "Menu", "Titol", " \"x\" "},
      {"blanks inside the brackets", "[ menu ]\r\nTitol=A\r\n", "Menu", "Titol", "A"},
      {"header without ]", "[Menu\r\nTitol=A\r\n", "MENU", "Titol", "A"},
      {"text after ] ignored", "[Menu] old one\r\nTitol=A\r\n", "Menu", "Titol", "A"},
      {"names compared upper-cased and trimmed", "[menu]\r\n  titol  =A\r\n", " MENU ", " TitoL ",
       "A"},
      {"accented names upper-cased", "[Configuraci\xa2]\r\nPa\xa1s=AD\r\n", "CONFIGURACI\xe0",
       "PA\xd6S", "AD"},
      {"first key wins", "[Menu]\r\nTitol=A\r\nTitol=B\r\n", "Menu", "Titol", "A"},
      {"first section wins", "[Menu]\r\nX=1\r\n[Menu]\r\nTitol=B\r\n", "Menu", "Titol", ""},
      {"another section ends the search", "[Menu]\r\n[Other]\r\nTitol=B\r\n", "Menu", "Titol", ""},
      {"entries before any section belong to none", "Titol=A\r\n[Menu]\r\n", "Menu", "Titol", ""},
      {"lines without = are skipped", "[Menu]\r\nnothing here\r\nTitol=A\r\n", "Menu", "Titol",
       "A"},
      {"a tab is part of the key", "[Menu]\r\n\tTitol=A\r\n", "Menu", "Titol", ""},
      {"empty key", "[Menu]\r\n=A\r\n", "Menu", "", "A"},
      {"value with = in it", "[Menu]\r\nTitol=a=b\r\n", "Menu", "Titol", "a=b"},
      {"a lone CR ends a line", "[Menu]\rTitol=A\rX=B", "Menu", "X", "B"},
      {"an LF ends a line too", "[Menu]\r\nTitol=A\nX=B\r\n", "Menu", "X", "B"},
      {"an LF-only file reads line by line", "[Menu]\nTitol=A\n", "Menu", "Titol", "A"},
      {"line ends mixed", "[Menu]\r\nA=1\nB=2\rC=3\r\n\nD=4", "Menu", "D", "4"},
      {"Ctrl+Z inside a line ends line and file",
       "[Menu]\r\nTitol=A\x1a"
       "B\r\nX=1\r\n",
       "Menu", "Titol", "A"},
      {"nothing after Ctrl+Z is read",
       "[Menu]\r\nTitol=A\x1a"
       "B\r\nX=1\r\n",
       "Menu", "X", ""},
      {"Ctrl+Z at a line start ends the file", "[Menu]\r\n\x1aTitol=A\r\n", "Menu", "Titol", ""},
      {"comment lines and blank lines skipped",
       "; top\r\n\r\n   \r\n[Menu] ;x\r\n;Titol=B\r\nTitol=A", "Menu", "Titol", "A"},
      {"a ; before = leaves no entry", "[Menu]\r\nTi;tol=A\r\n", "Menu", "Ti", ""},
      {"value runs to the end without a line end", "[Menu]\r\nTitol=A  ", "Menu", "Titol", "A  "},
  };
  // One folder serves every case. Each case overwrites the same file, so a read sees only that
  // case's bytes.
  testing::TempFolder dir;
  for (const SettingCase& c : cases) {
    dir.Write("Sessio.ini", c.file);
    // Suite() already ends in a backslash, so the file name is appended directly.
    EXPECT_EQ(ReadSetting(dir.Suite() + "Sessio.ini", c.section, c.key), c.expected) << c.what;
  }
}

// Settings files saved by a Linux editor are UTF-8: their values and names
// come out in code page 850, as from the suite's own files, which are kept
// as they are.
TEST(ReadSettingTest, Utf8FilesReadAsCodePage850) {
  // The expected strings are the code page 850 bytes that ReadSetting must return. A byte order
  // mark is skipped. The check of whether a file is UTF-8 stops at Ctrl+Z, like the reader.
  const SettingCase cases[] = {
      {"a UTF-8 value", "[Sistema]\nSortida=/srv/informes/còpia.pdf\n", "Sistema", "Sortida",
       "/srv/informes/c\x95pia.pdf"},
      {"UTF-8 names", "[Configuració]\nPaís=AD\n", "CONFIGURACI\xe0", "PA\xd6S", "AD"},
      {"a character the code page lacks", "[Menu]\nTitol=5 €\n", "Menu", "Titol", "5 ?"},
      {"a byte order mark before the first section", "\xef\xbb\xbf[Menu]\r\nTitol=A\r\n", "Menu",
       "Titol", "A"},
      {"code page 850 stays as it is", "[Menu]\r\nTitol=Gesti\xa2 \x82s\r\n", "Menu", "Titol",
       "Gesti\xa2 \x82s"},
      {"what follows Ctrl+Z does not make a file UTF-8", "[Menu]\r\nTitol=Gesti\xa2\x1a\xc3\xb3",
       "Menu", "Titol", "Gesti\xa2"},
  };
  testing::TempFolder dir;
  for (const SettingCase& c : cases) {
    dir.Write("OrvoTerm.ini", c.file);
    EXPECT_EQ(ReadSetting(dir.Suite() + "OrvoTerm.ini", c.section, c.key), c.expected) << c.what;
  }
}

// A missing file, a missing folder, a folder instead of a file and an empty path all give the
// empty text. The Exists check shows that a read leaves no file behind.
TEST(ReadSettingTest, MissingFileOrFolderGivesEmptyAndCreatesNothing) {
  testing::TempFolder dir;
  EXPECT_EQ(ReadSetting(dir.Suite() + "Orvo.ini", "Usuari", "Idioma"), "");
  EXPECT_FALSE(dir.Exists("Orvo.ini"));
  EXPECT_EQ(ReadSetting(dir.Suite() + "NOFOLDER\\Orvo.ini", "Usuari", "Idioma"), "");
  EXPECT_EQ(ReadSetting(dir.Suite(), "Usuari", "Idioma"), "");  // a folder, not a file
  EXPECT_EQ(ReadSetting("", "Usuari", "Idioma"), "");
}

// The file is written as "work/orvoterm.INI" but asked for as "WORK\OrvoTerm.ini", so each part of
// the path is matched without regard to case.
TEST(ReadSettingTest, SuitePathIsMatchedWithoutCase) {
  testing::TempFolder dir;
  dir.Write("work/orvoterm.INI", "[Sistema]\r\nSortida=LPT1\r\n");
  EXPECT_EQ(ReadSetting(dir.Suite() + "WORK\\OrvoTerm.ini", "Sistema", "Sortida"), "LPT1");
}

// The second read returns the rewritten value, so nothing read earlier is cached.
TEST(ReadSettingTest, EveryReadSeesTheFileAsItIsNow) {
  testing::TempFolder dir;
  dir.Write("Orvo.ini", "[Usuari]\r\nIdioma=CAT\r\n");
  EXPECT_EQ(ReadSetting(dir.Suite() + "Orvo.ini", "Usuari", "Idioma"), "CAT");
  dir.Write("Orvo.ini", "[Usuari]\r\nIdioma=SPA\r\n");
  EXPECT_EQ(ReadSetting(dir.Suite() + "Orvo.ini", "Usuari", "Idioma"), "SPA");
}

}  // namespace
}  // namespace vur
