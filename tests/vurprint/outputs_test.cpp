/*
 * Tests the three listing outputs and the device choice that picks among them. Spool bytes are
 * read and laid out into a PrintJob, which is then rendered as UTF-8 text, rendered as a PDF, or
 * handed to a print command. The PDF checks write the rendering into a temporary folder and read
 * it back with poppler and qpdf tools run as child processes, and they skip when a tool cannot be
 * found. The printer checks replace program lookup and launch with a recording fake, so no real
 * command runs. The text rendering serves as the reference: both the PDF text layer and the
 * printer's input are compared with it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "apps/vurprint/device.h"
#include "apps/vurprint/pdf_output.h"
#include "apps/vurprint/printer_output.h"
#include "apps/vurprint/text_output.h"
#include "platform/cp850.h"
#include "platform/posix_processes.h"
#include "tests/vurprint/vurprint_rig.h"

namespace vur {
namespace {

// A read failure is reported with its spool line, but layout still runs on whatever records the
// read returned.
PrintJob Lay(const std::string& bytes) {
  const SpoolReadResult spool = ReadSpool(bytes);
  EXPECT_TRUE(spool.ok()) << "line " << spool.errorLine;
  return LayOutSpool(spool.records);
}

// Two pages: an emphasised heading with accents, a full-width rule, the
// rightmost column heading, and a box character.
std::string TwoPageSpool(const std::string& device) {
  // The device text is appended straight after "DEVICE", so the caller supplies any leading blank.
  // " 128 ,   < G >" is eight characters starting at column 128, so it ends on column 135. That is
  // the same last column as the 135-dash rule.
  return testing::SpoolBytes({"DEVICE" + device, "PAGE 66 ", "*@e",
                              " 1 ,COMUNITAT ESPA\xa5\x41, 0 ", "JUSD", " 85 ,P\xb7GINA    1, 2 ",
                              "*q", " 1 ,FINCA 001 - CAL PEP, 2 ", " 128 ,   < G >, 1 ",
                              " 1 ," + std::string(135, '-') + ", 1 ", " 20 ,\xc4\xc4 TOTALS, 1 ",
                              "PAGE 66 ", " 1 ,SEGONA, 1 "});
}

// Device texts are matched after trimming their blanks. Blank or screen names choose the screen. A
// path whose last extension is .pdf, in any letter case, chooses PDF. Any other path chooses a
// text file, so COEF.PDF.TXT is text. LPT1, "lpt1:" and PRN choose the default printer with an
// empty queue. Any other name becomes a printer queue.
TEST(DeviceChoice, ByTheDeviceText) {
  struct Case {
    const char* device;
    OutputChoice expected;
  };
  const Case cases[] = {
      {"", {OutputKind::kScreen, ""}},
      {"   ", {OutputKind::kScreen, ""}},
      {" pantalla ", {OutputKind::kScreen, ""}},
      {"Screen", {OutputKind::kScreen, ""}},
      {"C:\\LLISTATS\\COEF.PDF", {OutputKind::kPdf, "C:\\LLISTATS\\COEF.PDF"}},
      {" /tmp/coef.Pdf ", {OutputKind::kPdf, "/tmp/coef.Pdf"}},
      {"coef.pdf", {OutputKind::kPdf, "coef.pdf"}},
      {"C:\\LLISTATS\\COEF.TXT", {OutputKind::kTextFile, "C:\\LLISTATS\\COEF.TXT"}},
      {"LLISTAT.LST", {OutputKind::kTextFile, "LLISTAT.LST"}},
      {"/tmp/llistat", {OutputKind::kTextFile, "/tmp/llistat"}},
      {"DADES\\SORTIDA", {OutputKind::kTextFile, "DADES\\SORTIDA"}},
      {"C:\\LLISTATS\\COEF.PDF.TXT", {OutputKind::kTextFile, "C:\\LLISTATS\\COEF.PDF.TXT"}},
      {" LPT1", {OutputKind::kPrinter, ""}},
      {"lpt1:", {OutputKind::kPrinter, ""}},
      {"PRN", {OutputKind::kPrinter, ""}},
      {"LPT2", {OutputKind::kPrinter, "LPT2"}},
      {" oficina_laser ", {OutputKind::kPrinter, "oficina_laser"}},
  };
  // The device is quoted in the failure message so that leading and trailing blanks can be seen.
  for (const Case& c : cases)
    EXPECT_EQ(ChooseOutput(c.device), c.expected) << '"' << c.device << '"';
}

// Two line feeds after N.I.F. leave one empty line. Column 3 gives two leading blanks. Trailing
// blanks are trimmed, every line ends in a newline, and the second page begins with a form feed
// rather than following one.
TEST(TextOutput, UnicodeLinesAndAFormFeedBetweenPages) {
  const PrintJob job =
      Lay(testing::SpoolBytes({"DEVICE x.txt", "PAGE 66 ", " 1 ,P\xb7GINA  , 0 ", " 10 ,N.I.F., 2 ",
                               " 3 ,\xc4\xcd\xb3, 1 ", "PAGE 66 ", " 2 ,ESPA\xa5\x41   , 1 "}));
  EXPECT_EQ(RenderListingText(job),
            "P\xc3\x80GINA   N.I.F.\n"
            "\n"
            "  \xe2\x94\x80\xe2\x95\x90\xe2\x94\x82\n"
            "\f ESPA\xc3\x91"
            "A\n");
  // A job with no pages renders as an empty string, not as a lone newline.
  EXPECT_EQ(RenderListingText(PrintJob{}), "");
}

// ASCII bytes pass unchanged. Box-drawing bytes fall back to ASCII look-alikes such as -, =, |, +
// and #. Control bytes such as tab and DEL become a blank.
TEST(PdfOutput, PlainCharactersForTheBaseFont) {
  struct Case {
    uint8_t cp850;
    uint8_t winAnsi;
  };
  const Case cases[] = {
      {'A', 'A'},   {'~', '~'},   {0xb7, 0xc0}, {0x85, 0xe0}, {0xa5, 0xd1}, {0x80, 0xc7},
      {0xf8, 0xb0}, {0xff, 0xa0}, {0x9f, 0x83}, {0xd5, 'i'},  {0xf2, '_'},  {0xc4, '-'},
      {0xcd, '='},  {0xb3, '|'},  {0xba, '|'},  {0xda, '+'},  {0xce, '+'},  {0xdb, '#'},
      {0xb0, '#'},  {0xfe, '#'},  {0x09, ' '},  {0x7f, ' '},
  };
  for (const Case& c : cases)
    EXPECT_EQ(int(WinAnsiForCp850(c.cp850)), int(c.winAnsi)) << "byte " << int(c.cp850);
}

// Runs a poppler tool on a file; nullopt when the tool is not installed.
std::optional<std::string> Poppler(const std::string& tool, const std::vector<std::string>& args) {
  // When PATH is unset, a fixed search path is used.
  const char* path = std::getenv("PATH");
  const std::string program = ResolveProgram(tool, path ? path : "/usr/bin:/bin");
  if (program.empty()) return std::nullopt;
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  // A failing run yields nullopt just like a missing tool, so callers cannot tell the two apart.
  if (RunTool(argv, "", &out, 60000) != 0) return std::nullopt;
  return out;
}

// The PDF's text as pdftotext reads it with the page's column pitch, each
// line's margin (a whole number of columns) taken off and the form feed
// after the last page dropped: the same layout as the text file's.
std::optional<std::string> TextLayer(const std::string& file, const PdfGeometry& g) {
  // The column pitch goes to pdftotext -fixed with five decimals, so each cell of the page reads
  // back as one character.
  char pitch[32];
  std::snprintf(pitch, sizeof pitch, "%.5f", double(g.cell));
  const std::optional<std::string> text = Poppler("pdftotext", {"-fixed", pitch, file, "-"});
  if (!text) return std::nullopt;
  // The margin in whole columns is rounded down. For example, a left margin of 36 and a cell of
  // 7.2 give 5 columns to strip from each line.
  const std::size_t indent = std::size_t(g.left / g.cell);
  std::string out;
  bool lineStart = true;
  std::size_t skipped = 0;
  for (char c : *text) {
    // Only leading blanks up to the margin are dropped, so a line's own indentation beyond the
    // margin survives.
    if (lineStart && c == ' ' && skipped < indent) {
      ++skipped;
      continue;
    }
    out += c;
    // pdftotext separates pages with a form feed, so a form feed also starts a new line here.
    lineStart = c == '\n' || c == '\f';
    if (lineStart) skipped = 0;
  }
  // The text rendering puts form feeds only between pages, so the one after the last page has to
  // go before the comparison.
  if (!out.empty() && out.back() == '\f') out.pop_back();
  return out;
}

// Two pages of what a report prints, box characters aside.
std::string ReportLikeSpool() {
  // "FINCA 002 - C. de Balmes, 112" keeps its inner comma because a text's column ends at its
  // first comma and its line feeds start after its last one. The "=" rule begins at column 20 with
  // 116 characters and so ends on column 135.
  return testing::SpoolBytes(
      {"DEVICEx.pdf", "PAGE 66 ", "*@e", " 1 ,ADMINISTRACI\xe0 \xb7NGELS ESPA\xa5\x41, 0 ", "JUSD",
       " 85 ,P\xb7GINA    1, 2 ", "*q", " 1 ,FINCA 002 - C. de Balmes, 112, 2 ", " 1 ,COD, 0 ",
       " 52 ,N.I.F., 0 ", " 128 ,   < G >, 1 ", " 1 ," + std::string(135, '-') + ", 1 ",
       " 1 ,002, 0 ", " 20 ,N\xa3ria Sol\x82 Ib\xa0\xa4\x65z, 0 ", " 68 ,100,0000, 0 ",
       " 128 ,  1,2345, 1 ", " 20 ," + std::string(116, '=') + ", 1 ", "PAGE 66 ",
       " 1 ,SEGONA P\x85GINA, 1 "});
}

TEST(PdfOutput, FacesAreEmbeddedAndTheTextLayerIsThePrintedText) {
  testing::TempFolder folder;
  const PrintJob job = Lay(ReportLikeSpool());
  const PdfRendering pdf = RenderPdf(job);
  ASSERT_TRUE(pdf.ok()) << pdf.libraryError;
  ASSERT_EQ(pdf.bytes.substr(0, 5), "%PDF-");
  // embedded is false when the TrueType faces could not be loaded, which is the case the message
  // blames on the missing font package.
  ASSERT_TRUE(pdf.embedded) << "fonts-dejavu-core is not installed";
  const std::string file = (folder.path / "coef.pdf").string();
  ASSERT_EQ(WriteListingFile(file, pdf.bytes), 0);

  const std::optional<std::string> fonts = Poppler("pdffonts", {file});
  if (!fonts) GTEST_SKIP() << "poppler-utils is not installed";
  // Both faces (the bold one for the emphasised heading), each embedded.
  std::istringstream table(*fonts);
  std::vector<std::string> faces;
  // pdffonts prints one row per font. Only the DejaVu rows are checked, and each name loses its
  // subset prefix up to the '+'.
  for (std::string line; std::getline(table, line);) {
    if (line.find("DejaVuSansMono") == std::string::npos) continue;
    std::istringstream columns(line);
    std::string name, type, encoding, embedded;
    columns >> name >> type >> encoding >> embedded;
    EXPECT_EQ(embedded, "yes") << line;
    faces.push_back(name.substr(name.find('+') + 1));
  }
  // The faces are sorted so that the order in which the PDF lists its fonts does not matter.
  std::sort(faces.begin(), faces.end());
  EXPECT_EQ(faces, (std::vector<std::string>{"DejaVuSansMono,Book", "DejaVuSansMono-Bold,Bold"}))
      << *fonts;

  const std::optional<std::string> text = TextLayer(file, pdf.geometry);
  ASSERT_TRUE(text.has_value());
  // The text layer must match the text output character for character, margins and page breaks
  // included.
  EXPECT_EQ(*text, RenderListingText(job));

  const std::optional<std::string> info = Poppler("pdfinfo", {file});
  ASSERT_TRUE(info.has_value());
  const std::size_t pages = info->find("Pages:");
  ASSERT_NE(pages, std::string::npos) << *info;
  // The offset of 6 skips "Pages:", and stoi skips the blanks after it.
  EXPECT_EQ(std::stoi(info->substr(pages + 6)), 2) << *info;
  // The page is A4 in landscape, measured in points.
  EXPECT_NE(info->find("841.89 x 595.276 pts (A4)"), std::string::npos) << *info;
}

// The outline qpdf reads from a PDF: each entry's page (from 1) and title
// (UTF-8), in order; nothing when qpdf is missing.
std::optional<std::vector<std::pair<int, std::string>>> Outline(const std::string& file) {
  const std::optional<std::string> json = Poppler("qpdf", {"--json", "--json-key=outlines", file});
  if (!json) return std::nullopt;
  std::vector<std::pair<int, std::string>> entries;
  const std::string pageKey = "\"destpageposfrom1\": ", titleKey = "\"title\": \"";
  for (std::size_t at = json->find(pageKey); at != std::string::npos;
       at = json->find(pageKey, at + 1)) {
    const int page = std::atoi(json->c_str() + at + pageKey.size());
    std::size_t t = json->find(titleKey, at);
    if (t == std::string::npos) break;
    std::string title;
    for (t += titleKey.size(); t < json->size() && (*json)[t] != '"'; ++t) {
      if ((*json)[t] == '\\' && (*json)[t + 1] == 'u') {
        const char32_t c = char32_t(std::stoul(json->substr(t + 2, 4), nullptr, 16));
        title += Cp850ToUtf8(std::string(1, char(UnicodeToCp850(c).value_or('?'))));
        t += 5;
      } else if ((*json)[t] == '\\') {
        title += (*json)[++t];
      } else {
        title += (*json)[t];
      }
    }
    entries.emplace_back(page, title);
  }
  return entries;
}

// A listing with three communities, one of them on two pages and one after
// a page without a head: the outline has an entry for each, going to its
// first page; the title and the date are in the properties; the text layer
// is the listing's, as without an outline.
TEST(PdfOutput, OutlineOfTheCommunitiesTitleAndDate) {
  testing::TempFolder folder;
  // Each page carries its community name on the fourth record, the line below the heading.
  auto page = [](const std::string& community) {
    return std::vector<std::string>{"PAGE 66 ",
                                    " 1 ,FINQUES EXEMPLE, 0 ",
                                    " 85 ,P\xb7GINA 1, 2 ",
                                    " 1 ," + community + ", 2 ",
                                    " 1 ,COD, 1 ",
                                    " 1 ," + std::string(135, '-') + ", 1 ",
                                    " 1 ,001, 1 "};
  };
  std::vector<std::string> records = {"DEVICE"};
  // The same community appears twice in a row, so its second page gets no entry of its own. The
  // empty name adds a page holding only TOTALS and no head. That is why the outline expects pages
  // 1, 3 and 5.
  for (const char* community : {"FINCA 002 - C. de Balmes, 112", "FINCA 002 - C. de Balmes, 112",
                                "FINCA 003 - Pla\x87"
                                "a Major, 1",
                                "", "FINCA 007 - Rambla Nova 3"}) {
    if (*community == '\0') {
      records.insert(records.end(), {"PAGE 66 ", " 1 ,TOTALS, 1 "});
      continue;
    }
    const std::vector<std::string> more = page(community);
    records.insert(records.end(), more.begin(), more.end());
  }
  std::string bytes;
  for (const std::string& r : records) bytes += r + "\r\n";
  const PrintJob job = Lay(bytes);
  ASSERT_EQ(job.pages.size(), 5u);

  // 12 April 2024, 7:30:05 UTC, made where clocks are two hours ahead.
  const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1712907005));
  // The renderer reads the local time zone, so TZ is switched only around RenderPdf and then
  // restored. It is unset afterwards when it was unset or empty before.
  const std::string zone = std::getenv("TZ") ? std::getenv("TZ") : "";
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  // The title is passed with surrounding blanks and in code page 850. pdfinfo must show it trimmed
  // and in UTF-8.
  const PdfRendering pdf = RenderPdf(job, DefaultPdfFonts(), {"  GESTI\xe0 DE QUOTES ", when});
  zone.empty() ? ::unsetenv("TZ") : ::setenv("TZ", zone.c_str(), 1);
  ::tzset();
  ASSERT_TRUE(pdf.ok()) << pdf.libraryError;
  const std::string file = (folder.path / "coef.pdf").string();
  ASSERT_EQ(WriteListingFile(file, pdf.bytes), 0);

  const auto outline = Outline(file);
  if (!outline) GTEST_SKIP() << "qpdf is not installed";
  // Page numbers are counted from 1, as qpdf reports them.
  EXPECT_EQ(*outline,
            (std::vector<std::pair<int, std::string>>{{1, "FINCA 002 - C. de Balmes, 112"},
                                                      {3, "FINCA 003 - Pla\u00e7a Major, 1"},
                                                      {5, "FINCA 007 - Rambla Nova 3"}}));

  const std::optional<std::string> info = Poppler("pdfinfo", {"-isodates", file});
  ASSERT_TRUE(info.has_value());
  EXPECT_NE(info->find("Title:           GESTI\u00d3 DE QUOTES\n"), std::string::npos) << *info;
  EXPECT_NE(info->find("CreationDate:    2024-04-12T09:30:05+02"), std::string::npos) << *info;

  const std::optional<std::string> text = TextLayer(file, pdf.geometry);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, RenderListingText(job));

  // Without communities there is no outline, and without a title none is set.
  const PrintJob plain = Lay(testing::SpoolBytes({"DEVICE", " 1 ,COEFICIENTS, 1 "}));
  const PdfRendering bare = RenderPdf(plain);
  ASSERT_TRUE(bare.ok());
  ASSERT_EQ(WriteListingFile(file, bare.bytes), 0);
  // A PDF without an outline yields an empty list. qpdf being missing would yield nullopt, but
  // that case was already skipped above.
  EXPECT_EQ(Outline(file), (std::vector<std::pair<int, std::string>>{}));
  EXPECT_EQ(Poppler("pdfinfo", {file})->find("Title:"), std::string::npos);
}

// A page of 66 lines of 135 columns, each with accented capitals and
// descenders, rendered: every line's ink is a band of its own, so no glyph
// touches the line above or below, and the whole width is on the page.
TEST(PdfOutput, TheLinesOfAFullPageDoNotTouch) {
  testing::TempFolder folder;
  // The pattern repeats and is then cut to exactly 135 columns, so every line fills the whole
  // width.
  std::string pattern = "\xb7\x90\xd6\xe0\xe9\xb6\xd2\xd7\xe2\xea\x8e\xd3\xd8\x99\x9a\x8f\xa5\x80";
  pattern += " gjpqy_|()[]{} ";
  std::string line;
  while (line.size() < 135) line += pattern;
  line.resize(135);
  // Emphasis is on for the first line only, because "*q" follows it. That makes the bold first
  // line the widest ink on the page.
  std::string spool = "DEVICEx.pdf\r\nPAGE 66 \r\n*@e\r\n";
  for (int i = 0; i < 66; ++i) {
    spool += " 1 ," + line + ", 1 \r\n";
    if (i == 0) spool += "*q\r\n";
  }
  const PdfRendering pdf = RenderPdf(Lay(spool));
  ASSERT_TRUE(pdf.ok());
  const std::string file = (folder.path / "page.pdf").string();
  ASSERT_EQ(WriteListingFile(file, pdf.bytes), 0);
  constexpr int kDotsPerInch = 300;
  // The page is rendered at 300 dots per inch in grey with antialiasing off, so each dot is either
  // clearly ink or clearly paper. -singlefile names the output page.pgm.
  if (!Poppler("pdftoppm", {"-r", std::to_string(kDotsPerInch), "-gray", "-aa", "no", "-aaVector",
                            "no", "-singlefile", file, (folder.path / "page").string()}))
    GTEST_SKIP() << "pdftoppm is not installed";

  // The picture: a binary grey map (P5), one byte a dot.
  std::istringstream picture(folder.Read("page.pgm"));
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  picture >> magic >> width >> height >> maximum;
  // A single whitespace byte separates the header's maximum value from the binary dots.
  picture.get();
  ASSERT_EQ(magic, "P5");
  std::vector<unsigned char> dots(std::size_t(width) * std::size_t(height));
  picture.read(reinterpret_cast<char*>(dots.data()), std::streamsize(dots.size()));
  ASSERT_TRUE(picture);
  auto inked = [&](int x, int y) {
    // A dot darker than mid-grey counts as ink.
    return dots[std::size_t(y) * std::size_t(width) + std::size_t(x)] < 128;
  };

  std::vector<std::pair<int, int>> bands;  // first and last row of each run of inked rows
  int rightmost = 0;
  for (int y = 0; y < height; ++y) {
    bool any = false;
    for (int x = 0; x < width; ++x) {
      if (!inked(x, y)) continue;
      any = true;
      rightmost = std::max(rightmost, x);
    }
    // A new band opens when a row has ink and the previous inked row is not directly above it.
    // Otherwise the current band is extended.
    if (any && (bands.empty() || bands.back().second != y - 1)) bands.emplace_back(y, y);
    if (any) bands.back().second = y;
  }
  EXPECT_EQ(bands.size(), 66u);
  // The leading in points becomes dots at 300/72 dots per point. For example, 8 points gives about
  // 33.3 dots, and every band must be shorter than that.
  const double leadingDots = pdf.geometry.leading * kDotsPerInch / 72.0;
  for (const auto& [first, last] : bands) EXPECT_LT(last - first + 1, leadingDots);
  ASSERT_FALSE(bands.empty());
  // The ink must not reach any page edge, which shows that no line is clipped.
  EXPECT_GT(bands.front().first, 0);
  EXPECT_LT(bands.back().second, height - 1);
  EXPECT_LT(rightmost, width - 1);
}

// Without the TrueType faces the PDF still comes out, in the reader's Courier.
TEST(PdfOutput, WithoutTheTrueTypeFacesTheBaseFontPrints) {
  testing::TempFolder folder;
  const PdfRendering pdf =
      RenderPdf(Lay(ReportLikeSpool()), PdfFonts{"/nowhere/mono.ttf", "/nowhere/bold.ttf"});
  ASSERT_TRUE(pdf.ok());
  EXPECT_FALSE(pdf.embedded);
  EXPECT_NE(pdf.bytes.find("/Courier-Bold"), std::string::npos);
  const std::string file = (folder.path / "coef.pdf").string();
  ASSERT_EQ(WriteListingFile(file, pdf.bytes), 0);
  const std::optional<std::string> text = Poppler("pdftotext", {"-layout", file, "-"});
  if (!text) GTEST_SKIP() << "pdftotext is not installed";
  // The name must come back from the base-font text as UTF-8 with its accents intact.
  EXPECT_NE(text->find("N\xc3\xbaria Sol\xc3\xa9 Ib\xc3\xa1\xc3\xb1"
                       "ez"),
            std::string::npos)
      << *text;
}

// A text longer than the PDF library takes in one string still prints whole.
TEST(PdfOutput, ATextRecordOfAnyLengthPrints) {
  testing::TempFolder folder;
  // The text totals 70,008 characters, more than the library takes in one string.
  const std::string longText = "BEGIN" + std::string(70000, 'x') + "END";
  const PdfRendering pdf =
      RenderPdf(Lay(testing::SpoolBytes({"DEVICE x.pdf", " 1 ," + longText + ", 1 "})));
  ASSERT_TRUE(pdf.ok()) << pdf.libraryError;
  const std::string file = (folder.path / "long.pdf").string();
  ASSERT_EQ(WriteListingFile(file, pdf.bytes), 0);
  // The text reader stops at 50,000 characters a page, so the line's two
  // ends are read apart: the left and the right edge of the page.
  auto lettersIn = [&](const std::string& left, const std::string& width) {
    const std::optional<std::string> text =
        Poppler("pdftotext", {"-x", left, "-y", "0", "-W", width, "-H", "595", file, "-"});
    std::string letters;
    for (char c : text.value_or(""))
      if (c != ' ' && c != '\n' && c != '\f') letters += c;
    return letters;
  };
  // A -v run checks that pdftotext exists before anything else is read.
  if (!Poppler("pdftotext", {"-v"})) GTEST_SKIP() << "pdftotext is not installed";
  EXPECT_EQ(lettersIn("0", "100").substr(0, 8), "BEGINxxx");
  // This crop runs from x = 700 to 842, the right edge of the landscape page.
  const std::string right = lettersIn("700", "142");
  EXPECT_EQ(right.substr(right.size() - 6), "xxxEND");
}

TEST(PdfOutput, AListingWithoutPagesIsOneBlankPage) {
  // An empty job still yields a PDF, with one page in its page tree.
  const std::optional<std::string> pdf = RenderListingPdf(PrintJob{});
  ASSERT_TRUE(pdf.has_value());
  EXPECT_NE(pdf->find("/Count 1"), std::string::npos);
}

// The lookup returns "/usr/bin/" plus the name for installed programs and an empty string
// otherwise. The run step records its argv and input and returns exitCode. Both lambdas capture
// this, so the fake must outlive every use of its runner.
struct FakePrintCommand {
  std::vector<std::string> installed{"lp", "lpr"};
  int exitCode = 0;
  std::vector<std::vector<std::string>> calls;
  std::string input;
  PrintCommandRunner Runner() {
    return {[this](const std::string& name) {
              return std::find(installed.begin(), installed.end(), name) != installed.end()
                         ? "/usr/bin/" + name
                         : std::string();
            },
            [this](const std::vector<std::string>& argv, const std::string& text) {
              calls.push_back(argv);
              input = text;
              return exitCode;
            }};
  }
};

// lp is preferred and takes the queue after -d. lpr is used only when lp is missing, with -P. The
// queue always stays a single argv element and is converted from code page 850 to UTF-8. The
// command's input is the text rendering of the job.
TEST(PrinterOutput, CommandByQueueAndProgram) {
  struct Case {
    const char* what;
    std::vector<std::string> installed;
    std::string queue;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {"default printer through lp", {"lp", "lpr"}, "", {"/usr/bin/lp"}},
      {"a queue through lp", {"lp", "lpr"}, "oficina", {"/usr/bin/lp", "-d", "oficina"}},
      {"lpr where there is no lp", {"lpr"}, "oficina", {"/usr/bin/lpr", "-P", "oficina"}},
      {"a queue that looks like an option stays one argument",
       {"lp"},
       "-h evil; rm -rf x",
       {"/usr/bin/lp", "-d", "-h evil; rm -rf x"}},
      {"a queue name in code page 850 goes out in UTF-8",
       {"lp"},
       "RECEPCI\xa2",
       {"/usr/bin/lp", "-d", "RECEPCI\xc3\xb3"}},
  };
  const PrintJob job = Lay(TwoPageSpool("LPT1"));
  for (const Case& c : cases) {
    FakePrintCommand fake;
    fake.installed = c.installed;
    const PrintFailure failure = SendToPrinter(job, c.queue, fake.Runner());
    EXPECT_FALSE(failure.failed()) << c.what;
    ASSERT_EQ(fake.calls.size(), 1u) << c.what;
    EXPECT_EQ(fake.calls[0], c.argv) << c.what;
    EXPECT_EQ(fake.input, RenderListingText(job)) << c.what;
  }
}

// With no print program found, nothing runs and kNoPrintCommand is returned. A nonzero exit gives
// kPrinterRefused, with the queue as the subject and the exit status as the code.
TEST(PrinterOutput, FailuresAreReported) {
  const PrintJob job = Lay(TwoPageSpool("LPT1"));
  {
    FakePrintCommand fake;
    fake.installed.clear();
    const PrintFailure failure = SendToPrinter(job, "", fake.Runner());
    EXPECT_EQ(failure.error, PrintError::kNoPrintCommand);
    EXPECT_TRUE(fake.calls.empty());
  }
  {
    FakePrintCommand fake;
    fake.exitCode = 1;
    const PrintFailure failure = SendToPrinter(job, "nowhere", fake.Runner());
    EXPECT_EQ(failure.error, PrintError::kPrinterRefused);
    EXPECT_EQ(failure.subject, "nowhere");
    EXPECT_EQ(failure.code, 1);
  }
  {
    // Nothing to print wastes no paper.
    FakePrintCommand fake;
    // An empty job returns no failure and never calls the runner.
    EXPECT_FALSE(SendToPrinter(PrintJob{}, "", fake.Runner()).failed());
    EXPECT_TRUE(fake.calls.empty());
  }
}

}  // namespace
}  // namespace vur
