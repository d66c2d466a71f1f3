// The listing as plain text: UTF-8, one line a line, a form feed between pages.
#pragma once

#include <string>
#include <string_view>

#include "apps/vurprint/page_layout.h"

namespace vur {

// Each page's lines down to its last printed one, trailing blanks dropped,
// each ended by "\n"; every page after the first begins with "\f". Emphasis
// does not show in plain text.
std::string RenderListingText(const PrintJob& job);

// Creates or empties the file at a host path and writes the bytes; false when
// any of it fails.
bool WriteWholeFile(const std::string& hostPath, std::string_view bytes);

}  // namespace vur
