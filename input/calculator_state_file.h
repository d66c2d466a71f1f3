// The calculator's state file, "VURCALC.TMP" in the terminal folder: the
// whole state of the calculator between uses and between runs.
//
// Readable by its user only, replaced whole at every save. Text lines ending
// in CR LF, fields separated by commas, numbers with at
// most 15 significant digits, texts quoted, flags as 0 / -1:
//   1       panel column, first tape line, current, total
//   2       cleared, typing, has point, decimals
//   3       last key, pending (quoted; "" for none)
//   4..25   tape line 1..22: value, has point, decimals, operator (quoted)
#pragma once

#include <string>
#include <string_view>

#include "core/session.h"
#include "input/calculator.h"

namespace vur {

inline constexpr std::string_view kCalculatorStateFile = "VURCALC.TMP";

// The state file's text.
std::string CalculatorStateText(const CalculatorState& state);

// The state a state file's bytes describe. Fields are taken in order until the
// end of the file; a field missing or unreadable keeps its start value, and
// every value is brought into its range (finite numbers, panel column 1..55,
// first tape line 2..23, decimals 0..99).
CalculatorState ReadCalculatorState(std::string_view bytes);

// The state file of the session's terminal, or the start state when there is
// none; and the state written back whole (false when it could not be).
CalculatorState LoadCalculatorState(const Session& session);
bool SaveCalculatorState(const Session& session, const CalculatorState& state);

}  // namespace vur
