// The listing on the terminal: a view over its lines that scrolls with the
// keys, and the message box for what went wrong.
#pragma once

#include "apps/vurprint/page_layout.h"
#include "screen/screen.h"

namespace vur {

// Shows the listing until Esc or q: Up/Down a line, PgUp/PgDn a screen,
// Home/End the start and the end, Left/Right sideways over the wide listing.
// Pages follow each other with a blank line between them; emphasised cells
// show in the highlight colour. The last row tells the pages in view ("2/5",
// "2-3/5") and the keys, in the session's language.
void ShowListing(Screen& screen, const PrintJob& job);

// Clears the screen, shows the message and waits for a key (or a click).
void ShowMessageAndWait(Screen& screen, const std::string& message);

}  // namespace vur
