// The spool file the report is written to, one record a line, for the suite's
// print program: device, page, control, justification and text records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/session.h"

namespace vur {

// The open spool and the page counters, which carry over from one spool of
// the run to the next until a page record.
struct Spool {
  int fd = -1;
  int16_t SpoolLinesOnPage = 0;  // line feeds written since the last page record
  int16_t SpoolPageLength = 0;   // the length in the last page record
  std::string record;            // the record being built, kept to save an allocation a record
};

// Creates or empties WorkFolder + "vurprint.tmp", holds it exclusively, and
// writes the device record. When the file cannot be had (missing folder, held
// by another process) nothing is said and the writes that follow do nothing.
void OpenSpool(Spool& spool, const Session& session, std::string_view device);
void CloseSpool(Spool& spool);

// A text at column with lineFeeds line feeds after it; control bytes in the
// text go out as blanks. A full page gets a page record first.
void SpoolText(Spool& spool, int16_t column, std::string_view text, int16_t lineFeeds);
// A new page of length lines.
void SpoolPage(Spool& spool, int16_t length);
// "*" + controlText, for the print program.
void SpoolCommand(Spool& spool, std::string_view controlText);
// Normalises a justification code (C, D, A, E or "N n \mask\") into code and
// writes it.
void SpoolJustify(Spool& spool, std::string& code);

// A number as the spool writes it: sign or blank, digits, blank.
std::string SpoolNumber(int32_t value);

}  // namespace vur
