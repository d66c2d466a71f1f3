#include "input/calculator.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/field_reader.h"
#include "input/exit_keys.h"
#include "input/key_input.h"
#include "input/popup_frame.h"
#include "platform/suite_path.h"
#include "screen/window_stack.h"

namespace vur {
namespace {

constexpr int16_t kPanelWidth = 26;
constexpr int16_t kFrameRow = 23;  // between the tape and the entry line
constexpr int16_t kEntryRow = 24;
constexpr int16_t kBottomRow = 25;
constexpr int16_t kScreenLastColumn = 80;

// Single-line box characters of the code page.
constexpr char kTopLeft = char(0xDA), kTopRight = char(0xBF), kBottomLeft = char(0xC0),
               kBottomRight = char(0xD9), kHorizontal = char(0xC4), kVertical = char(0xB3),
               kTeeLeft = char(0xC3), kTeeRight = char(0xB4);

std::string BoxRow(char left, char right) {
  return left + std::string(kPanelWidth - 2, kHorizontal) + right;
}

// ---- State file ----

std::string NumberText(double value) {
  if (value == 0) return "0";  // no "-0"
  char buffer[40];
  const int n = std::snprintf(buffer, sizeof buffer, "%.15G", value);
  return std::string(buffer, std::size_t(n));
}

std::string QuotedText(std::string_view text) {
  std::string out = "\"";
  for (char c : text) out.push_back(c == '"' ? ' ' : c);
  return out + "\"";
}

// A number field: blanks and a plus sign before it allowed, anything after its
// digits ignored. Nothing when it holds no finite number.
std::optional<double> NumberField(std::string_view text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return std::nullopt;
  if (text[i] == '+') ++i;
  if (i >= text.size() || !(std::isdigit(uint8_t(text[i])) || text[i] == '-' || text[i] == '.'))
    return std::nullopt;  // refuses "inf", "nan" and hexadecimal forms
  double value = 0;
  const auto r = std::from_chars(text.data() + i, text.data() + text.size(), value,
                                 std::chars_format::general);
  if (r.ec != std::errc() || !std::isfinite(value)) return std::nullopt;
  return value;
}

int16_t Clamp16(double value, int16_t low, int16_t high) {
  if (value <= low) return low;
  if (value >= high) return high;
  return int16_t(std::lround(value));
}

int16_t Flag(double value) {
  return value != 0 ? -1 : 0;
}

// Reads the fields in the state file's order, one at a time.
class StateFields {
 public:
  explicit StateFields(std::string_view bytes) : reader_(std::string(bytes)) {}
  bool More() const { return !reader_.AtEnd(); }

  void Number(double& target) {
    if (!More()) return;
    if (auto v = NumberField(reader_.ReadField().text)) target = *v;
  }
  void Int(int16_t& target, int16_t low, int16_t high) {
    double v = target;
    Number(v);
    target = Clamp16(v, low, high);
  }
  void FlagField(int16_t& target) {
    double v = target;
    Number(v);
    target = Flag(v);
  }
  // An operator text keeps only its first character.
  void Text(std::string& target) {
    if (!More()) return;
    target = reader_.ReadField().text.substr(0, 1);
  }

