#include <cmath>
#include <cstdio>
#include <string>

#include "core/settings.h"
#include "format/formatting.h"

namespace vur {
namespace {

// A setting's first character, unless the value is empty or starts blank.
void LoadCharacter(const Formatting& fmt, char& target, const char* key, char fallback) {
  if (target != 0) return;
  std::string value = ReadSetting(fmt.RootFolder + "Orvo.ini", "Usuari", key);
  target = (value.empty() || value[0] == ' ' || value[0] == 0) ? fallback : value[0];
}

bool IsDigitPosition(char c) {
  return c == '9' || c == 'Z' || c == 'z' || c == '*';
}

// n written in decimal without leading zeros; empty for 0. n is a whole
// non-negative double, whose exact decimal form printf gives.
std::string WholeDigits(double n) {
  if (n < 1) return {};
  char buffer[400];
  int length = std::snprintf(buffer, sizeof buffer, "%.0f", n);
  return std::string(buffer, std::size_t(length));
}

bool HasSignificantDigit(std::string_view digits) {
  return digits.find_first_not_of('0') != std::string_view::npos;
}

// The plain form of a number the mask cannot hold.
std::string OverflowText(const Formatting& fmt, std::size_t width, const std::string& digits,
                         int decimals, bool negative) {
  std::size_t fraction = std::size_t(decimals);
  std::string padded = digits;
  if (padded.size() < fraction) padded.insert(0, fraction - padded.size(), '0');
  std::size_t whole = padded.size() - fraction;
  if (width < whole + (negative ? 1 : 0)) return std::string(width, '!');

  std::string text = negative ? "-" : "";
  text += padded.substr(0, whole);
  if (fraction > 0) {
    text.push_back(fmt.DecimalChar);
    text += padded.substr(whole);
  }
  text.resize(std::min(text.size(), width));
  return std::string(width - text.size(), ' ') + text;
}

}  // namespace

std::string FormatNumber(Formatting& fmt, std::string_view mask, double value) {
  LoadCharacter(fmt, fmt.DecimalChar, "DecCaracter", '\'');
  LoadCharacter(fmt, fmt.ThousandsChar, "MilCaracter", '.');

  std::string out(mask);
  const int L = int(mask.size());
  if (L == 0) return out;

  const bool hasSign = mask.find_first_of("-+") != std::string_view::npos;
  const std::size_t point = mask.find('.');
  int F = 0;  // fraction positions, sign positions after the point included
  int D = 0;  // decimals: the digit positions right after the point
  if (point != std::string_view::npos && int(point) + 1 < L) {
    for (std::size_t i = point + 1; i < mask.size(); ++i)
      if (IsDigitPosition(mask[i]) || mask[i] == '-' || mask[i] == '+') ++F;
    if (F > 0)
      for (std::size_t i = point + 1; i < mask.size() && IsDigitPosition(mask[i]); ++i) ++D;
  }

  const bool negative = value < 0;
  const double x = value == 0 ? 0.0 : std::fabs(value) * std::pow(10.0, D);
  if (!std::isfinite(x)) return std::string(std::size_t(L), '!');
  double n = std::floor(x);
  const double f = x - n;
  if (f > 0.5 || (f == 0.5 && std::fmod(n, 2.0) != 0)) n += 1;
  const std::string S = WholeDigits(n);
  const int G = int(S.size());

  int X = F + G - D;  // digits still to place, plus sign positions right of the point
  int W = 0;          // fill state: fill character, + 256 when it stood for a digit
  auto digitAt = [&](int pos) -> char { return pos >= 1 && pos <= G ? S[pos - 1] : 0; };

  int i = L;
  for (; i >= 1 && X > 0; --i) {
    char& c = out[i - 1];
    const char d = digitAt(X);
    switch (mask[i - 1]) {
      case '9':
        c = d ? d : '0';
        W = 0;
        --X;
        break;
      case 'Z':
      case 'z':
        if (i < L - F) {
          c = d ? d : ' ';
          W = 32 + (d ? 0 : 256);
        } else if (F == 0 || (X <= G && HasSignificantDigit(std::string_view(S).substr(X - 1)))) {
          c = d ? d : '0';
          W = 32 + (d ? 0 : 256);
        } else {
          c = ' ';
          W = 288;
        }
        --X;
        break;
      case '*':
        c = d ? d : '*';
        W = 42 + (d ? 0 : 256);
        --X;
        break;
      case '.':
        c = W > 255 ? char(W - 256) : fmt.DecimalChar;
        F = 0;
        break;
      case ',':
        c = fmt.ThousandsChar;
        break;
      case '-':
        if (!negative) c = ' ';
        if (F > 0) --X;
        break;
      case '+':
        c = negative ? '-' : '+';
        if (F > 0) --X;
        break;
      default:
        break;
    }
  }

  if (X > 0 || (!hasSign && negative && i == 0))
    return OverflowText(fmt, std::size_t(L), S, D, negative);

  bool signPending = negative && !hasSign;
  for (; i >= 1; --i) {
    char& c = out[i - 1];
    const bool leftOfFraction = i < L - F;
    switch (mask[i - 1]) {
      case '9':
        if (signPending && leftOfFraction) {
          c = '-';
          signPending = false;
        } else {
          c = '0';
        }
        W = 0;
        break;
      case 'Z':
      case 'z':
        if (signPending) {
          c = '-';
          signPending = false;
        } else if (leftOfFraction || value == 0) {
          c = ' ';
          W = 288;
        } else {
          c = '0';
          W = 32;
        }
        break;
      case '*':
        if (signPending) {
          c = '-';
          signPending = false;
        } else {
          c = leftOfFraction ? '*' : '0';
          W = 42;
        }
        break;
      case ',':
        if (signPending) {
          c = '-';
          signPending = false;
        } else {
          c = W != 0 ? char(W % 256) : fmt.ThousandsChar;
        }
        break;
      case '.':
        c = W > 255 ? char(W - 256) : fmt.DecimalChar;
        break;
      case '-':
        if (!negative) c = ' ';
        break;
      case '+':
        c = negative ? '-' : '+';
        break;
      default:
        break;
    }
  }
  return out;
}

}  // namespace vur
