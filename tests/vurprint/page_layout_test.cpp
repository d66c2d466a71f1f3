/*
 * Tests LayOutSpool, which turns read spool records into pages of a fixed number of lines. Each
 * line holds a text and an emphasis string of the same length. Lay adds the device record and CRLF
 * line ends before ReadSpool, and Texts reduces a job to its trimmed lines up to each page's last
 * used line. The cases cover column placement and overwriting, line feeds in both directions, page
 * records and overflow, justification and emphasis controls, and a round trip through the spool
 * writer.
 */
#include "apps/vurprint/page_layout.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "core/text.h"
#include "report/spool.h"
#include "tests/vurprint/vurprint_rig.h"

namespace vur {
namespace {

using Pages = std::vector<std::vector<std::string>>;

// ReadSpool requires a device record first, so one is added ahead of the given records.
PrintJob Lay(const std::vector<std::string>& records) {
  std::string bytes = "DEVICE\r\n";
  for (const std::string& r : records) bytes += r + "\r\n";
  const SpoolReadResult spool = ReadSpool(bytes);
  EXPECT_TRUE(spool.ok()) << "line " << spool.errorLine;
  return LayOutSpool(spool.records);
}

// Each page's lines down to its last printed one, trailing blanks dropped.
Pages Texts(const PrintJob& job) {
  Pages pages;
  for (const PrintedPage& page : job.pages) {
    pages.emplace_back();
    // Lines below the last printed one are left out, so an empty page compares as an empty list.
    for (int32_t n = 0; n < page.UsedLines(); ++n)
      pages.back().emplace_back(TrimTrailingBlanks(page.Line(n).text));
  }
  return pages;
}

TEST(PageLayout, PlacesTextsOnLinesAndPages) {
  std::vector<std::string> fullPage(66);
  fullPage.front() = "A";
  fullPage.back() = "B";
  struct Case {
    const char* what;
    std::vector<std::string> records;
    Pages pages;
  };
  const Case cases[] = {
      {"columns, overwrites, padding and line feeds",
       {"PAGE 10 ", " 1 ,ABCDEFGH, 0 ", " 3 ,xy, 0 ", " 12 ,Z, 2 ", " 2 ,second, 1 "},
       {{"ABxyEFGH   Z", "", " second"}}},
      {"a text keeps its trailing blanks over what is there",
       {" 1 ,ABCDEF, 0 ", " 2 ,x  , 0 "},
       {{"Ax  EF"}}},
      {"a column below 1 prints from the first column",
       {" 0 ,zero, 1 ", "-4 ,neg, 0 "},
       {{"zero", "neg"}}},
      {"a negative line feed moves up, never above the first line",
       {" 1 ,one, 2 ", " 1 ,three,-2 ", " 5 ,X,-9 ", " 6 ,Y, 0 "},
       {{"one XY", "", "three"}}},
      {"a page record starts a new page",
       {"PAGE 66 ", " 1 ,A, 1 ", "PAGE 66 ", " 1 ,B, 1 "},
       {{"A"}, {"B"}}},
      {"page records without text between them make one page",
       {"PAGE 66 ", "PAGE 66 ", " 1 ,A, 0 ", "PAGE 66 "},
       {{"A"}}},
      {"no text, no page", {"PAGE 66 ", "*@e", "JUSD"}, {}},
      {"a text on or below the last line starts a page of the same length",
       {"PAGE 3 ", " 1 ,A, 2 ", " 1 ,B, 1 ", " 1 ,C, 3 ", " 1 ,D, 0 "},
       {{"A", "", "B"}, {"C"}, {"D"}}},
      {"before any page record a page has 66 lines", {" 1 ,A, 66 ", " 1 ,B, 0 "}, {{"A"}, {"B"}}},
      {"a page length below 1 means 66 lines",
       {"PAGE 0 ", " 1 ,A, 65 ", " 1 ,B, 1 ", " 1 ,C, 0 "},
       {fullPage, {"C"}}},
      {"control bytes print as blanks",
       {" 1 ,a\tb\x7f"
        "c, 0 "},
       {{"a b c"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Texts(Lay(c.records)), c.pages) << c.what;
}

// An overflow page takes the length of the page it came from. A length below 1 means 66 lines.
TEST(PageLayout, PagesKeepTheirLength) {
  const PrintJob job =
      Lay({"PAGE 3 ", " 1 ,A, 3 ", " 1 ,B, 0 ", "PAGE 72 ", " 1 ,C, 0 ", "PAGE -1 ", " 1 ,D, 0 "});
  ASSERT_EQ(job.pages.size(), 4u);
  EXPECT_EQ(job.pages[0].length, 3);
  EXPECT_EQ(job.pages[1].length, 3);  // the overflow page
  EXPECT_EQ(job.pages[2].length, 72);
  EXPECT_EQ(job.pages[3].length, 66);
  EXPECT_EQ(job.Height(), 66);
  EXPECT_EQ(job.Width(), 135);
  // The width grows to fit the text: four characters from column 140 end on column 143.
  EXPECT_EQ(Lay({" 140 ,WIDE, 0 "}).Width(), 143);
}

// A justification applies to every text until one with a nonzero line feed, and later texts print
// as placed. Right-aligning "  AB    " in its 8 columns gives 6 blanks and then AB. Centring " AB
// " gives (8 − 2) / 2 = 3 blanks.
TEST(PageLayout, JustificationLastsUntilALineFeed) {
  struct Case {
    const char* what;
    std::vector<std::string> records;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"D right-aligns the trimmed text in its own width",
       {"JUSD", " 1 ,  AB    , 0 "},
       {"      AB"}},
      {"C centres it", {"JUSC", " 1 , AB     , 0 "}, {"   AB"}},
      {"blanks inside the text stay", {"JUSD", " 1 ,P A   , 0 "}, {"   P A"}},
      {"every text up to the line feed, then as placed",
       {"JUSD", " 1 ,A  , 0 ", " 5 ,B  , 1 ", " 1 ,C  , 0 "},
       {"  A   B", "C"}},
      {"E, A and N leave the text as placed",
       {"JUSD", "JUSE", " 1 ,A  , 1 ", "JUSA", " 1 ,B  , 1 ", "JUSN 2 \\#0\\", " 1 ,C  , 0 "},
       {"A", "B", "C"}},
      {"a text of blanks stays blank", {"JUSD", " 1 ,XYZ, 0 ", " 1 ,   , 0 "}, {""}},
  };
  for (const Case& c : cases) {
    const Pages pages = Texts(Lay(c.records));
    ASSERT_EQ(pages.size(), 1u) << c.what;
    EXPECT_EQ(pages[0], c.lines) << c.what;
  }
}

TEST(PageLayout, EmphasisFollowsTheControls) {
  // Each column keeps the emphasis of the text that last wrote it. "xy" at column 3 clears the
  // bold under LD. "*@E" and unknown controls change nothing, so "n" is plain, and the blank at
  // column 5 is plain too.
  const PrintJob job = Lay({"PAGE 66 ", "*@e", " 1 ,BOLD, 0 ", "*q", " 3 ,xy, 0 ", "*@E",
                            " 6 ,n, 1 ", "*@e", "*unknown", "PAGE 66 ", " 1 ,P2, 0 "});
  ASSERT_EQ(job.pages.size(), 2u);
  const PrintedLine& first = job.pages[0].Line(0);
  EXPECT_EQ(first.text, "BOxy n");
  EXPECT_EQ(first.emphasis, std::string("\1\1\0\0\0\0", 6));
  // Emphasis stays on across a page record until "q".
  EXPECT_EQ(job.pages[1].Line(0).emphasis, "\1\1");
}

// The spool writer functions produce vurprint.tmp in the work folder, and the reader and layout
// must reproduce what they wrote. The device text keeps its leading blank. SpoolJustify takes its
// code by reference, and the lowercase "d" still right-aligns.
TEST(PageLayout, ReadsWhatTheModuleWrites) {
  testing::TempFolder work;
  Session session;
  session.WorkFolder = work.Suite();
  Spool spool;
  OpenSpool(spool, session, " PANTALLA");
  SpoolPage(spool, 4);
  SpoolCommand(spool, "@e");
  SpoolText(spool, 1, "COMUNITAT SOL", 0);
  std::string code = "d";
  SpoolJustify(spool, code);
  SpoolText(spool, 20, "P\xb7GINA    1", 2);
  SpoolCommand(spool, "q");
  SpoolText(spool, 1, "FINCA 001 - CAL, PEP", 1);
  SpoolJustify(spool, code);
  SpoolText(spool, 5, "   < A >", 0);
  SpoolText(spool, 15, " 12.5000", 1);
  SpoolText(spool, 1, "-----", 1);  // the writer adds a page record before this
  CloseSpool(spool);

  const SpoolReadResult read = ReadSpool(work.Read("vurprint.tmp"));
  ASSERT_TRUE(read.ok()) << "line " << read.errorLine << ": " << read.errorRecord;
  const PrintJob job = LayOutSpool(read.records);
  EXPECT_EQ(job.device, " PANTALLA");
  EXPECT_EQ(Texts(job), (Pages{{"COMUNITAT SOL      P\xb7GINA    1", "", "FINCA 001 - CAL, PEP",
                                "       < A >   12.5000"},
                               {"-----"}}));
  const PrintedLine& heading = job.pages[0].Line(0);
  // The heading is bold over "COMUNITAT SOL" in columns 1 to 13 and over the 11 characters written
  // from column 20.
  EXPECT_EQ(heading.emphasis.substr(0, 13), std::string(13, '\1'));
  EXPECT_EQ(heading.emphasis.substr(19), std::string(11, '\1'));
  EXPECT_EQ(job.pages[0].Line(2).emphasis.find('\1'), std::string::npos);
}

}  // namespace
}  // namespace vur