 private:
  FieldReader reader_;
};

std::string StatePath(const Session& session) {
  return HostPath(session.TerminalFolder + std::string(kCalculatorStateFile));
}

// ---- Arithmetic ----

double PowerOfTen(int16_t n) {
  return std::pow(10.0, double(n));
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

// At most 15 significant digits, trailing zeros of the fraction dropped; the
// decimals and point follow from what is left. Only for finite values.
void NormalizeCurrent(CalculatorState& s) {
  const double value = s.Current;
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
  s.Current = copy / PowerOfTen(decimals);
  s.Decimals = decimals;
  s.HasPoint = decimals > 0 ? -1 : 0;
}

// ---- The pop-up ----

class Calculator {
 public:
  Calculator(Input& in, Formatting& fmt, CalculatorState& state)
      : screen_(in.screen), fmt_(fmt), s_(state) {}

  void Open() {
    PushWindow(screen_, 1, s_.PanelColumn, kBottomRow, int16_t(s_.PanelColumn + kPanelWidth - 1));
    DrawPanel();
  }
  void Close() { PopWindow(screen_); }

  void DrawEntryLine() {
    std::string shown =
        s_.Error ? std::string(22 - 5, ' ') + "ERROR"
                 : FormatNumber(fmt_, CalculatorMask(s_.HasPoint, s_.Decimals), s_.Current);
    Put(kEntryRow, kVertical + shown + "  " + kVertical);
  }

  // One key; false when the key ends the pop-up (`chosen` tells which way).
  bool Act(KeyCode key, bool& chosen) {
    if (key > 255) return ActExtended(key, chosen);
    if (key < 0) return true;
    char c = char(key);
    if (c >= 'a' && c <= 'z') c = char(c - 32);
    if (c == 'F' || key == key::kEsc) {
      chosen = c == 'F';
      return false;
    }
    if (s_.Error) {
      if (c == 'C') ClearError();
      return true;
    }
    if (c >= '0' && c <= '9') {
      Digit(c - '0');
    } else if (c == '.') {
      StartNumber();
      if (s_.HasPoint == 0) {
        s_.HasPoint = -1;
        s_.Decimals = 0;
      }
      s_.Typing = -1;
    } else if (key == key::kBackspace) {
      Backspace();
    } else if (c == '+' || c == '-' || c == '*' || c == '/' || c == '%' || c == 'R' || c == 'C') {
      Apply(c);
    } else if (c == '=' || key == key::kEnter) {
      if (s_.Typing != 0) Apply('=');
    } else if (c == 'T') {
      s_.Current = -s_.Current;
    }
    return true;
  }

 private:
  bool ActExtended(KeyCode key, bool& chosen) {
    switch (key) {
      case key::kAltF:
        chosen = true;
        return false;
      case key::kLeft:
      case key::kCtrlLeft:
        MovePanel(s_.PanelColumn == 1 ? kCalculatorLastColumn : int16_t(s_.PanelColumn - 1));
        break;
      case key::kRight:
      case key::kCtrlRight:
        MovePanel(s_.PanelColumn + kPanelWidth - 1 >= kScreenLastColumn
                      ? int16_t(1)
                      : int16_t(s_.PanelColumn + 1));
        break;
      default:
        break;
    }
    return true;
  }

  void Put(int16_t row, const std::string& text) {
    screen_.console.SetCursor(row, s_.PanelColumn);
    WriteText(screen_, text);
  }

  std::string ValueText(double value, int16_t hasPoint, int16_t decimals) {
    return FormatNumber(fmt_, CalculatorMask(hasPoint, decimals), value);
  }

  void DrawTape() {
    if (s_.FirstTapeLine <= kTapeLines)
      Put(int16_t(s_.FirstTapeLine - 1), BoxRow(kTopLeft, kTopRight));
    for (int16_t i = s_.FirstTapeLine; i <= kTapeLines; ++i) {
      const TapeLine& t = s_.Tape[std::size_t(i)];
      Put(i, kVertical + ValueText(t.Value, t.HasPoint, t.Decimals) + " " + t.Operator + kVertical);
    }
    Put(kFrameRow,
        s_.FirstTapeLine >= kTapeEmpty ? BoxRow(kTopLeft, kTopRight) : BoxRow(kTeeLeft, kTeeRight));
  }

  void DrawPanel() {
    DrawTape();
    Put(kBottomRow, BoxRow(kBottomLeft, kBottomRight));
  }

  void MovePanel(int16_t column) {
    PopWindow(screen_);
    s_.PanelColumn = column;
    Open();
  }

  void StartNumber() {
    if (s_.Typing != 0) return;
    s_.Current = 0;
    s_.HasPoint = 0;
    s_.Decimals = 0;
  }

  // A digit goes on the side of the number's sign, so a sign changed with T
  // while typing stays with the digits that follow.
  void Digit(int digit) {
    StartNumber();
    const double d = std::signbit(s_.Current) ? -digit : digit;
    if (s_.HasPoint != 0) {
      if (s_.Decimals < kCalculatorMaxDecimals) {
        ++s_.Decimals;
        s_.Current += d / PowerOfTen(s_.Decimals);
      }
    } else {
      const double next = s_.Current * 10 + d;
      if (std::isfinite(next)) s_.Current = next;  // a digit past what a double holds is refused
    }
    s_.Typing = -1;
  }

  void Backspace() {
    if (s_.HasPoint != 0) {
      --s_.Decimals;
      if (s_.Decimals < 0) {
        s_.HasPoint = 0;
        s_.Decimals = 0;
      } else {
        s_.Current = CutToDecimals(s_.Current, s_.Decimals);
      }
    } else {
      s_.Current = std::trunc(s_.Current / 10);
    }
    s_.Typing = s_.Current != 0 ? -1 : 0;
  }

  void AddTapeLine() {
    for (std::size_t i = 1; i < std::size_t(kTapeLines); ++i) s_.Tape[i] = s_.Tape[i + 1];
    if (s_.FirstTapeLine > kTapeFirstShown) --s_.FirstTapeLine;
    s_.Tape[kTapeLines] = {s_.Current, s_.HasPoint, s_.Decimals,
                           s_.LastKey.empty() ? ' ' : s_.LastKey[0]};
    DrawTape();
  }

  // A result that is no finite number stops the calculation: nothing of it
  // reaches the tape or the state file.
  bool Failed(double value) {
    if (std::isfinite(value)) return false;
    s_.Error = true;
    s_.Current = s_.Total = 0;
    s_.Typing = s_.HasPoint = s_.Decimals = 0;
    s_.LastKey.clear();
    s_.Pending.clear();
    s_.Cleared = 0;
    return true;
  }

  void ClearError() {
    s_.Error = false;
    s_.Cleared = -1;
  }

  void Apply(char c) {
    s_.LastKey = std::string(1, c);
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

  void Clear() {
    if (s_.Typing != 0) {
      // Only the entry goes; the calculation carries on from its total.
      s_.Typing = 0;
      s_.Current = s_.Total;
      NormalizeCurrent(s_);
      s_.LastKey = s_.Pending;
      return;
    }
    if (s_.Cleared == 0) {
      s_.Current = s_.Total = 0;
      s_.HasPoint = s_.Decimals = 0;
      s_.LastKey.clear();
    } else {
      s_.FirstTapeLine = kTapeEmpty;
      MovePanel(s_.PanelColumn);
    }
    s_.Cleared = -1;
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
    const bool operand = s_.Typing != 0 && (s_.Pending == "+" || s_.Pending == "-" ||
                                            s_.Pending == "*" || s_.Pending == "/");
    if (!operand) s_.Total = s_.Current;
    s_.HasPoint = -1;
    s_.Decimals = 2;
    AddTapeLine();
  }

  void Percent() {
    AddTapeLine();
    const double value =
        (s_.Pending == "+" || s_.Pending == "-") ? s_.Total / 100 * s_.Current : s_.Current / 100;
    if (Failed(value)) return;
    s_.Current = value;
    NormalizeCurrent(s_);
  }

  void Operate(char c) {
    if (s_.Pending == "+") {
      s_.Total += s_.Current;
    } else if (s_.Pending == "-") {
      s_.Total -= s_.Current;
    } else if (s_.Pending == "*") {
      s_.Total *= s_.Current;
    } else if (s_.Pending == "/") {
      s_.Total /= s_.Current;
    } else if (s_.Pending.empty()) {
      s_.Total = s_.Current;
    }
    AddTapeLine();
    if (Failed(s_.Total)) return;
    s_.Current = s_.Total;
    NormalizeCurrent(s_);
    s_.Typing = 0;
    if (c == '=') {
      s_.LastKey.clear();
      AddTapeLine();
    }
    s_.Cleared = 0;
    s_.Pending = s_.LastKey;
  }

  Screen& screen_;
  Formatting& fmt_;
  CalculatorState& s_;
};

}  // namespace

std::string CalculatorStateText(const CalculatorState& s) {
  const std::string eol = "\r\n";
  std::string out = std::to_string(s.PanelColumn) + "," + std::to_string(s.FirstTapeLine) + "," +
                    NumberText(s.Current) + "," + NumberText(s.Total) + eol;
  out += std::to_string(s.Cleared) + "," + std::to_string(s.Typing) + "," +
         std::to_string(s.HasPoint) + "," + std::to_string(s.Decimals) + eol;
  out += QuotedText(s.LastKey) + "," + QuotedText(s.Pending) + eol;
  for (std::size_t i = 1; i <= std::size_t(kTapeLines); ++i) {
    const TapeLine& t = s.Tape[i];
    out += NumberText(t.Value) + "," + std::to_string(t.HasPoint) + "," +
           std::to_string(t.Decimals) + "," + QuotedText(std::string(1, t.Operator)) + eol;
  }
  return out;
}

CalculatorState ReadCalculatorState(std::string_view bytes) {
  CalculatorState s;
  StateFields f(bytes);
  f.Int(s.PanelColumn, 1, kCalculatorLastColumn);
  f.Int(s.FirstTapeLine, kTapeFirstShown, kTapeEmpty);
  f.Number(s.Current);
  f.Number(s.Total);
  f.FlagField(s.Cleared);
  f.FlagField(s.Typing);
  f.FlagField(s.HasPoint);
  f.Int(s.Decimals, 0, kCalculatorMaxDecimals);
  f.Text(s.LastKey);
  f.Text(s.Pending);
  for (std::size_t i = 1; i <= std::size_t(kTapeLines) && f.More(); ++i) {
    TapeLine& t = s.Tape[i];
    f.Number(t.Value);
    f.FlagField(t.HasPoint);
    f.Int(t.Decimals, 0, kCalculatorMaxDecimals);
    std::string op;
    f.Text(op);
    t.Operator = op.empty() ? ' ' : op[0];
  }
  return s;
}

CalculatorState LoadCalculatorState(const Session& session) {
  const std::optional<std::string> bytes =
      ReadFileBytes(session.TerminalFolder + std::string(kCalculatorStateFile));
  return bytes ? ReadCalculatorState(*bytes) : CalculatorState{};
}

bool SaveCalculatorState(const Session& session, const CalculatorState& state) {
  // Written beside the old file and then put in its place, so a write that
  // fails half-way leaves the previous state whole.
  const std::string path = StatePath(session);
  const std::string fresh = path + ".new";
  {
    std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << CalculatorStateText(state);
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(fresh, ignored);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(fresh, path, ec);
  if (ec) std::filesystem::remove(fresh, ec);
  return !ec;
}

std::string CalculatorMask(int16_t hasPoint, int16_t decimals) {
  std::string mask = "Z,ZZZ,ZZZ,ZZZ,ZZZ,ZZ9";
  if (hasPoint != 0) mask += "." + std::string(std::size_t(std::max<int16_t>(decimals, 0)), '9');
  return "-" + mask.substr(mask.size() - 21);
}

std::string CalculatorResult(const CalculatorState& s) {
  if (s.Error) return {};
  const int16_t e = std::max<int16_t>(s.Decimals, 2);
  const double value = s.Typing != 0 ? s.Current : s.Total;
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

std::string CalculatorPopup(Input& in, Formatting& fmt, const Session& session) {
  Screen& screen = in.screen;
  if (ScreenRows(screen) < kBottomRow || ScreenColumns(screen) < kScreenLastColumn) return {};

  const PopupFrame frame = OpenPopupFrame(in, {});

  CalculatorState state = LoadCalculatorState(session);
  Calculator calculator(in, fmt, state);
  calculator.Open();

  bool chosen = false;
  for (;;) {
    calculator.DrawEntryLine();
    if (!calculator.Act(WaitKey(in), chosen)) break;
  }
  const std::string result = chosen ? CalculatorResult(state) : std::string();

  calculator.Close();
  state.Error = false;
  SaveCalculatorState(session, state);
  ClosePopupFrame(in, frame);
  return result;
}

}  // namespace vur
