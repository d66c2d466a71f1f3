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
  const int maskLength = int(mask.size());
  if (maskLength == 0) return out;

  const bool hasSign = mask.find_first_of("-+") != std::string_view::npos;
  const std::size_t point = mask.find('.');
  // Positions right of the point that take a digit or a sign; drops to 0 once
  // the first pass has passed the point.
  int fractionPositions = 0;
  int decimals = 0;  // the digit positions right after the point
  if (point != std::string_view::npos && int(point) + 1 < maskLength) {
    for (std::size_t i = point + 1; i < mask.size(); ++i)
      if (IsDigitPosition(mask[i]) || mask[i] == '-' || mask[i] == '+') ++fractionPositions;
    if (fractionPositions > 0)
      for (std::size_t i = point + 1; i < mask.size() && IsDigitPosition(mask[i]); ++i) ++decimals;
  }

  const bool negative = value < 0;
  const double scaled = value == 0 ? 0.0 : std::fabs(value) * std::pow(10.0, decimals);
  if (!std::isfinite(scaled)) return std::string(std::size_t(maskLength), '!');
  double whole = std::floor(scaled);
  const double fraction = scaled - whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0)) whole += 1;
  const std::string digits = WholeDigits(whole);
  const int digitCount = int(digits.size());

  // Digits still to place (counted from the left of `digits`), plus the sign
  // positions right of the point.
  int toPlace = fractionPositions + digitCount - decimals;
  // What the position to the right was filled with, carried across the
  // separators so a suppressed zero's blank or "*" runs through them.
  struct Fill {
    char character = 0;           // 0: no fill; the separator shows itself
    bool insteadOfDigit = false;  // the position showed the fill, not a digit
  } fill;
  auto digitAt = [&](int pos) -> char {
    return pos >= 1 && pos <= digitCount ? digits[std::size_t(pos - 1)] : 0;
  };

  int i = maskLength;
  for (; i >= 1 && toPlace > 0; --i) {
    char& c = out[std::size_t(i - 1)];
    const char d = digitAt(toPlace);
    switch (mask[std::size_t(i - 1)]) {
      case '9':
        c = d ? d : '0';
        fill = {};
        --toPlace;
        break;
      case 'Z':
      case 'z':
        if (i < maskLength - fractionPositions) {
          c = d ? d : ' ';
          fill = {' ', !d};
        } else if (fractionPositions == 0 ||
                   (toPlace <= digitCount && HasSignificantDigit(std::string_view(digits).substr(
                                                 std::size_t(toPlace - 1))))) {
          c = d ? d : '0';
          fill = {' ', !d};
        } else {
          // A trailing zero of the fraction is suppressed.
          c = ' ';
          fill = {' ', true};
        }
        --toPlace;
        break;
      case '*':
        c = d ? d : '*';
        fill = {'*', !d};
        --toPlace;
        break;
      case '.':
        c = fill.insteadOfDigit ? fill.character : fmt.DecimalChar;
        fractionPositions = 0;
        break;
      case ',':
        c = fmt.ThousandsChar;
        break;
      case '-':
        if (!negative) c = ' ';
        if (fractionPositions > 0) --toPlace;
        break;
      case '+':
        c = negative ? '-' : '+';
        if (fractionPositions > 0) --toPlace;
        break;
      default:
        break;
    }
  }

  if (toPlace > 0 || (!hasSign && negative && i == 0))
    return OverflowText(fmt, std::size_t(maskLength), digits, decimals, negative);

  bool signPending = negative && !hasSign;
  for (; i >= 1; --i) {
    char& c = out[std::size_t(i - 1)];
    const bool leftOfFraction = i < maskLength - fractionPositions;
    switch (mask[std::size_t(i - 1)]) {
      case '9':
        if (signPending && leftOfFraction) {
          c = '-';
          signPending = false;
        } else {
          c = '0';
        }
        fill = {};
        break;
      case 'Z':
      case 'z':
        if (signPending) {
          c = '-';
          signPending = false;
        } else if (leftOfFraction || value == 0) {
          c = ' ';
          fill = {' ', true};
        } else {
          c = '0';
          fill = {' ', false};
        }
        break;
      case '*':
        if (signPending) {
          c = '-';
          signPending = false;
        } else {
          c = leftOfFraction ? '*' : '0';
          fill = {'*', false};
        }
        break;
      case ',':
        if (signPending) {
          c = '-';
          signPending = false;
        } else {
          c = fill.character != 0 ? fill.character : fmt.ThousandsChar;
        }
        break;
      case '.':
        c = fill.insteadOfDigit ? fill.character : fmt.DecimalChar;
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
