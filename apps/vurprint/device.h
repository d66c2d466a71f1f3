// Where a listing goes, by the device text of the spool's first record.
#pragma once

#include <string>
#include <string_view>

namespace vur {

enum class OutputKind : uint8_t { kScreen, kPdf, kTextFile, kPrinter };

struct OutputChoice {
  OutputKind kind = OutputKind::kScreen;
  // kPdf, kTextFile: the file's suite path; kPrinter: the queue name, empty
  // for the default printer.
  std::string target;
  bool operator==(const OutputChoice&) const = default;
};

// The device text without its blanks decides (letters in any case):
// - empty, "PANTALLA" or "SCREEN": the terminal;
// - a name ending in ".pdf": a PDF file;
// - any other path (holding "/" or "\", or a name with an extension): a text
//   file;
// - "LPT1" or "PRN" (a trailing ":" allowed): the default printer;
// - any other name: the printer queue of that name.
OutputChoice ChooseOutput(std::string_view device);

}  // namespace vur
