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

// Writes a listing file at a host path: the whole file under a fresh name
// beside it, 0600, renamed into place when complete, so a failure leaves the
// old file as it was. A symbolic link in its place is refused (ELOOP), not
// written through. Returns 0 or the errno of the failure.
int WriteListingFile(const std::string& hostPath, std::string_view bytes);

}  // namespace vur
