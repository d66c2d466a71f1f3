// The tape calculator's arithmetic: a state and a key in, the next state out.
// It draws nothing and reads no file; the pop-up (calculator_popup.h) shows
// it and the state file (calculator_state_file.h) keeps it between uses.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "screen/screen.h"

namespace vur {

// Panel columns and tape indices the calculator keeps to.
inline constexpr int16_t kCalculatorPanelWidth = 26;
inline constexpr int16_t kCalculatorLastColumn = 55;  // panel left edge 1..55 of 80
inline constexpr int16_t kTapeEmpty = 23;             // first tape line when empty
inline constexpr int16_t kTapeFirstShown = 2;         // never below this
inline constexpr int16_t kTapeLines = 22;
// Fraction digits kept for one value: more say nothing a double can hold.
inline constexpr int16_t kCalculatorMaxDecimals = 99;

struct TapeLine {
  double value = 0;
  bool hasPoint = false;
  int16_t decimals = 0;
  char operation = ' ';  // the operator key; blank on a result line
  bool operator==(const TapeLine&) const = default;
};

struct CalculatorState {
  int16_t panelColumn = 1;
  int16_t firstTapeLine = kTapeEmpty;
  double current = 0;
  double total = 0;
  bool cleared = true;  // a clear was the last action: the next C goes a stage further
  bool typing = false;  // digits of a new number are being typed
  bool hasPoint = false;
  int16_t decimals = 0;
  char lastKey = 0;  // the operator key being applied; 0 none
  char pending = 0;  // the operator waiting for its second operand; 0 none
  std::array<TapeLine, kTapeLines + 1> tape{};  // index 1..22; 22 the newest
  // A result that is not a finite number (division by zero, overflow): the
  // entry line says so until C clears it. Never kept in the state file.
  bool error = false;
  bool operator==(const CalculatorState&) const = default;
};

// How a key leaves the calculator.
enum class CalculatorExit : uint8_t {
  kStay,        // the calculator goes on
  kTakeResult,  // F or Alt+F: the value on show goes to the field
  kLeave,       // Esc: nothing goes to the field
};

struct CalculatorStep {
  CalculatorState state;
  CalculatorExit exit = CalculatorExit::kStay;
};

// One key: digits and the point type, Backspace rubs out, + - * / = Enter % R
// C T calculate, Left and Right move the panel (wrapping at the edges of an
// 80-column screen). Keys the calculator does not know change nothing.
CalculatorStep CalculatorKey(CalculatorState state, KeyCode key);

// The 22-character display mask of a value: "-" and the rightmost 21
// characters of "Z,ZZZ,ZZZ,ZZZ,ZZZ,ZZ9" + ("." and `decimals` nines when it
// has a point).
std::string CalculatorMask(bool hasPoint, int16_t decimals);

// The value on show (the entry while typing, else the running total) in
// hundredths: no point when it has at most two decimals ("700" for 7, "1250"
// for 12.5, "12.5" for 0.125). The sign is not carried. Empty on an error.
std::string CalculatorResult(const CalculatorState& state);

}  // namespace vur
