// The listing on the terminal: a view over its lines that scrolls with the
// keys, and the message box for what went wrong.
#pragma once

#include "apps/vurprint/page_layout.h"
#include "screen/screen.h"

namespace vur {

// Shows the listing until Esc or q: Up/Down a line, PgUp/PgDn a screen,
// Home/End the start and the end, Left/Right sideways over the wide listing;
// F3 asks for a text and shows the first place it is printed from the top of
// the screen on, F4 the next place (after the last page, from the first), F5
// asks for a page and F6 for a community's code and show its first line at
// the top. Pages follow each other with a blank line between them;
// emphasised cells show in the highlight colour, a found text in the input
// colour. The last row tells the pages in view ("2/5", "2-3/5") and the keys,
// in the session's language; a question and what a find could not find are
// said there too.
void ShowListing(Screen& screen, const PrintJob& job);

// Clears the screen, shows the message and waits for a key (or a click).
void ShowMessageAndWait(Screen& screen, const std::string& message);

}  // namespace vur
