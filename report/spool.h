// The spool file the report is written to, one record a line, for the suite's
// print program: device, page, control, justification and text records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/session.h"
#include "platform/private_file.h"

namespace vur {

// The open spool and the page counters, which carry over from one spool of
// the run to the next until a page record.
//
// A spool is written under a fresh name beside WorkFolder + "vurprint.tmp"
// and renamed over it when closed, so the print program only ever finds a
// whole report there: never half of one, never the last one again because
// this one could not be written.
struct Spool {
  Spool() = default;
  ~Spool();  // lets go of the spool's lock
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  std::unique_ptr<ReplacingFile> file;  // the spool being written
  int lockFd = -1;                      // the spool in place, held from OpenSpool on
  std::string path;                     // host path of "vurprint.tmp"
  // errno of the first failure since OpenSpool (ENOSPC a full disk, EROFS a
  // read-only one, EWOULDBLOCK held by another process, ELOOP a symbolic link
  // in its place); 0 while all is well.
  int error = 0;
  int16_t SpoolLinesOnPage = 0;  // line feeds written since the last page record
  int16_t SpoolPageLength = 0;   // the length in the last page record
  std::string record;            // the record being built, kept to save an allocation a record

  bool ok() const { return error == 0; }
};

// Starts a new spool for WorkFolder + "vurprint.tmp" and writes the device
// record. The spool in place is held exclusively (flock) from here on, and
// the new one from CloseSpool until the next report or the end of the run,
// the print program's run included, so two programs sharing a work folder
// cannot replace it under each other. A spool that cannot be had sets
// `error`, and the writes that follow do nothing.
void OpenSpool(Spool& spool, const Session& session, std::string_view device);
// Puts the written spool in place of the old one; a failure (a full disk
// shows here too) sets `error` and leaves the old spool as it was.
void CloseSpool(Spool& spool);
// Drops the spool being written (a report cut short): the old one stays.
void DiscardSpool(Spool& spool);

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
