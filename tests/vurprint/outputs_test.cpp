#include <gtest/gtest.h>

#include <algorithm>

#include "apps/vurprint/device.h"
#include "apps/vurprint/pdf_output.h"
#include "apps/vurprint/printer_output.h"
#include "apps/vurprint/text_output.h"
#include "platform/posix_processes.h"
#include "tests/vurprint/vurprint_rig.h"

namespace vur {
namespace {

PrintJob Lay(const std::string& bytes) {
  const SpoolReadResult spool = ReadSpool(bytes);
  EXPECT_TRUE(spool.ok()) << "line " << spool.errorLine;
  return LayOutSpool(spool.records);
}

// Two pages: an emphasised heading with accents, a full-width rule, the
// rightmost column heading, and a box character.
std::string TwoPageSpool(const std::string& device) {
  return testing::SpoolBytes({"DEVICE" + device, "PAGE 66 ", "*@e",
                              " 1 ,COMUNITAT ESPA\xa5"
                              "A, 0 ",
                              "JUSD", " 85 ,P\xb7GINA    1, 2 ", "*q",
                              " 1 ,FINCA 001 - CAL PEP, 2 ", " 128 ,   < G >, 1 ",
                              " 1 ," + std::string(135, '-') + ", 1 ", " 20 ,\xc4\xc4 TOTALS, 1 ",
                              "PAGE 66 ", " 1 ,SEGONA, 1 "});
}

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
  for (const Case& c : cases)
    EXPECT_EQ(ChooseOutput(c.device), c.expected) << '"' << c.device << '"';
}

TEST(TextOutput, UnicodeLinesAndAFormFeedBetweenPages) {
  const PrintJob job =
      Lay(testing::SpoolBytes({"DEVICE x.txt", "PAGE 66 ", " 1 ,P\xb7GINA  , 0 ", " 10 ,N.I.F., 2 ",
                               " 3 ,\xc4\xcd\xb3, 1 ", "PAGE 66 ",
                               " 2 ,ESPA\xa5"
                               "A   , 1 "}));
  EXPECT_EQ(RenderListingText(job),
            "P\xc3\x80GINA   N.I.F.\n"
            "\n"
            "  \xe2\x94\x80\xe2\x95\x90\xe2\x94\x82\n"
            "\f ESPA\xc3\x91"
            "A\n");
  EXPECT_EQ(RenderListingText(PrintJob{}), "");
}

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
  const char* path = std::getenv("PATH");
  const std::string program = ResolveProgram(tool, path ? path : "/usr/bin:/bin");
  if (program.empty()) return std::nullopt;
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  if (RunTool(argv, "", &out, 60000) != 0) return std::nullopt;
  return out;
}

TEST(PdfOutput, PagesAndTextReadBack) {
  testing::TempFolder folder;
  const std::optional<std::string> pdf = RenderListingPdf(Lay(TwoPageSpool("x.pdf")));
  ASSERT_TRUE(pdf.has_value());
  ASSERT_EQ(pdf->substr(0, 5), "%PDF-");
  EXPECT_NE(pdf->find("/Courier-Bold"), std::string::npos);  // the emphasised heading
  const std::string file = (folder.path / "coef.pdf").string();
  ASSERT_EQ(WriteListingFile(file, *pdf), 0);

  const std::optional<std::string> text = Poppler("pdftotext", {"-layout", file, "-"});
  if (!text) GTEST_SKIP() << "pdftotext is not installed";
  EXPECT_EQ(std::count(text->begin(), text->end(), '\f'), 2);
  std::vector<std::string> lines;
  std::string line;
  for (char c : *text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  auto lineWith = [&](const std::string& part) {
    return std::find_if(lines.begin(), lines.end(),
                        [&](const std::string& l) { return l.find(part) != std::string::npos; });
  };
  const auto heading = lineWith(
      "COMUNITAT ESPA\xc3\x91"
      "A");
  ASSERT_NE(heading, lines.end()) << *text;
  // The page number sits near column 85, as placed (pdftotext rebuilds the
  // columns from positions, give or take one; the "Ñ" before it is 2 bytes).
  const std::size_t page = heading->find("P\xc3\x80GINA    1");
  ASSERT_NE(page, std::string::npos) << *heading;
  EXPECT_NEAR(double(page - 1), 84.0, 2.0) << *heading;
  EXPECT_NE(lineWith("FINCA 001 - CAL PEP"), lines.end());
  // The last column heading and the whole rule fit on the page.
  EXPECT_NE(lineWith("< G >"), lines.end());
  EXPECT_NE(lineWith(std::string(135, '-')), lines.end());
  EXPECT_NE(lineWith("-- TOTALS"), lines.end());
  EXPECT_NE(lineWith("SEGONA"), lines.end());

  const std::optional<std::string> info = Poppler("pdfinfo", {file});
  if (info) {
    const std::size_t pages = info->find("Pages:");
    ASSERT_NE(pages, std::string::npos) << *info;
    EXPECT_EQ(std::stoi(info->substr(pages + 6)), 2) << *info;
    EXPECT_NE(info->find("841.89 x 595.276 pts (A4)"), std::string::npos) << *info;
  }
}

// A text longer than the PDF library takes in one string still prints whole.
TEST(PdfOutput, ATextRecordOfAnyLengthPrints) {
  testing::TempFolder folder;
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
  if (!Poppler("pdftotext", {"-v"})) GTEST_SKIP() << "pdftotext is not installed";
  EXPECT_EQ(lettersIn("0", "100").substr(0, 8), "BEGINxxx");
  const std::string right = lettersIn("700", "142");
  EXPECT_EQ(right.substr(right.size() - 6), "xxxEND");
}

TEST(PdfOutput, AListingWithoutPagesIsOneBlankPage) {
  const std::optional<std::string> pdf = RenderListingPdf(PrintJob{});
  ASSERT_TRUE(pdf.has_value());
  EXPECT_NE(pdf->find("/Count 1"), std::string::npos);
}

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
    EXPECT_FALSE(SendToPrinter(PrintJob{}, "", fake.Runner()).failed());
    EXPECT_TRUE(fake.calls.empty());
  }
}

}  // namespace
}  // namespace vur
