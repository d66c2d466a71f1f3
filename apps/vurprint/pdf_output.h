// The listing as a PDF: A4 landscape, in a monospaced TrueType font embedded
// in the file (DejaVu Sans Mono from Debian's fonts-dejavu-core), sized so
// that the listing's 135 columns and 66 lines (or its widest line and longest
// page) fit and no glyph of one line touches the next.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "apps/vurprint/page_layout.h"

namespace vur {

// The WinAnsi byte a code page 850 byte prints as in the PDF's fonts:
// letters and signs map to themselves, box and block characters to the
// nearest plain character ("-", "=", "|", "+", "#"), anything else to "?".
uint8_t WinAnsiForCp850(uint8_t byte);
std::string WinAnsiText(std::string_view cp850);

// The TrueType files of the regular and the bold face.
struct PdfFonts {
  std::string regular;
  std::string bold;
};
// The faces the build found on this system; when they cannot be read, the
// PDF falls back to the reader's Courier, not embedded.
PdfFonts DefaultPdfFonts();

// Where the cells of a page are, in points: column c (0-based) starts at
// left + c * cell, line l's baseline is at top - l * leading - ascent.
struct PdfGeometry {
  float fontSize = 0;
  float cell = 0;     // the column pitch
  float leading = 0;  // the line pitch
  float left = 0;
  float top = 0;     // the top of the first line, from the page's foot
  float ascent = 0;  // from a line's top to its baseline
};

// The PDF, or the PDF library's error code when it failed.
struct PdfRendering {
  std::string bytes;
  unsigned long libraryError = 0;
  bool embedded = false;  // the TrueType faces are in the file
  PdfGeometry geometry;
  bool ok() const { return libraryError == 0; }
};

// What the PDF says of itself in its properties.
struct PdfDocumentInfo {
  std::string title;  // code page 850; empty: none
  std::optional<std::chrono::system_clock::time_point> created;
};

// The listing as a PDF. Emphasised cells print in the bold face. A listing
// without pages gives one blank page. Its outline has an entry per
// community, named by the community's line and going to its first page, as
// the pages' heads tell them (see CommunityStarts); the reader opens with
// the outline shown when there is one.
PdfRendering RenderPdf(const PrintJob& job, const PdfFonts& fonts = DefaultPdfFonts(),
                       const PdfDocumentInfo& info = {});
// The same, nothing when the PDF library fails.
std::optional<std::string> RenderListingPdf(const PrintJob& job);

}  // namespace vur
