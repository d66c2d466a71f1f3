#include "apps/vurprint/pdf_output.h"

#include <hpdf.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <memory>
#include <vector>

#include "apps/vurprint/listing_index.h"
#include "core/text.h"
#include "platform/cp850.h"

namespace vur {
namespace {

// The Unicode characters above U+00FF that WinAnsi holds, at 0x80 to 0x9F
// (0 where the code is unused).
constexpr std::array<char32_t, 32> kWinAnsiHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Box drawing (U+2500..U+257F) by what the stroke looks like.
char BoxCharacter(char32_t c) {
  switch (c) {
    case 0x2500:
      return '-';
    case 0x2550:
      return '=';
    case 0x2502:
    case 0x2551:
      return '|';
    default:
      return '+';
  }
}

// A4 landscape, in points, and the margins most printers can print within.
constexpr float kPageWidth = 841.89f;
constexpr float kPageHeight = 595.276f;
constexpr float kSideMargin = 24.0f;
constexpr float kTopMargin = 14.0f;
// White between the lowest glyph of a line and the highest of the next, as a
// share of a line's height.
constexpr float kLineGap = 0.08f;
constexpr std::size_t kLongestString = 4096;

#ifndef VUR_PDF_FONT
#define VUR_PDF_FONT ""
#endif
#ifndef VUR_PDF_BOLD_FONT
#define VUR_PDF_BOLD_FONT ""
#endif

// A face's heights and width, as shares of the font size.
struct FaceMetrics {
  float ascent = 0;   // the highest a glyph reaches above the baseline
  float descent = 0;  // the lowest below it, as a positive number
  float advance = 0;  // every glyph's width
};

FaceMetrics MetricsOf(HPDF_Font font, bool embedded) {
  FaceMetrics m;
  m.advance = float(HPDF_Font_GetUnicodeWidth(font, 'M')) / 1000.0f;
  if (embedded) {
    // A TrueType face's ascent and descent cover its accented capitals and
    // its descenders.
    m.ascent = float(HPDF_Font_GetAscent(font)) / 1000.0f;
    m.descent = -float(HPDF_Font_GetDescent(font)) / 1000.0f;
  } else {
    // The base font's ascent leaves accents out; its box holds them.
    const HPDF_Box box = HPDF_Font_GetBBox(font);
    m.ascent = box.top / 1000.0f;
    m.descent = -box.bottom / 1000.0f;
  }
  return m;
}

// The size that fits `columns` cells across and `rows` lines down, with the
// columns spread over the width when the lines' height is what limits it.
PdfGeometry GeometryFor(const FaceMetrics& face, float columns, float rows) {
  PdfGeometry g;
  g.left = kSideMargin;
  g.top = kPageHeight - kTopMargin;
  g.leading = (kPageHeight - 2 * kTopMargin) / rows;
  g.cell = (kPageWidth - 2 * kSideMargin) / columns;
  const float height = face.ascent + face.descent;
  g.fontSize = std::min(g.leading / (height * (1 + kLineGap)), g.cell / face.advance);
  // The white between lines is shared above and below each.
  g.ascent = (g.leading - height * g.fontSize) / 2 + face.ascent * g.fontSize;
  return g;
}

struct PdfErrors {
  HPDF_STATUS first = HPDF_OK;
};

void OnPdfError(HPDF_STATUS error, HPDF_STATUS, void* data) {
  auto* errors = static_cast<PdfErrors*>(data);
  if (errors->first == HPDF_OK) errors->first = error;
}

struct PdfDeleter {
  void operator()(HPDF_Doc pdf) const { HPDF_Free(pdf); }
};

// One line, in runs of cells that share their emphasis; blank runs are skipped.
void ShowLine(HPDF_Page page, const PrintedLine& line, HPDF_Font regular, HPDF_Font bold,
              const PdfGeometry& g, float baseline) {
  std::size_t from = 0;
  while (from < line.text.size()) {
    std::size_t to = from + 1;
    while (to < line.text.size() && line.emphasis[to] == line.emphasis[from]) ++to;
    const std::string_view run = std::string_view(line.text).substr(from, to - from);
    if (run.find_first_not_of(' ') != std::string_view::npos) {
      HPDF_Page_SetFontAndSize(page, line.emphasis[from] ? bold : regular, g.fontSize);
      // The library takes no string longer than 64K bytes: a longer run goes
      // out in pieces, each at its own column.
      for (std::size_t at = 0; at < run.size(); at += kLongestString) {
        const std::string shown = WinAnsiText(run.substr(at, kLongestString));
        HPDF_Page_TextOut(page, g.left + float(from + at) * g.cell, baseline, shown.c_str());
      }
    }
    from = to;
  }
}

// A moment as the PDF's dates hold it: local time and its offset from UTC.
HPDF_Date PdfDate(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  const long offset = local.tm_gmtoff;
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  HPDF_Date date{};
  date.year = local.tm_year + 1900;
  date.month = local.tm_mon + 1;
  date.day = local.tm_mday;
  date.hour = local.tm_hour;
  date.minutes = local.tm_min;
  date.seconds = std::min(local.tm_sec, 59);  // a leap second
  date.ind = offset == 0 ? 'Z' : offset < 0 ? '-' : '+';
  date.off_hour = HPDF_INT(minutes / 60);
  date.off_minutes = HPDF_INT(minutes % 60);
  return date;
}

// The title and the date in the document's properties, and an outline entry
// for each community going to its first page. Texts are handed over in
// WinAnsi with its encoder, which the library writes out as Unicode.
void DescribeDocument(HPDF_Doc pdf, const PrintJob& job, const std::vector<HPDF_Page>& pages,
                      const PdfDocumentInfo& info) {
  HPDF_Encoder winAnsi = HPDF_GetEncoder(pdf, "WinAnsiEncoding");
  const std::string title(TrimBlanks(info.title));
  if (!title.empty()) {
    HPDF_SetCurrentEncoder(pdf, "WinAnsiEncoding");
    HPDF_SetInfoAttr(pdf, HPDF_INFO_TITLE, WinAnsiText(title).c_str());
  }
  if (info.created) HPDF_SetInfoDateAttr(pdf, HPDF_INFO_CREATION_DATE, PdfDate(*info.created));
  bool outlined = false;
  for (const CommunityStart& start : CommunityStarts(job)) {
    if (std::size_t(start.page) >= pages.size()) break;
    HPDF_Outline entry =
        HPDF_CreateOutline(pdf, nullptr, WinAnsiText(start.heading.text).c_str(), winAnsi);
    HPDF_Destination page = HPDF_Page_CreateDestination(pages[std::size_t(start.page)]);
    if (!entry || !page) break;
    HPDF_Destination_SetFit(page);
    HPDF_Outline_SetDestination(entry, page);
    outlined = true;
  }
  if (outlined) HPDF_SetPageMode(pdf, HPDF_PAGE_MODE_USE_OUTLINE);
}

}  // namespace

uint8_t WinAnsiForCp850(uint8_t byte) {
  const char32_t c = Cp850ToUnicode(byte);
  if (c >= 0x20 && c < 0x7F) return uint8_t(c);
  if (c >= 0xA0 && c <= 0xFF) return uint8_t(c);
  for (std::size_t i = 0; i < kWinAnsiHigh.size(); ++i)
    if (kWinAnsiHigh[i] == c && c != 0) return uint8_t(0x80 + i);
  if (c == 0x0131) return 'i';  // dotless i
  if (c == 0x2017) return '_';  // double low line
  if (c >= 0x2500 && c <= 0x257F) return uint8_t(BoxCharacter(c));
  if (c >= 0x2580 && c <= 0x25A0) return '#';  // blocks, shades, the square
  if (c < 0x20 || c == 0x7F) return ' ';
  return '?';
}

std::string WinAnsiText(std::string_view cp850) {
  std::string out(cp850.size(), ' ');
  for (std::size_t i = 0; i < cp850.size(); ++i) out[i] = char(WinAnsiForCp850(uint8_t(cp850[i])));
  return out;
}

PdfFonts DefaultPdfFonts() {
  return {VUR_PDF_FONT, VUR_PDF_BOLD_FONT};
}

PdfRendering RenderPdf(const PrintJob& job, const PdfFonts& fonts, const PdfDocumentInfo& info) {
  PdfRendering result;
  PdfErrors errors;
  std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, PdfDeleter> pdf(HPDF_New(OnPdfError, &errors));
  if (!pdf) {
    result.libraryError = HPDF_FAILD_TO_ALLOC_MEM;
    return result;
  }
  HPDF_SetCompressionMode(pdf.get(), HPDF_COMP_ALL);
  HPDF_SetInfoAttr(pdf.get(), HPDF_INFO_CREATOR, "VURPRINT");

  // The TrueType faces, embedded; a system without them still gets its PDF,
  // in the reader's Courier.
  HPDF_Font regular = nullptr, bold = nullptr;
  if (!fonts.regular.empty() && !fonts.bold.empty() && ::access(fonts.regular.c_str(), R_OK) == 0 &&
      ::access(fonts.bold.c_str(), R_OK) == 0) {
    const char* regularName = HPDF_LoadTTFontFromFile(pdf.get(), fonts.regular.c_str(), HPDF_TRUE);
    const char* boldName = HPDF_LoadTTFontFromFile(pdf.get(), fonts.bold.c_str(), HPDF_TRUE);
    if (regularName && boldName) {
      regular = HPDF_GetFont(pdf.get(), regularName, "WinAnsiEncoding");
      bold = HPDF_GetFont(pdf.get(), boldName, "WinAnsiEncoding");
    }
    if (!regular || !bold) {
      regular = bold = nullptr;
      errors.first = HPDF_OK;  // a face the library cannot read falls back
      HPDF_ResetError(pdf.get());
    }
  }
  result.embedded = regular && bold;
  if (!result.embedded) {
    regular = HPDF_GetFont(pdf.get(), "Courier", "WinAnsiEncoding");
    bold = HPDF_GetFont(pdf.get(), "Courier-Bold", "WinAnsiEncoding");
  }
  if (!regular || !bold) {
    result.libraryError = errors.first != HPDF_OK ? errors.first : HPDF_INVALID_FONT_NAME;
    return result;
  }

  const FaceMetrics face = MetricsOf(regular, result.embedded);
  const PdfGeometry g = GeometryFor(face, float(job.Width()), float(job.Height()));
  result.geometry = g;
  const float stretch = std::max(1.0f, g.cell / (face.advance * g.fontSize));

  const std::size_t pages = std::max<std::size_t>(job.pages.size(), 1);
  std::vector<HPDF_Page> added;
  for (std::size_t p = 0; p < pages && errors.first == HPDF_OK; ++p) {
    HPDF_Page page = HPDF_AddPage(pdf.get());
    if (!page) break;
    added.push_back(page);
    HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_A4, HPDF_PAGE_LANDSCAPE);
    if (p >= job.pages.size()) continue;
    HPDF_Page_BeginText(page);
    // Every glyph widened to fill its column.
    HPDF_Page_SetHorizontalScalling(page, 100.0f * stretch);
    for (const auto& [number, line] : job.pages[p].lines) {
      const float baseline = g.top - float(number) * g.leading - g.ascent;
      ShowLine(page, line, regular, bold, g, baseline);
    }
    HPDF_Page_EndText(page);
  }
  if (errors.first == HPDF_OK) DescribeDocument(pdf.get(), job, added, info);
  if (errors.first == HPDF_OK) HPDF_SaveToStream(pdf.get());
  if (errors.first != HPDF_OK) {
    result.libraryError = errors.first;
    return result;
  }
  std::string bytes(HPDF_GetStreamSize(pdf.get()), '\0');
  HPDF_UINT32 length = HPDF_UINT32(bytes.size());
  if (HPDF_ReadFromStream(pdf.get(), reinterpret_cast<HPDF_BYTE*>(bytes.data()), &length) !=
          HPDF_OK &&
      length == 0) {
    result.libraryError = errors.first != HPDF_OK ? errors.first : HPDF_FILE_IO_ERROR;
    return result;
  }
  bytes.resize(length);
  result.bytes = std::move(bytes);
  return result;
}

std::optional<std::string> RenderListingPdf(const PrintJob& job) {
  PdfRendering pdf = RenderPdf(job);
  if (!pdf.ok()) return std::nullopt;
  return std::move(pdf.bytes);
}

}  // namespace vur
