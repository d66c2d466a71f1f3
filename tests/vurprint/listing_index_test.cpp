/*
 * Tests the listing index: which page heads name a community, where each community starts in a
 * laid-out print job, how text is folded for searching, and how a text search moves through the
 * pages. Each test writes spool records as text and passes them through the same read and layout
 * steps a real job takes. It then checks the index functions against the pages that result. Page
 * builds a report-like page head, and Listing joins several such pages into one job.
 */
#include "apps/vurprint/listing_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vurprint/vurprint_rig.h"

namespace vur {
namespace {

// Builds the spool text the reader expects, with a DEVICE line first and each record ending in
// CRLF. A record the reader rejects fails the calling test and reports the rejected line, though
// layout still runs on whatever was read.
PrintJob Lay(const std::vector<std::string>& records) {
  std::string bytes = "DEVICE\r\n";
  for (const std::string& r : records) bytes += r + "\r\n";
  const SpoolReadResult spool = ReadSpool(bytes);
  EXPECT_TRUE(spool.ok()) << "line " << spool.errorLine;
  return LayOutSpool(spool.records);
}

// One page of a report-like listing: the firm and the page number, the
// community's line, the column heading and its rule, then the given lines.
std::vector<std::string> Page(const std::string& firm, const std::string& community,
                              const std::vector<std::string>& lines) {
  // Only the line holding the community, the fourth record, and the lines given after the rule
  // differ between pages. So in tests that read the head, the firm's line and the rule hold the
  // head's shape fixed.
  std::vector<std::string> records = {"PAGE 66 ",        " 1 ," + firm + ", 0 ",
                                      " 85 ,PAGINA, 2 ", " 1 ," + community + ", 2 ",
                                      " 1 ,COD, 1 ",     " 1 ," + std::string(135, '-') + ", 1 "};
  for (const std::string& line : lines) records.push_back(" 1 ," + line + ", 1 ");
  return records;
}

// Pages are joined in order into one record list, so each PAGE record of Page starts the next page
// of the one job.
PrintJob Listing(const std::vector<std::vector<std::string>>& pages) {
  std::vector<std::string> records;
  for (const auto& page : pages) records.insert(records.end(), page.begin(), page.end());
  return Lay(records);
}

TEST(ListingIndex, TheCommunityLineOfAPageHead) {
  struct Case {
    const char* what;
    std::vector<std::string> records;
    std::optional<CommunityHeading> expected;
  };
  // A heading keeps the text as printed, without its trailing blanks, and reads the code's leading
  // zeros away, so "002" gives code 2. The second case has no PAGE record at all and still lays
  // out as one page.
  const Case cases[] = {
      {"the report's head", Page("FINQUES", "FINCA 002 - C. de Balmes, 112   ", {"001 Local 1"}),
       CommunityHeading{2, 2, "FINCA 002 - C. de Balmes, 112"}},
      {"any word, any number of digits, in the head's first lines",
       {" 1 ,FIRMA, 1 ", " 1 ,FINCA 12 - X, 1 "},
       CommunityHeading{1, 12, "FINCA 12 - X"}},
      {"a nameless community", Page("FINQUES", "FINCA 7 -", {}),
       CommunityHeading{2, 7, "FINCA 7 -"}},
      {"the first line is the firm's, whatever it reads",
       {" 1 ,FINQUES 2000 - SL, 2 ", " 1 ,COD, 1 "},
       std::nullopt},
      {"below the column rule a line is a unit's", Page("FINQUES", "LLISTAT", {"FINCA 003 - X"}),
       std::nullopt},
      {"a code that is not all digits", Page("F", "FINCA 12A - X", {}), std::nullopt},
      {"no blank before the dash", Page("F", "FINCA 012- X", {}), std::nullopt},
      {"no blank after the dash", Page("F", "FINCA 012 -X", {}), std::nullopt},
      {"no word before the code", Page("F", " 012 - X", {}), std::nullopt},
      {"more digits than a code holds", Page("F", "FINCA 1234567890 - X", {}), std::nullopt},
  };
  for (const Case& c : cases) {
    const PrintJob job = Lay(c.records);
    // ASSERT rather than EXPECT, so a case that lays out to no page stops the test before pages[0]
    // is read.
    ASSERT_EQ(job.pages.size(), 1u) << c.what;
    EXPECT_EQ(PageCommunity(job.pages[0]), c.expected) << c.what;
  }
}

TEST(ListingIndex, ACommunityStartsWhereThePageHeadChangesIt) {
  // A start is recorded only where a page's heading differs from the one in force. The repeated
  // page 1 and page 4 add nothing, and the page with no head at all keeps 003. Page 5 keeps code 3
  // but changes the name, so it still counts as a start.
  const PrintJob job = Listing({
      Page("F", "FINCA 002 - C. de Balmes, 112", {"a"}),
      Page("F", "FINCA 002 - C. de Balmes, 112", {"b"}),  // its second page
      Page("F",
           "FINCA 003 - Pla\x87"
           "a Major, 1",
           {"c"}),
      {"PAGE 66 ", " 1 ,NO HEAD, 1 "},  // goes on with 003
      Page("F",
           "FINCA 003 - Pla\x87"
           "a Major, 1",
           {"d"}),
      Page("F", "FINCA 003 - Carrer Nou", {"e"}),  // same code, another name
      Page("F", "FINCA 999 - Final", {"f"}),
  });
  const std::vector<CommunityStart> expected = {
      {0, {2, 2, "FINCA 002 - C. de Balmes, 112"}},
      {2,
       {2, 3,
        "FINCA 003 - Pla\x87"
        "a Major, 1"}},
      {5, {2, 3, "FINCA 003 - Carrer Nou"}},
      {6, {2, 999, "FINCA 999 - Final"}},
  };
  EXPECT_EQ(CommunityStarts(job), expected);
  // A job whose pages never show a heading has no starts at all.
  EXPECT_TRUE(CommunityStarts(Lay({" 1 ,just text, 1 "})).empty());
}

TEST(ListingIndex, SearchFormFoldsLettersOnly) {
  // "Muñoz Ibáñez, Çà" in code page 850.
  EXPECT_EQ(SearchForm("Mu\xa4oz Ib\xa0\xa4"
                       "ez, \x80\x85"),
            "MUNOZ IBANEZ, CA");
  // Signs stay themselves: a bar is not a blank to the search.
  EXPECT_EQ(SearchForm("|_-=.,;:0123456789 "), "|_-=.,;:0123456789 ");
}

TEST(ListingIndex, FindGoesForwardAndWrapsToTheTop) {
  const PrintJob job = Listing({
      Page("F", "FINCA 001 - A", {"Jordi Mu\xa4oz", "x"}),  // lines 6, 7
      Page("F", "FINCA 002 - B", {"nothing here"}),
      Page("F", "FINCA 003 - C", {"one", "Anna MU\xa5OZ and munoz"}),  // line 7
  });
  struct Case {
    const char* what;
    std::string text;
    ListingPlace from;
    std::optional<ListingPlace> expected;
  };
  // The starting place itself is searched, so from {2,7,15} the match there is returned. From
  // {2,7,16} nothing is left below, and the search wraps to the first match at {0,6,6}. With a
  // single match, starting just past it still finds it again after one full round.
  const Case cases[] = {
      {"from the top, accents and case aside", "mu\xa4oz", {0, 0, 0}, ListingPlace{0, 6, 6}},
      {"the next one, on a later page", "mu\xa4oz", {0, 6, 7}, ListingPlace{2, 7, 5}},
      {"the next one on the same line", "munoz", {2, 7, 6}, ListingPlace{2, 7, 15}},
      {"past the last one, from the top again", "MUNOZ", {2, 7, 16}, ListingPlace{0, 6, 6}},
      {"a place itself counts", "munoz", {2, 7, 15}, ListingPlace{2, 7, 15}},
      {"one place only: found again after wrapping", "NOTHING", {1, 6, 1}, ListingPlace{1, 6, 0}},
      {"the community lines are printed text too", "finca 003", {0, 0, 0}, ListingPlace{2, 2, 0}},
      {"a text printed nowhere", "Garcia", {0, 0, 0}, std::nullopt},
      {"blanks alone find nothing", "   ", {0, 0, 0}, std::nullopt},
      {"nothing to find", "", {1, 0, 0}, std::nullopt},
      {"a sign is not a blank", "|", {0, 0, 0}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(FindText(job, c.text, c.from), c.expected) << c.what;
}

}  // namespace
}  // namespace vur
