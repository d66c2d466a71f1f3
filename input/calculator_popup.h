// The tape calculator pop-up (Alt+X): a 26-column panel on the bottom rows of
// the screen with a paper tape of 22 lines (21 shown, 20 on a 24-row screen)
// above an entry line. On F it
// hands back the value on show in hundredths, which key input types into the
// field being edited. The state is read from and written back to the state
// file around every use.
#pragma once

#include <string>

#include "core/session.h"
#include "format/formatting.h"
#include "input/input.h"

namespace vur {

// Draws the panel, runs the keys until F / Alt+F (the result) or Esc (empty),
// gives the screen, the exit-key table and the attribute back and saves the
// state. A console smaller than 24 x 80 opens nothing and beeps.
std::string CalculatorPopup(Input& in, Formatting& fmt, const Session& session);

}  // namespace vur
