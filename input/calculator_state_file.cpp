#include "input/calculator_state_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "core/field_reader.h"
#include "platform/private_file.h"
#include "platform/suite_path.h"

namespace vur {
namespace {

// A state file is 25 short lines; anything much longer is not one.
constexpr std::size_t kMaxStateBytes = 64 * 1024;

std::string NumberText(double value) {
  if (value == 0) return "0";  // no "-0"
  char buffer[40];
  const int n = std::snprintf(buffer, sizeof buffer, "%.15G", value);
  return std::string(buffer, std::size_t(n));
}

std::string FlagText(bool flag) {
  return flag ? "-1" : "0";
}

std::string QuotedText(std::string_view text) {
  std::string out = "\"";
  for (char c : text) out.push_back(c == '"' ? ' ' : c);
  return out + "\"";
}

// An operator is kept as a one-character text, none as the empty text.
std::string OperatorText(char op) {
  return QuotedText(op == 0 ? std::string() : std::string(1, op));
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
  // Any value but 0 is set.
  void Flag(bool& target) {
    double v = target ? -1 : 0;
    Number(v);
    target = v != 0;
  }
  // An operator text keeps only its first character; the empty text is none.
  void Operator(char& target) {
    if (!More()) return;
    const std::string text = reader_.ReadField().text;
    target = text.empty() ? char(0) : text[0];
  }

 private:
  FieldReader reader_;
};

std::string StatePath(const Session& session) {
  return HostPath(session.TerminalFolder + std::string(kCalculatorStateFile));
}

}  // namespace

std::string CalculatorStateText(const CalculatorState& s) {
  const std::string eol = "\r\n";
  std::string out = std::to_string(s.panelColumn) + "," + std::to_string(s.firstTapeLine) + "," +
                    NumberText(s.current) + "," + NumberText(s.total) + eol;
  out += FlagText(s.cleared) + "," + FlagText(s.typing) + "," + FlagText(s.hasPoint) + "," +
         std::to_string(s.decimals) + eol;
  out += OperatorText(s.lastKey) + "," + OperatorText(s.pending) + eol;
  for (std::size_t i = 1; i <= std::size_t(kTapeLines); ++i) {
    const TapeLine& t = s.tape[i];
    out += NumberText(t.value) + "," + FlagText(t.hasPoint) + "," + std::to_string(t.decimals) +
           "," + QuotedText(std::string(1, t.operation)) + eol;
  }
  return out;
}

CalculatorState ReadCalculatorState(std::string_view bytes) {
  CalculatorState s;
  StateFields f(bytes);
  f.Int(s.panelColumn, 1, kCalculatorLastColumn);
  f.Int(s.firstTapeLine, kTapeFirstShown, kTapeEmpty);
  f.Number(s.current);
  f.Number(s.total);
  f.Flag(s.cleared);
  f.Flag(s.typing);
  f.Flag(s.hasPoint);
  f.Int(s.decimals, 0, kCalculatorMaxDecimals);
  f.Operator(s.lastKey);
  f.Operator(s.pending);
  for (std::size_t i = 1; i <= std::size_t(kTapeLines) && f.More(); ++i) {
    TapeLine& t = s.tape[i];
    f.Number(t.value);
    f.Flag(t.hasPoint);
    f.Int(t.decimals, 0, kCalculatorMaxDecimals);
    char op = 0;
    f.Operator(op);
    t.operation = op == 0 ? ' ' : op;
  }
  return s;
}

CalculatorState LoadCalculatorState(const Session& session) {
  // Not through a link planted in its place: that is someone else's file.
  const int fd = OpenPrivateFile(StatePath(session), O_RDONLY);
  if (fd < 0) return {};
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || bytes.size() > kMaxStateBytes) break;
    bytes.append(buffer, std::size_t(got));
  }
  ::close(fd);
  return ReadCalculatorState(bytes);
}

bool SaveCalculatorState(const Session& session, const CalculatorState& state) {
  // Written whole under a fresh name beside the old file and then put in its
  // place, so a write that fails half-way leaves the previous state whole and
  // a link planted in its place is replaced, never written through.
  return ReplaceFileContents(StatePath(session), CalculatorStateText(state)) == 0;
}

}  // namespace vur
