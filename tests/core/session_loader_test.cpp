/*
 * Tests LoadSession, which builds a Session from environment variables, given here through
 * MemoryEnvironment, and from INI files. VURROOT, VUREXE and VURTMP give the folders. Sessio.ini
 * in the work folder gives the menu, the operator and the terminal folder. OrvoTerm.ini in the
 * work folder gives the colours, the date, the output device and the language, and Orvo.ini under
 * the root gives a fallback language. LoadInstallationRecord reads INSTAL.TXT under the root into
 * fixed-width lines. Missing files give empty or default values and are never created.
 */
#include "core/session_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/packed_digits.h"
#include "tests/support/temp_folder.h"

namespace vur {
namespace {

class SessionLoaderTest : public ::testing::Test {
 protected:
  // The installation root and a terminal's work folder, both with files.
  std::string Root() const { return dir_.Suite() + "root\\"; }
  // Unlike Root, given without a trailing backslash, so the loader's separator rule is exercised
  // on both.
  std::string Work() const { return dir_.Suite() + "work"; }  // no trailing "\"
  testing::TempFolder dir_;
};

TEST_F(SessionLoaderTest, ReadsEveryValueFromEnvironmentAndFiles) {
  dir_.Write("work/Sessio.ini",
             "[Menu]\r\nTitol=ADMIN\r\nNomMenu=COMUNITATS\r\nMenu=3\r\nChnMenu=M1\r\n"
             "Operador=JORDI\r\nVurTipOper=2.6\r\n[Terminal]\r\nDir=C:\\T1\r\n");
  dir_.Write("work/OrvoTerm.ini",
             "[Pantalla]\r\nSeleccio=3\r\nCol3=1401\r\n[Sistema]\r\nData=20240412\r\n"
             "Sortida=LPT1 \r\nIdioma=SPA\r\n");
  dir_.Write("root/Orvo.ini", "[Usuari]\r\nIdioma=GLG\r\n");
  MemoryEnvironment env({{"VURROOT", Root()}, {"VUREXE", "C:\\SUITE"}, {"VURTMP", Work()}});

  Session s = LoadSession(env);
  EXPECT_EQ(s.RootFolder, Root());
  EXPECT_EQ(s.ProgramFolder, "C:\\SUITE\\");
  EXPECT_EQ(s.WorkFolder, Work() + "\\");
  // The title gains one blank on each side.
  EXPECT_EQ(s.MenuTitle, " ADMIN ");
  EXPECT_EQ(s.MenuName, "COMUNITATS");
  EXPECT_EQ(s.MenuEntry, "3");
  EXPECT_EQ(s.MenuChain, "M1");
  EXPECT_EQ(s.OperatorName, "JORDI");
  // VurTipOper "2.6" becomes 3, so the value is rounded rather than truncated.
  EXPECT_EQ(s.OperatorType, 3);
  EXPECT_EQ(s.TerminalFolder, "C:\\T1\\");
  // Seleccio=3 picks Col3; "1401" read as two-digit groups fills only the first pair.
  EXPECT_EQ(s.colours, (ColourTable{{{14, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}}));
  EXPECT_EQ(s.WorkingDate, PackDigits("20240412"));
  EXPECT_EQ(s.OutputDevice, "LPT1 ");
  // The terminal's SPA wins over the GLG in the root's Orvo.ini.
  EXPECT_EQ(s.languageCode, "SPA");  // the terminal file comes first
  EXPECT_EQ(s.RunMode, "DOS");
  EXPECT_EQ(s.ModuleName, "");
}

// Folders given the Linux way without their last "/": every one still leads
// to the files in it.
TEST_F(SessionLoaderTest, FoldersWithoutTheirSeparatorGetOne) {
  dir_.Write("root/Orvo.ini", "[Usuari]\r\nIdioma=GLG\r\n");
  dir_.Write("root/INSTAL.TXT", "FINQUES\r\n");
  dir_.Write("work/OrvoTerm.ini", "[Sistema]\r\nSortida=LPT1\r\n");
  const std::string root = dir_.Folder() + "root";
  MemoryEnvironment env(
      {{"VURROOT", root}, {"VUREXE", "/usr/lib/vur"}, {"VURTMP", dir_.Folder() + "work"}});
  const Session s = LoadSession(env);
  EXPECT_EQ(s.RootFolder, root + "\\");
  // A backslash is added even to a slash-style path; only a path already ending in a separator is
  // left alone.
  EXPECT_EQ(s.ProgramFolder, "/usr/lib/vur\\");
  EXPECT_EQ(s.WorkFolder, dir_.Folder() + "work\\");
  EXPECT_EQ(s.OutputDevice, "LPT1");
  EXPECT_EQ(s.languageCode, "GLG");  // from the root's Orvo.ini
  // Reading INSTAL.TXT from a root given without its separator shows that the joined path still
  // works.
  EXPECT_EQ(LoadInstallationRecord(env)[0], "FINQUES");
  // Given with their "/", they stay as they are.
  env.Set("VURROOT", root + "/");
  EXPECT_EQ(LoadSession(env).RootFolder, root + "/");
}

TEST_F(SessionLoaderTest, MissingFilesGiveEmptiesAndDefaults) {
  MemoryEnvironment env({{"VURROOT", Root()}, {"VURTMP", Work()}});
  Session s = LoadSession(env);
  // An empty title still gets its two padding blanks.
  EXPECT_EQ(s.MenuTitle, "  ");
  EXPECT_EQ(s.OperatorType, 0);
  EXPECT_EQ(s.TerminalFolder, "");
  // With no chosen colour string the default table is used.
  EXPECT_EQ(s.colours, (ColourTable{{{15, 0}, {7, 0}, {0, 7}, {0, 7}, {0, 7}}}));
  EXPECT_EQ(s.WorkingDate, "");
  EXPECT_EQ(s.OutputDevice, "");
  EXPECT_EQ(s.languageCode, "   ");
  // Loading never writes the files it reads.
  EXPECT_FALSE(dir_.Exists("work/Sessio.ini"));
}

// The terminal's value comes first unless it is all blanks. The result is cut or padded to three
// bytes with its case kept, and a leading blank is kept as it is.
TEST_F(SessionLoaderTest, LanguageFallsBackToTheSuiteFileAndKeepsThreeBytes) {
  struct Case {
    const char* terminal;  // nullptr: no Idioma key
    const char* suite;
    const char* language;
  } cases[] = {
      {nullptr, "SPA", "SPA"}, {"   ", "OCI", "OCI"},  {"Spanish", "GLG", "Spa"},
      {"SP", "GLG", "SP "},    {nullptr, "SP", "SP "}, {nullptr, nullptr, "   "},
      {" CA", "SPA", " CA"},
  };
  MemoryEnvironment env({{"VURROOT", Root()}, {"VURTMP", Work()}});
  for (const Case& c : cases) {
    dir_.Write("work/OrvoTerm.ini",
               c.terminal ? std::string("[Sistema]\r\nIdioma=") + c.terminal + "\r\n" : "");
    dir_.Write("root/Orvo.ini", c.suite ? std::string("[Usuari]\r\nIdioma=") + c.suite : "");
    EXPECT_EQ(LoadSession(env).languageCode, c.language)
        << (c.terminal ? c.terminal : "-") << " / " << (c.suite ? c.suite : "-");
  }
}

// Seleccio picks which ColN is read, and "1.6" rounds to 2. A missing ColN gives the default
// table, while a short one fills only its leading pairs with zeros after; a last one-digit group
// still counts.
TEST_F(SessionLoaderTest, ColourSchemeChosenBySeleccio) {
  struct Case {
    const char* file;
    ColourTable colours;
  } cases[] = {
      {"[Pantalla]\r\nSeleccio=3\r\n", {{{15, 0}, {7, 0}, {0, 7}, {0, 7}, {0, 7}}}},
      {"[Pantalla]\r\nSeleccio=2\r\nCol2=01020304050607080910\r\n",
       {{{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}}}},
      {"[Pantalla]\r\nCol0=1112131415161718191\r\n",  // 19 characters; no Seleccio means 0
       {{{11, 12}, {13, 14}, {15, 16}, {17, 18}, {19, 1}}}},
      {"[Pantalla]\r\nSeleccio=1.6\r\nCol2=0102\r\n", {{{1, 2}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}}},
  };
  MemoryEnvironment env({{"VURROOT", Root()}, {"VURTMP", Work()}});
  for (const Case& c : cases) {
    dir_.Write("work/OrvoTerm.ini", c.file);
    EXPECT_EQ(LoadSession(env).colours, c.colours) << c.file;
  }
}

TEST(ColoursFromTextTest, TwoDigitGroups) {
  EXPECT_EQ(ColoursFromText("1401"), (ColourTable{{{14, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}}));
  // A group's value is its leading digits; a leading non-digit gives 0.
  EXPECT_EQ(ColoursFromText("1ab 7x0 "), (ColourTable{{{1, 0}, {7, 0}, {0, 0}, {0, 0}, {0, 0}}}));
  // Groups are two characters, filling the pairs in order; "1ab 7x0 " splits into "1a", "b ", "7x"
  // and "0 ", giving 1, 0, 7 and 0.
  EXPECT_EQ(ColoursFromText(""), ColourTable{});
}

// A path ending in "\", "/" or ":" stays as it is, and an empty path stays empty.
TEST(WithTrailingSeparatorTest, AddsOneSeparatorWhereNeeded) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\TMP", "C:\\TMP\\"},
      {"C:\\TMP\\", "C:\\TMP\\"},
      {"D:", "D:"},
      {"", ""},
      {"\\\\SRV\\T1", "\\\\SRV\\T1\\"},
      {"xterm", "xterm\\"},
      {"/srv/vur", "/srv/vur\\"},
      {"/srv/vur/", "/srv/vur/"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(WithTrailingSeparator(in), out) << in;
}

// TERM gives the terminal folder only when Sessio.ini has no Dir; the work folder still comes from
// VURTMP.
TEST_F(SessionLoaderTest, TerminalFolderFromDirOrTerm) {
  MemoryEnvironment env({{"VURROOT", Root()}, {"VURTMP", Work()}, {"TERM", "xterm"}});
  EXPECT_EQ(LoadSession(env).TerminalFolder, "xterm\\");
  dir_.Write("work/Sessio.ini", "[Terminal]\r\nDir=\\\\SRV\\T1\r\n");
  Session s = LoadSession(env);
  EXPECT_EQ(s.TerminalFolder, "\\\\SRV\\T1\\");
  EXPECT_EQ(s.WorkFolder, Work() + "\\");
}

// With no VURTMP, "Sessio.ini" is read from the current folder and the
// terminal folder becomes the work folder, where "OrvoTerm.ini" is read.
TEST_F(SessionLoaderTest, NoWorkFolderReadsSessionFromCurrentFolder) {
  dir_.Write("start/Sessio.ini", "[Menu]\r\nTitol=X\r\n[Terminal]\r\nDir=" +
                                     testing::TempFolder::ToSuite((dir_.path / "t1").string()) +
                                     "\r\n");
  dir_.Write("t1/OrvoTerm.ini", "[Sistema]\r\nSortida=PANTALLA\r\n");
  // Must not be read: the work folder becomes t1, so "WRONG" never shows.
  dir_.Write("start/OrvoTerm.ini", "[Sistema]\r\nSortida=WRONG\r\n");
  MemoryEnvironment env({{"VURROOT", Root()}, {"TERM", "xterm"}});

  // Without VURTMP, Sessio.ini is found relative to the current folder, so the test moves into
  // "start" and then returns to the previous folder.
  char* previous = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir((dir_.path / "start").c_str()), 0);
  Session s = LoadSession(env);
  ASSERT_EQ(::chdir(previous), 0);
  std::free(previous);

  EXPECT_EQ(s.MenuTitle, " X ");
  EXPECT_EQ(s.WorkFolder, testing::TempFolder::ToSuite((dir_.path / "t1").string()) + "\\");
  EXPECT_EQ(s.WorkFolder, s.TerminalFolder);
  EXPECT_EQ(s.OutputDevice, "PANTALLA");
}

// On Linux TERM names the terminal type; as a folder it does not exist, and
// the files read from it are simply missing.
TEST_F(SessionLoaderTest, WorkFolderThatDoesNotExistIsHarmless) {
  // TERM is used as the work folder name; since no files are found, there is no output device and
  // the colours are the default ones.
  MemoryEnvironment env({{"VURROOT", Root()}, {"TERM", "xterm-256color"}});
  Session s = LoadSession(env);
  EXPECT_EQ(s.WorkFolder, "xterm-256color\\");
  EXPECT_EQ(s.OutputDevice, "");
  EXPECT_EQ(s.colours[0], (ColourPair{15, 0}));
}

// HTTP_USER_AGENT or HTTP_ACCEPT gives CGI even when WINDIR is also set; SYSTEMROOT or WINDIR
// gives WIN; none of them gives DOS.
TEST(RunModeTest, FirstMatchingVariableWins) {
  struct Case {
    std::map<std::string, std::string> vars;
    const char* mode;
  } cases[] = {
      {{}, "DOS"},
      {{{"HTTP_USER_AGENT", "x"}, {"WINDIR", "C:\\W"}}, "CGI"},
      {{{"HTTP_ACCEPT", "*/*"}}, "CGI"},
      {{{"SYSTEMROOT", "C:\\W"}}, "WIN"},
      {{{"WINDIR", "C:\\W"}}, "WIN"},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadSession(MemoryEnvironment(c.vars)).RunMode, c.mode);
}

TEST_F(SessionLoaderTest, InstallationRecordLines) {
  MemoryEnvironment env({{"VURROOT", Root()}});
  // Without INSTAL.TXT every line is empty.
  EXPECT_EQ(LoadInstallationRecord(env), InstallationLines{});

  std::string longLine(40, 'x');
  dir_.Write("root/INSTAL.TXT", "ADMINISTRACI\x8e FINQUES\r\n" + longLine + "\r\n\r\nline 4\r\n");
  InstallationLines lines = LoadInstallationRecord(env);
  EXPECT_EQ(lines[0], "ADMINISTRACI\x8e FINQUES");
  // Lines are cut to 35 characters; blank lines keep their place, and lines past the file's end
  // are empty.
  EXPECT_EQ(lines[1], std::string(35, 'x'));
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "line 4");
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[7], "");

  dir_.Write("root/INSTAL.TXT", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n");
  lines = LoadInstallationRecord(env);
  // The eighth line is kept, however many lines follow it.
  EXPECT_EQ(lines[7], "8");

  // Saved by a Linux editor: UTF-8 and LF; 35 characters a line, in code page 850.
  dir_.Write("root/INSTAL.TXT", "GESTIÓ DE FINQUES ÀNGELS\n" + std::string(34, 'x') + "Ñy\nline 3");
  // UTF-8 is converted to code page 850 before the 35-character cut, so the converted letter is
  // the 35th character and the "y" after it is dropped.
  lines = LoadInstallationRecord(env);
  EXPECT_EQ(lines[0], "GESTI\xe0 DE FINQUES \xb7NGELS");
  EXPECT_EQ(lines[1], std::string(34, 'x') + "\xa5");
  EXPECT_EQ(lines[2], "line 3");
}

}  // namespace
}  // namespace vur
