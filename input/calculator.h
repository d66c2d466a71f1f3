// The tape calculator (Alt+X): a 26-column panel at the bottom of the screen
// with a paper tape of 22 lines (21 shown) above an entry line. On F it hands
// back the value on show in hundredths, which key input types into the field
// being edited. Its whole state survives between uses in "VURCALC.TMP" in the
// terminal folder.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/session.h"
#include "format/formatting.h"
#include "input/input.h"

namespace vur {

inline constexpr std::string_view kCalculatorStateFile = "VURCALC.TMP";

// Panel columns and tape indices the calculator keeps to.
inline constexpr int16_t kCalculatorLastColumn = 55;  // panel left edge 1..55
inline constexpr int16_t kTapeEmpty = 23;             // first tape line when empty
inline constexpr int16_t kTapeFirstShown = 2;         // never below this
inline constexpr int16_t kTapeLines = 22;
// Fraction digits kept for one value: more say nothing a double can hold.
inline constexpr int16_t kCalculatorMaxDecimals = 99;

struct TapeLine {
  double Value = 0;
  int16_t HasPoint = 0;  // 0 / -1
  int16_t Decimals = 0;
  char Operator = ' ';  // blank on a result line
  bool operator==(const TapeLine&) const = default;
};

struct CalculatorState {
  int16_t PanelColumn = 1;
  int16_t FirstTapeLine = kTapeEmpty;
  double Current = 0;
  double Total = 0;
  int16_t Cleared = -1;  // a clear was the last action: the next C goes a stage further
  int16_t Typing = 0;    // digits of a new number are being typed
  int16_t HasPoint = 0;
  int16_t Decimals = 0;
  std::string LastKey;                          // the operator key being applied
  std::string Pending;                          // the operator waiting for its second operand
  std::array<TapeLine, kTapeLines + 1> Tape{};  // index 1..22; 22 the newest
  // A result that is not a finite number (division by zero, overflow): the
  // entry line says so until C clears it. Never written to the state file.
  bool Error = false;
  bool operator==(const CalculatorState&) const = default;
};

// The state file's text: CR LF lines, comma-separated fields, numbers with at
// most 15 significant digits, texts quoted.
std::string CalculatorStateText(const CalculatorState& state);

// The state a state file's bytes describe. Fields are taken in order until the
// end of the file; a field missing or unreadable keeps its start value, and
// every value is brought into its range (finite numbers, panel column 1..55,
// first tape line 2..23, flags 0 / -1, decimals 0..99).
CalculatorState ReadCalculatorState(std::string_view bytes);

// The state file of the session's terminal, or the start state when there is
// none; and the state written back whole (false when it could not be).
CalculatorState LoadCalculatorState(const Session& session);
bool SaveCalculatorState(const Session& session, const CalculatorState& state);

// The 22-character display mask of a value: "-" and the rightmost 21
// characters of "Z,ZZZ,ZZZ,ZZZ,ZZZ,ZZ9" + ("." and `decimals` nines when it
// has a point).
std::string CalculatorMask(int16_t hasPoint, int16_t decimals);

// The value on show (the entry while typing, else the running total) in
// hundredths: no point when it has at most two decimals ("700" for 7, "1250"
// for 12.5, "12.5" for 0.125). The sign is not carried. Empty on an error.
std::string CalculatorResult(const CalculatorState& state);

// The pop-up: draws the panel, runs the keys until F / Alt+F (the result) or
// Esc (empty), gives the screen, the exit-key table and the attribute back
// and saves the state. A console smaller than 25 x 80 opens nothing.
std::string CalculatorPopup(Input& in, Formatting& fmt, const Session& session);

}  // namespace vur
