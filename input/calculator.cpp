#include "input/calculator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vur {
namespace {

constexpr int16_t kScreenLastColumn = 80;

double PowerOfTen(int16_t n) {
  return std::pow(10.0, double(n));
}

bool IsArithmetic(char op) {
  return op == '+' || op == '-' || op == '*' || op == '/';
}

// Cut toward zero to `decimals` places; a product a hair off a whole number
// (0.3 * 10) counts as that number.
double CutToDecimals(double value, int16_t decimals) {
  const double scale = PowerOfTen(decimals);
  double scaled = value * scale;
  const double nearest = std::round(scaled);
  if (std::fabs(scaled - nearest) <= 1e-9 * std::max(1.0, std::fabs(scaled))) scaled = nearest;
  return std::trunc(scaled) / scale;
}

// The arithmetic of one key, on a state of its own.
class Calculation {
 public:
  explicit Calculation(CalculatorState state) : s_(std::move(state)) {}

  CalculatorStep Key(KeyCode key) {
    if (key > 255) return Extended(key);
    if (key < 0) return Done();
    char c = char(key);
    if (c >= 'a' && c <= 'z') c = char(c - 32);
    if (c == 'F') return Done(CalculatorExit::kTakeResult);
    if (key == key::kEsc) return Done(CalculatorExit::kLeave);
    if (s_.Error) {
      if (c == 'C') ClearError();
      return Done();
    }
    if (c >= '0' && c <= '9') {
      Digit(c - '0');
    } else if (c == '.') {
      StartNumber();
      if (!s_.HasPoint) {
        s_.HasPoint = true;
        s_.Decimals = 0;
      }
      s_.Typing = true;
    } else if (key == key::kBackspace) {
      Backspace();
    } else if (IsArithmetic(c) || c == '%' || c == 'R' || c == 'C') {
      Apply(c);
    } else if (c == '=' || key == key::kEnter) {
      if (s_.Typing) Apply('=');
    } else if (c == 'T') {
      s_.Current = -s_.Current;
    }
    return Done();
  }

 private:
  CalculatorStep Done(CalculatorExit exit = CalculatorExit::kStay) { return {std::move(s_), exit}; }

  CalculatorStep Extended(KeyCode key) {
    switch (key) {
      case key::kAltF:
        return Done(CalculatorExit::kTakeResult);
      case key::kLeft:
      case key::kCtrlLeft:
        s_.PanelColumn = s_.PanelColumn == 1 ? kCalculatorLastColumn : int16_t(s_.PanelColumn - 1);
        break;
      case key::kRight:
      case key::kCtrlRight:
        s_.PanelColumn = s_.PanelColumn + kCalculatorPanelWidth - 1 >= kScreenLastColumn
                             ? int16_t(1)
                             : int16_t(s_.PanelColumn + 1);
        break;
      default:
        break;
    }
    return Done();
  }

  void StartNumber() {
    if (s_.Typing) return;
    s_.Current = 0;
    s_.HasPoint = false;
    s_.Decimals = 0;
  }

  // A digit goes on the side of the number's sign, so a sign changed with T
  // while typing stays with the digits that follow.
  void Digit(int digit) {
    StartNumber();
    const double d = std::signbit(s_.Current) ? -digit : digit;
    if (s_.HasPoint) {
      if (s_.Decimals < kCalculatorMaxDecimals) {
        ++s_.Decimals;
        s_.Current += d / PowerOfTen(s_.Decimals);
      }
    } else {
      const double next = s_.Current * 10 + d;
      if (std::isfinite(next)) s_.Current = next;  // a digit past what a double holds is refused
    }
    s_.Typing = true;
  }

  void Backspace() {
    if (s_.HasPoint) {
      --s_.Decimals;
      if (s_.Decimals < 0) {
        s_.HasPoint = false;
        s_.Decimals = 0;
      } else {
        s_.Current = CutToDecimals(s_.Current, s_.Decimals);
      }
    } else {
      s_.Current = std::trunc(s_.Current / 10);
    }
    s_.Typing = s_.Current != 0;
  }

  // At most 15 significant digits, trailing zeros of the fraction dropped; the
  // decimals and point follow from what is left. Only for finite values.
  void NormalizeCurrent() {
    const double value = s_.Current;
    int count = 0;  // integer digits of a value of 1 or more
    for (double t = value; std::trunc(t) > 0; t /= 10) ++count;
    int16_t decimals = 0;
    double copy = value;
    while (copy != std::trunc(copy) && decimals + count < 15) {
      copy *= 10;
      ++decimals;
    }
    double whole = std::trunc(copy);
    if (std::fabs(copy - whole) > 0.5) whole += copy < 0 ? -1 : 1;  // a half goes toward zero
    copy = whole;
    while (decimals > 0 && std::fmod(copy, 10.0) == 0) {
      copy /= 10;
      --decimals;
    }
    s_.Current = copy / PowerOfTen(decimals);
    s_.Decimals = decimals;
    s_.HasPoint = decimals > 0;
  }

