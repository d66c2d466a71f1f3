// The listing as a PDF: A4 landscape, Courier, sized so that the listing's
// 135 columns and 66 lines (or its widest line and longest page) fit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "apps/vurprint/page_layout.h"

namespace vur {

// The WinAnsi byte a code page 850 byte prints as in the PDF's base fonts:
// letters and signs map to themselves, box and block characters to the
// nearest plain character ("-", "=", "|", "+", "#"), anything else to "?".
uint8_t WinAnsiForCp850(uint8_t byte);
std::string WinAnsiText(std::string_view cp850);

// The PDF, or the PDF library's error code when it failed.
struct PdfRendering {
  std::string bytes;
  unsigned long libraryError = 0;
  bool ok() const { return libraryError == 0; }
};

// The listing as a PDF. Emphasised cells print in Courier-Bold. A listing
// without pages gives one blank page.
PdfRendering RenderPdf(const PrintJob& job);
// The same, nothing when the PDF library fails.
std::optional<std::string> RenderListingPdf(const PrintJob& job);

}  // namespace vur
