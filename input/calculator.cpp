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
    if (s_.error) {
      if (c == 'C') ClearError();
      return Done();
    }
    if (c >= '0' && c <= '9') {
      Digit(c - '0');
    } else if (c == '.') {
      StartNumber();
      if (!s_.hasPoint) {
        s_.hasPoint = true;
        s_.decimals = 0;
      }
      s_.typing = true;
    } else if (key == key::kBackspace) {
      Backspace();
    } else if (IsArithmetic(c) || c == '%' || c == 'R' || c == 'C') {
      Apply(c);
    } else if (c == '=' || key == key::kEnter) {
      if (s_.typing) Apply('=');
    } else if (c == 'T') {
      s_.current = -s_.current;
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
        s_.panelColumn = s_.panelColumn == 1 ? kCalculatorLastColumn : int16_t(s_.panelColumn - 1);
        break;
      case key::kRight:
      case key::kCtrlRight:
        s_.panelColumn = s_.panelColumn + kCalculatorPanelWidth - 1 >= kScreenLastColumn
                             ? int16_t(1)
                             : int16_t(s_.panelColumn + 1);
        break;
      default:
        break;
    }
    return Done();
  }

  void StartNumber() {
    if (s_.typing) return;
    s_.current = 0;
    s_.hasPoint = false;
    s_.decimals = 0;
  }

  // A digit goes on the side of the number's sign, so a sign changed with T
  // while typing stays with the digits that follow.
  void Digit(int digit) {
    StartNumber();
    const double d = std::signbit(s_.current) ? -digit : digit;
    if (s_.hasPoint) {
      if (s_.decimals < kCalculatorMaxDecimals) {
        ++s_.decimals;
        s_.current += d / PowerOfTen(s_.decimals);
      }
    } else {
      const double next = s_.current * 10 + d;
      if (std::isfinite(next)) s_.current = next;  // a digit past what a double holds is refused
    }
    s_.typing = true;
  }

  void Backspace() {
    if (s_.hasPoint) {
      --s_.decimals;
      if (s_.decimals < 0) {
        s_.hasPoint = false;
        s_.decimals = 0;
      } else {
        s_.current = CutToDecimals(s_.current, s_.decimals);
      }
    } else {
      s_.current = std::trunc(s_.current / 10);
    }
    s_.typing = s_.current != 0;
  }

  // At most 15 significant digits, trailing zeros of the fraction dropped; the
  // decimals and point follow from what is left. Only for finite values.
  void NormalizeCurrent() {
    const double value = s_.current;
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
    s_.current = copy / PowerOfTen(decimals);
    s_.decimals = decimals;
    s_.hasPoint = decimals > 0;
  }

  void AddTapeLine() {
    for (std::size_t i = 1; i < std::size_t(kTapeLines); ++i) s_.tape[i] = s_.tape[i + 1];
    if (s_.firstTapeLine > kTapeFirstShown) --s_.firstTapeLine;
    s_.tape[kTapeLines] = {s_.current, s_.hasPoint, s_.decimals,
                           s_.lastKey == 0 ? ' ' : s_.lastKey};
  }

  // A result that is no finite number stops the calculation: nothing of it
  // reaches the tape or the state file.
  bool Failed(double value) {
    if (std::isfinite(value)) return false;
    s_.error = true;
    s_.current = s_.total = 0;
    s_.typing = s_.hasPoint = false;
    s_.decimals = 0;
    s_.lastKey = s_.pending = 0;
    s_.cleared = false;
    return true;
  }

  void ClearError() {
    s_.error = false;
    s_.cleared = true;
  }

  void Apply(char c) {
    s_.lastKey = c;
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
    if (s_.typing) {
      // Only the entry goes; the calculation carries on from its total.
      s_.typing = false;
      s_.current = s_.total;
      NormalizeCurrent();
      s_.lastKey = s_.pending;
      return;
    }
    if (!s_.cleared) {
      s_.current = s_.total = 0;
      s_.hasPoint = false;
      s_.decimals = 0;
      s_.lastKey = 0;
    } else {
      s_.firstTapeLine = kTapeEmpty;
    }
    s_.cleared = true;
  }

  void Round() {
    const double cents = s_.current * 100;
    if (Failed(cents)) return;
    const double fraction = cents - std::trunc(cents);
    double rounded = std::trunc(cents);
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(rounded, 2.0) != 0)) rounded += 1;
    s_.current = rounded / 100;
    // An operand being typed is rounded on its own; it becomes the total only
    // when no operation waits for it.
    const bool operand = s_.typing && IsArithmetic(s_.pending);
    if (!operand) s_.total = s_.current;
    s_.hasPoint = true;
    s_.decimals = 2;
    AddTapeLine();
  }

  void Percent() {
    AddTapeLine();
    const double value =
        (s_.pending == '+' || s_.pending == '-') ? s_.total / 100 * s_.current : s_.current / 100;
    if (Failed(value)) return;
    s_.current = value;
    NormalizeCurrent();
  }

  void Operate(char c) {
    switch (s_.pending) {
      case '+':
        s_.total += s_.current;
        break;
      case '-':
        s_.total -= s_.current;
        break;
      case '*':
        s_.total *= s_.current;
        break;
      case '/':
        s_.total /= s_.current;
        break;
      case 0:
        s_.total = s_.current;
        break;
      default:  // "=" or a stray operator kept in the state file: nothing to carry out
        break;
    }
    AddTapeLine();
    if (Failed(s_.total)) return;
    s_.current = s_.total;
    NormalizeCurrent();
    s_.typing = false;
    if (c == '=') {
      s_.lastKey = 0;
      AddTapeLine();
    }
    s_.cleared = false;
    s_.pending = s_.lastKey;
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
  if (s.error) return {};
  const int16_t e = std::max<int16_t>(s.decimals, 2);
  const double value = s.typing ? s.current : s.total;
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