  void AddTapeLine() {
    for (std::size_t i = 1; i < std::size_t(kTapeLines); ++i) s_.Tape[i] = s_.Tape[i + 1];
    if (s_.FirstTapeLine > kTapeFirstShown) --s_.FirstTapeLine;
    s_.Tape[kTapeLines] = {s_.Current, s_.HasPoint, s_.Decimals,
                           s_.LastKey == 0 ? ' ' : s_.LastKey};
  }

  // A result that is no finite number stops the calculation: nothing of it
  // reaches the tape or the state file.
  bool Failed(double value) {
    if (std::isfinite(value)) return false;
    s_.Error = true;
    s_.Current = s_.Total = 0;
    s_.Typing = s_.HasPoint = false;
    s_.Decimals = 0;
    s_.LastKey = s_.Pending = 0;
    s_.Cleared = false;
    return true;
  }

  void ClearError() {
    s_.Error = false;
    s_.Cleared = true;
  }

  void Apply(char c) {
    s_.LastKey = c;
    switch (c) {
      case 'C':
        Clear();
        return;
      case 'R':
        Round();
        return;
      case '%':
        Percent();
        return;
      default:
        Operate(c);
        return;
    }
  }

  // Three stages: the entry, then the calculation, then the tape.
  void Clear() {
    if (s_.Typing) {
      // Only the entry goes; the calculation carries on from its total.
      s_.Typing = false;
      s_.Current = s_.Total;
      NormalizeCurrent();
      s_.LastKey = s_.Pending;
      return;
    }
    if (!s_.Cleared) {
      s_.Current = s_.Total = 0;
      s_.HasPoint = false;
      s_.Decimals = 0;
      s_.LastKey = 0;
    } else {
      s_.FirstTapeLine = kTapeEmpty;
    }
    s_.Cleared = true;
  }

  void Round() {
    const double cents = s_.Current * 100;
    if (Failed(cents)) return;
    const double fraction = cents - std::trunc(cents);
    double rounded = std::trunc(cents);
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(rounded, 2.0) != 0)) rounded += 1;
    s_.Current = rounded / 100;
    // An operand being typed is rounded on its own; it becomes the total only
    // when no operation waits for it.
    const bool operand = s_.Typing && IsArithmetic(s_.Pending);
    if (!operand) s_.Total = s_.Current;
    s_.HasPoint = true;
    s_.Decimals = 2;
    AddTapeLine();
  }

  void Percent() {
    AddTapeLine();
    const double value =
        (s_.Pending == '+' || s_.Pending == '-') ? s_.Total / 100 * s_.Current : s_.Current / 100;
    if (Failed(value)) return;
    s_.Current = value;
    NormalizeCurrent();
  }

  void Operate(char c) {
    switch (s_.Pending) {
      case '+':
        s_.Total += s_.Current;
        break;
      case '-':
        s_.Total -= s_.Current;
        break;
      case '*':
        s_.Total *= s_.Current;
        break;
      case '/':
        s_.Total /= s_.Current;
        break;
      case 0:
        s_.Total = s_.Current;
        break;
      default:  // "=" or a stray operator kept in the state file: nothing to carry out
        break;
    }
    AddTapeLine();
    if (Failed(s_.Total)) return;
    s_.Current = s_.Total;
    NormalizeCurrent();
    s_.Typing = false;
    if (c == '=') {
      s_.LastKey = 0;
      AddTapeLine();
    }
    s_.Cleared = false;
    s_.Pending = s_.LastKey;
  }

  CalculatorState s_;
};

}  // namespace

CalculatorStep CalculatorKey(CalculatorState state, KeyCode key) {
  return Calculation(std::move(state)).Key(key);
}

std::string CalculatorMask(bool hasPoint, int16_t decimals) {
  std::string mask = "Z,ZZZ,ZZZ,ZZZ,ZZZ,ZZ9";
  if (hasPoint) mask += "." + std::string(std::size_t(std::max<int16_t>(decimals, 0)), '9');
  return "-" + mask.substr(mask.size() - 21);
}

std::string CalculatorResult(const CalculatorState& s) {
  if (s.Error) return {};
  const int16_t e = std::max<int16_t>(s.Decimals, 2);
  const double value = s.Typing ? s.Current : s.Total;
  // Cut to e decimals by rounding: a total kept with more decimals than the
  // entry shows (after C) still gives whole digits.
  const double scaled = std::round(std::fabs(value) * PowerOfTen(e));
  if (!std::isfinite(scaled)) return {};
  char buffer[400];
  const int n = std::snprintf(buffer, sizeof buffer, "%.0f", scaled);
  std::string digits(buffer, std::size_t(n));
  // At least one digit before the hundredths' point.
  const std::size_t minimum = std::size_t(e) - 1;
  if (digits.size() < minimum) digits.insert(0, minimum - digits.size(), '0');
  const std::size_t fraction = std::size_t(e) - 2;
  std::string out = digits.substr(0, digits.size() - fraction);
  if (fraction > 0) out += "." + digits.substr(digits.size() - fraction);
  return out;
}

}  // namespace vur
