/*
 * Maps a listing's device text to an output kind. It tests the trimmed, upper-cased text in a
 * fixed order: screen names, a .PDF suffix, path-like text, then printer names. The order matters:
 * "REPORT.PDF" becomes a PDF before the extension test could make it a text file.
 */
#include "apps/vurprint/device.h"

#include "core/text.h"

namespace vur {
namespace {

// The last component of a path has an extension when a "." follows its first
// character (".profile" style names have none).
bool HasExtension(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\:");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // "A.TXT" has its dot at 1 and counts; ".PROFILE" (dot at 0) and "NAME." (nothing after the dot)
  // do not.
  return dot != std::string_view::npos && dot > 0 && dot + 1 < name.size();
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

OutputChoice ChooseOutput(std::string_view device) {
  const std::string trimmed(TrimBlanks(device));
  const std::string upper = UpperCase850(trimmed);
  if (upper.empty() || upper == "PANTALLA" || upper == "SCREEN") return {OutputKind::kScreen, {}};
  // The size test keeps a bare ".PDF" out. The target keeps the text's own case.
  if (EndsWith(upper, ".PDF") && upper.size() > 4) return {OutputKind::kPdf, trimmed};
  if (upper.find_first_of("/\\") != std::string::npos || HasExtension(upper))
    return {OutputKind::kTextFile, trimmed};
  std::string_view name = upper;
  if (EndsWith(name, ":")) name.remove_suffix(1);
  // "LPT1:" loses its colon here and goes to the default printer with an empty target.
  if (name == "LPT1" || name == "PRN") return {OutputKind::kPrinter, {}};
  return {OutputKind::kPrinter, trimmed};
}

}  // namespace vur
